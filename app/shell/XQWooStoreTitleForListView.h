#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"
#include "XQWoo.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;
class XQDeleteButton;
class XQStoreSelectionFade;
class XQWooStoreManager;

// One shop of the sidebar: favicon, title, host, a spinner while its products download (the
// reason in its place once a download failed, until a new try), and the Settings and Remove
// actions (shown for the selected row and under the pointer). A click selects the shop. Built anew
// whenever the sidebar refreshes, so it reads everything once.
class XQWooStoreTitleForListView : public QWidget {
    Q_OBJECT
public:
    XQWooStoreTitleForListView(XQWooStoreManager* storeManager, XQWoo item, XQBinding<bool> showStoreInfo,
                               QWidget* parent = nullptr);

    // The side of the fallback bag symbol in the favicon badge, in pixels: a symbol in the
    // 9-point system font.
    static int fallbackSymbolSide(const QWidget* widget = nullptr);

    const XQWoo& item() const { return m_item; }
    // Whether a shop is active: the detail pane shows one (the manager has a current store), or
    // the selected shop's record is being edited. Not after start-up, before the first change
    // chain: the saved selection is then only remembered.
    static bool selectionIsActive(const XQWooStoreManager* manager);
    // The row is drawn as selected: its shop is the current one and a shop is active.
    bool isSelected() const;
    // The row's shop is the saved selection while no shop is active (after start-up): the row
    // shows a thin accent outline rather than the selected fill.
    bool isRemembered() const;
    static constexpr qreal rememberedOutlineOpacity = 0.55;
    // The shop's products are downloading now: its store is downloading and its last download
    // has not failed.
    bool isDownloading() const;
    // Why the shop's last product download failed, until a new try starts; nothing else.
    std::optional<QString> productsFailure() const;
    bool isHovering() const { return m_isHovering; }
    QString shownTitle() const;
    std::optional<QString> host() const;
    // Where the icon is asked for: the root of the shop's address (of the address it had when
    // its open edit began, while one is open).
    std::optional<QUrl> faviconUrl() const;

    // Where the selected fill moves from row to row (the sidebar's, which outlives its rows); without
    // one the fill changes at once.
    void setSelectionFade(XQStoreSelectionFade* fade);
    // How much of the selected fill the row draws now, 0 to 1: all on the selected row, none on
    // the others, in between while the fill moves after a tap.
    qreal selectionHighlight() const;

    // What Remove does with the shop's id (the sidebar's removal, which keeps the row on screen
    // while it leaves); without it the records go at once.
    void setRemoval(std::function<void(const std::string&)> removal);

    // Selects the shop; the fill moves to the row with a spring (XQStoreSelectionFade::tapMotion).
    void selectStore();
    // Selects the shop without a fade and opens its editor.
    void openSettings();
    // Removes every record with the row's id, through the removal set, inside its animation.
    void removeStore();

    QLabel* titleLabel() const { return m_title; }
    QLabel* hostLabel() const { return m_host; }
    // The spinner while the products download; none otherwise, also once a download failed.
    QWidget* spinner() const { return m_spinner; }
    // In the spinner's place: why the shop's download failed (the shop's answer), empty until then
    // and again from a new try on.
    QLabel* failureLabel() const { return m_failure; }
    QString failureReason() const;
    // The spinner that stands in the favicon's badge while the icon loads (none without an icon
    // to load); shown only then.
    QWidget* faviconSpinner() const { return m_faviconSpinner; }
    static constexpr int faviconSpinnerDiameter = 8;
    QWidget* actions() const { return m_actions; }
    // How much of the action buttons shows: as much as the row has of the pointer, through the
    // hover transition (ease-in-out, 0.15 s, which also fades the row's tint), or of the selected
    // fill, which moves on the tap's spring (selectionHighlight()), whichever is more.
    qreal actionsOpacity() const;
    static XQUIStyle::Motion hoverMotion();
    // The hover transition (tests drive its time).
    QVariantAnimation* hoverTransition() { return m_hover.animation(); }
    QAbstractButton* settingsButton() const { return m_settings; }
    XQDeleteButton* deleteButton() const { return m_delete; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering, bool animated = true);
    // While the row counts the pointer as over it, it watches the pointer's moves over its window:
    // Qt tells a leave only to the widget it last saw the pointer enter, and a row made or moved
    // under a pointer standing still was never entered.
    void watchPointer(bool watch);
    // Draws the selected fill as far as it has come, the texts coloured to read on it.
    void showHighlight();
    bool pointerIsInside() const;
    // The manager's current id is this row's shop, active or not.
    bool isMarkedSelection() const;
    void updateActions();
    // The title line's download state: the spinner or not, and the failure's reason (empty for
    // none).
    void showDownload(bool spinning, const QString& reason);
    void setFailureReason(const QString& reason);
    void followDownloads();
    std::optional<QUrl> serverUrl() const;
    static std::optional<QUrl> parsedServerUrl(const std::string& text);

    XQWooStoreManager* m_storeManager;
    XQWoo m_item;
    XQBinding<bool> m_showStoreInfo;
    bool m_isHovering = false;
    // The window whose pointer moves the row watches while it counts the pointer as over it.
    QPointer<QWindow> m_pointerWindow;
    // Whether the row has been drawn since it last came on screen: until then it is still being
    // placed, and its hover state changes at once.
    bool m_drawnSinceShown = false;
    QLabel* m_title = nullptr;
    QWidget* m_titleLine = nullptr;
    QLabel* m_host = nullptr;
    QPointer<QWidget> m_spinner;
    QLabel* m_failure = nullptr;
    QWidget* m_faviconSpinner = nullptr;
    QWidget* m_actions = nullptr;
    QGraphicsOpacityEffect* m_actionsOpacity = nullptr;
    // 0 away, 1 under the pointer.
    XQUIAnimatedValue m_hover;
    QAbstractButton* m_settings = nullptr;
    XQDeleteButton* m_delete = nullptr;
    QPointer<XQStoreSelectionFade> m_selectionFade;
    std::function<void(const std::string&)> m_removal;
    // The fill the texts are coloured for.
    qreal m_shownHighlight = 0.0;
};
