#pragma once

#include "DetailToolbar.h"
#include "EmptyStateView.h"
#include "XQAppEnvironment.h"
#include "XQBinding.h"
#include "XQUIScreenTransition.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QStackedWidget;

// The right-hand pane: the empty state, or the toolbar over the screen of the selected tab for
// the current shop.
class MainDetailView : public QWidget {
    Q_OBJECT
public:
    MainDetailView(XQAppEnvironment env, XQBinding<int> selectedTab, QWidget* parent = nullptr);

    void refresh();
    bool showsEmptyState() const;
    EmptyStateView* emptyState() const { return m_empty; }
    DetailToolbar* toolbar() const { return m_toolbar; }
    // The screen of the selected tab, or the empty state that says why it has none.
    QWidget* tabContent() const { return m_content; }
    // The change of tab under way, if any (none with animations off or when the shop changes).
    XQUIScreenTransition* tabTransition() const { return m_transition; }

    // What a tab shows when its screen is not there.
    static QString unavailableTitle(int tab);
    static QString unavailableMessage();
    // What the coupons tab shows for a shop without a coupon store.
    static const QString couponsUnavailableTitle;
    static const QString couponsUnavailableMessage;
    // What the pane shows for the selected shop while its secrets are on their way from the
    // keyring, and once they were found nowhere (with XQWooStoreManager::secretNotKeptMessage).
    static const QString secretNotKeptTitle;
    // While the keyring is not opened in this run (with XQWooStoreManager::keyringNotOpenedMessage
    // and a "Try Again" that asks it once more).
    static const QString keyringNotOpenedTitle;
    // In a run without any keyring (with XQWooStoreManager::noKeyringMessage); for a shop whose
    // secret was never typed (with XQWooStoreManager::secretNotTypedMessage).
    static const QString noKeyringTitle;
    static const QString secretNotTypedTitle;
    static const QString tryAgainText;
    static const QString waitingForSecretsTitle;
    static const QString waitingForSecretsMessage;

private:
    QWidget* buildContent(int tab);
    // Shows the empty state or the shop's page; only the page shown asks for room.
    void showPage(QWidget* page);
    // Takes the screen off screen, so that its fields commit what is being typed, then deletes it.
    static void retire(QWidget* screen);
    static QWidget* unavailablePane(int tab);

    XQAppEnvironment m_env;
    XQBinding<int> m_selectedTab;
    QStackedWidget* m_stack;
    EmptyStateView* m_empty;
    QWidget* m_detail;
    DetailToolbar* m_toolbar;
    QWidget* m_contentArea;
    QPointer<QWidget> m_content;
    // What the shown content was built for.
    std::shared_ptr<XQWooStore> m_builtForStore;
    std::shared_ptr<XQWooCouponStore> m_builtForCoupons;
    int m_builtTab = -1;
    QPointer<XQUIScreenTransition> m_transition;
};
