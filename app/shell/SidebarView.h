#pragma once

#include "XQAppEnvironment.h"
#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class XQSortableList;
class XQStoreSelectionFade;
class XQWoo;

// The shop list with its header and the "Add Store" button.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent = nullptr);

    // Appends a shop named "New Store" (or "New Store 2", 3, ...: the first id no record has),
    // selects it and opens its editor. The list and the selection change at once; the new row
    // comes in with addStoreMotion(): its height grows from nothing as it fades in, the list
    // scrolls to keep it in view, and the selected fill leaves the row that had it.
    void addStore();
    static XQUIStyle::Motion addStoreMotion();
    // The first of "New Store", "New Store 2", "New Store 3", ... that no record has as its id.
    static std::string newStoreName(const std::vector<XQWoo>& list);

    // Removes every record with `id` (a row's Remove). With the default animation
    // (removeStoreMotion()) the rows close and fade where they stood while the rows below move up;
    // the list itself changes at once, and nothing of the leaving rows can be clicked or selected.
    // A removal before this one ends at once; a row still coming in leaves from where it had come.
    void removeStore(const std::string& id);
    static XQUIStyle::Motion removeStoreMotion();

    void refresh();
    XQSortableList* list() const { return m_list; }
    // The selected fill moving between the rows.
    XQStoreSelectionFade* selectionFade() const { return m_selectionFade; }
    // The added shop's row coming in: the running or last one (tests drive its time).
    QVariantAnimation* insertion() { return m_insertion.animation(); }
    // The shop whose row is coming in; none once it shows wholly.
    const std::optional<std::string>& insertingId() const { return m_insertingId; }
    // The removed shop's rows leaving: the running or last removal (tests drive its time).
    QVariantAnimation* removal() { return m_removal.animation(); }
    // Whether removed rows are still on screen.
    bool isRemoving() const { return m_exit != 0; }
    QAbstractButton* addButton() const { return m_add; }
    // The line under the list that says the shop list could not be saved; empty when hidden.
    QString saveFailureText() const;
    // The line under the list that says which shops' secrets live only until the quit, as the
    // keyring was not opened or refused them; empty when hidden.
    QString runOnlyNoticeText() const;

    // The keyboard in the shop list: the previous or next shop becomes current, as a click on
    // its row makes it (after start-up, while the saved selection is only remembered, the first
    // step makes that shop current); the current shop's settings open.
    void selectAdjacentStore(int step);
    void openSelectedStoreSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The position of the current shop's row, none when no row shows it.
    std::optional<int> selectedRow() const;
    void showSaveFailure();
    // The lines of lost secrets and of secrets kept for this run only.
    void showNotices();
    // Scrolls the list so that the current shop's row shows, at once (the list keeps its rows laid
    // out as they are made).
    void scrollToSelection();
    // Shows the added shop's row as far as it has come in.
    void showInsertion();
    // Shows the removed shop's rows as far as they have gone, and takes them away at the end.
    void showRemoval();
    void endRemoval();

    XQAppEnvironment m_env;
    XQBinding<bool> m_showStoreInfo;
    XQStoreSelectionFade* m_selectionFade;
    XQSortableList* m_list;
    QAbstractButton* m_add;
    QLabel* m_saveFailure = nullptr;
    QLabel* m_lostSecretsNotice = nullptr;
    QLabel* m_runOnlyNotice = nullptr;
    // The row the keyboard last moved to: of two rows with the current id, the one it chose.
    int m_keyRow = -1;
    // Until the person scrolls the list: its rows coming or its size changing keep the current
    // shop's row in view, so the remembered shop shows at start however the window settles.
    bool m_keepSelectionInView = true;
    // How far the added shop's row has come in, 0 to 1.
    XQUIAnimatedValue m_insertion;
    std::optional<std::string> m_insertingId;
    // How much of the removed shop's rows still shows, 1 to 0, and the list's exit that holds them
    // (0 for none).
    XQUIAnimatedValue m_removal;
    int m_exit = 0;
};
