#include "MainDetailView.h"

#include "XQDeferredRefresh.h"
#include "XQShellViewHelpers.h"
#include "XQUIScreenTransition.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreManager.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace xqshell;

namespace {

// How each tab's screen comes in and goes out: the products from the leading edge and out to
// the trailing one, the coupons fading, the search from the trailing edge and out to the leading
// one.
struct TabMotion {
    XQUIScreenMotion in;
    XQUIScreenMotion out;
};

TabMotion tabMotion(int tab) {
    switch (pickerIndex(tab)) {
    case 0:
        return {XQUIScreenMotion::leadingEdge, XQUIScreenMotion::trailingEdge};
    case 1:
        return {XQUIScreenMotion::fade, XQUIScreenMotion::fade};
    default:
        return {XQUIScreenMotion::trailingEdge, XQUIScreenMotion::leadingEdge};
    }
}

} // namespace

MainDetailView::MainDetailView(XQAppEnvironment env, XQBinding<int> selectedTab, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)), m_selectedTab(std::move(selectedTab)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_empty = new EmptyStateView(m_stack);
    m_stack->addWidget(m_empty);

    m_detail = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new DetailToolbar(m_selectedTab, m_detail);
    column->addWidget(m_toolbar);
    m_contentArea = new QWidget(m_detail);
    auto* contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentArea, 1);
    m_stack->addWidget(m_detail);
    showPage(m_empty);

    auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
    connect(m_env.wooManager, &XQWooStoreManager::objectWillChange, deferred, &XQDeferredRefresh::schedule);
    refresh();
}

bool MainDetailView::showsEmptyState() const {
    return m_stack->currentWidget() == m_empty;
}

const QString MainDetailView::couponsUnavailableTitle = QStringLiteral("Coupons Unavailable");
const QString MainDetailView::couponsUnavailableMessage =
    QStringLiteral("The coupons of this store are not loaded in this run.");

const QString MainDetailView::secretNotKeptTitle = QStringLiteral("Consumer Secret Not Kept");
const QString MainDetailView::keyringNotOpenedTitle = QStringLiteral("Keyring Not Opened");
const QString MainDetailView::noKeyringTitle = QStringLiteral("No Keyring");
const QString MainDetailView::secretNotTypedTitle = QStringLiteral("Consumer Secret Missing");
const QString MainDetailView::tryAgainText = QStringLiteral("Try Again");
const QString MainDetailView::waitingForSecretsTitle = QStringLiteral("Opening the Store");
const QString MainDetailView::waitingForSecretsMessage =
    QStringLiteral("The store's keys are on their way from the keyring.");

QString MainDetailView::unavailableTitle(int tab) {
    switch (pickerIndex(tab)) {
    case 0:
        return QStringLiteral("Products Unavailable");
    case 1:
        return QStringLiteral("Coupons Unavailable");
    default:
        return QStringLiteral("Search Unavailable");
    }
}

QString MainDetailView::unavailableMessage() {
    return QStringLiteral("This screen is not part of this build of the application yet.");
}

QWidget* MainDetailView::unavailablePane(int tab) {
    static const char* const symbols[] = {"tag.fill", "ticket.fill", "magnifyingglass"};
    auto* pane = new EmptyStateView(unavailableTitle(tab), unavailableMessage(),
                                    QString::fromLatin1(symbols[pickerIndex(tab)]));
    pane->setObjectName(QStringLiteral("unavailableTabPane"));
    return pane;
}

QWidget* MainDetailView::buildContent(int tab) {
    XQTabContext context{m_env.wooManager, m_env.xqc, m_env.metadataStore,
                         m_env.wooManager->currentWooStore(), m_env.wooManager->currentCouponStore()};
    switch (pickerIndex(tab)) {
    case 0:
        return m_env.tabs.products ? m_env.tabs.products(context) : unavailablePane(0);
    case 1:
        // The coupons screen needs the shop's coupon store.
        if (!context.couponStore)
            return new EmptyStateView(couponsUnavailableTitle, couponsUnavailableMessage,
                                      QStringLiteral("ticket.fill"));
        return m_env.tabs.coupons ? m_env.tabs.coupons(context) : unavailablePane(1);
    default:
        // A new search each time the tab's screen is made.
        return m_env.tabs.search ? m_env.tabs.search(context) : unavailablePane(2);
    }
}

