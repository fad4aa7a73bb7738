#pragma once

#include "XQAppEnvironment.h"
#include "XQBinding.h"

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class XQSortableList;
class XQWoo;

// The shop list with its header and the "Add Store" button.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent = nullptr);

    // Appends a shop named "New Store" (or "New Store 2", 3, ...: the first id no record has),
    // selects it and opens its editor.
    void addStore();
    // The first of "New Store", "New Store 2", "New Store 3", ... that no record has as its id.
    static std::string newStoreName(const std::vector<XQWoo>& list);

    void refresh();
    XQSortableList* list() const { return m_list; }
    QAbstractButton* addButton() const { return m_add; }
    // The line under the list that says the shop list could not be saved; empty when hidden.
    QString saveFailureText() const;

    // The keyboard in the shop list: the previous or next shop becomes current, as a click on
    // its row makes it; the current shop's settings open.
    void selectAdjacentStore(int step);
    void openSelectedStoreSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The position of the current shop's row, none when no row shows it.
    std::optional<int> selectedRow() const;
    void showSaveFailure();

    XQAppEnvironment m_env;
    XQBinding<bool> m_showStoreInfo;
    XQSortableList* m_list;
    QAbstractButton* m_add;
    QLabel* m_saveFailure = nullptr;
    // The row the keyboard last moved to: of two rows with the current id, the one it chose.
    int m_keyRow = -1;
};