void MainDetailView::retire(QWidget* screen) {
    if (!screen)
        return;
    // The screen goes off screen before it goes: each of its fields ends what is being typed in it
    // and hands it on (a field commits when it disappears) while the screen is whole.
    // The keyboard leaves it first, so that no other control takes the focus on its way out, as
    // none does when a screen is simply deleted.
    QWidget* focused = QApplication::focusWidget();
    if (focused && screen->isAncestorOf(focused))
        focused->clearFocus();
    screen->hide();
    delete screen;
}

void MainDetailView::refresh() {
    XQWooStoreManager* manager = m_env.wooManager;
    const auto& store = manager->currentWooStore();
    if (!store) {
        // A selected shop without its secrets: on their way from the keyring, or missing (never
        // typed, not kept, or in a keyring not read in this run).
        using Absence = XQWooStoreManager::SecretAbsence;
        const auto& current = manager->currentStoreId();
        const Absence absence =
            manager->currentWaitsForSecrets() ? manager->secretAbsence(*current) : Absence::none;
        if (!manager->currentWaitsForSecrets())
            m_empty->setTexts(EmptyStateView::titleText, EmptyStateView::messageText);
        else if (absence == Absence::keyringNotOpened)
            m_empty->setTexts(keyringNotOpenedTitle, XQWooStoreManager::keyringNotOpenedMessage);
        else if (absence == Absence::noKeyring)
            m_empty->setTexts(noKeyringTitle, XQWooStoreManager::noKeyringMessage);
        else if (absence == Absence::notTyped)
            m_empty->setTexts(secretNotTypedTitle, XQWooStoreManager::secretNotTypedMessage);
        else if (absence == Absence::notKept)
            m_empty->setTexts(secretNotKeptTitle, XQWooStoreManager::secretNotKeptMessage);
        else
            m_empty->setTexts(waitingForSecretsTitle, waitingForSecretsMessage);
        // A keyring not opened is asked once more when the person asks.
        if (absence == Absence::keyringNotOpened)
            m_empty->setAction(tryAgainText, [manager] { manager->askKeyringAgain(); });
        else
            m_empty->setAction(QString(), {});
        showPage(m_empty);
        delete m_transition;
        retire(m_content);
        m_builtForStore.reset();
        m_builtForCoupons.reset();
        m_builtTab = -1;
        return;
    }
    // The title of the store's own record: what the shop was called when the store was made.
    m_toolbar->setStoreName(QString::fromStdString(store->woo().title));
    m_toolbar->refresh();
    const int tab = pickerIndex(m_selectedTab.get());
    const auto& coupons = manager->currentCouponStore();
    if (store != m_builtForStore || tab != m_builtTab || (tab == 1 && coupons != m_builtForCoupons)) {
        // Only a change of tab on the shown shop animates: the old screen goes out as it was
        // last seen while the new one comes in.
        const bool tabChange = store == m_builtForStore && tab != m_builtTab && m_builtTab >= 0 &&
                               m_stack->currentWidget() == m_detail && m_contentArea->isVisible();
        QPixmap outgoing;
        QPoint outgoingPlace;
        if (tabChange && m_content) {
            // A change during a change starts from what is drawn now.
            outgoing = m_transition ? m_contentArea->grab() : m_content->grab();
            outgoingPlace = m_transition ? QPoint() : m_content->pos();
        }
        delete m_transition;
        const int previousTab = m_builtTab;
        retire(m_content);
        m_content = buildContent(tab);
        if (m_content) {
            m_contentArea->layout()->addWidget(m_content);
            m_contentArea->layout()->activate();
            m_content->show();
        }
        m_builtForStore = store;
        m_builtForCoupons = coupons;
        m_builtTab = tab;
        if (tabChange)
            m_transition = XQUIScreenTransition::start(m_contentArea, outgoing, outgoingPlace,
                                                       tabMotion(previousTab).out, m_content,
                                                       tabMotion(tab).in, XQUIStyle::spring(0.35, 0.8));
    }
    showPage(m_detail);
}

void MainDetailView::showPage(QWidget* page) {
    // A stack is as large as its largest page: the page not shown counts for nothing, so that the
    // shop's toolbar and screens never make the empty state wider than the window (scrolling it
    // sideways, its texts cut at the window's edge), and a screen retired behind the empty state
    // leaves no width behind.
    const QSizePolicy shown(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const QSizePolicy hidden(QSizePolicy::Ignored, QSizePolicy::Ignored);
    for (QWidget* each : {static_cast<QWidget*>(m_empty), m_detail})
        each->setSizePolicy(each == page ? shown : hidden);
    if (m_stack->currentWidget() == page)
        return;
    m_stack->setCurrentWidget(page);
    m_stack->updateGeometry();
}
