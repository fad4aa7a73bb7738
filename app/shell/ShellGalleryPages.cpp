#include "ShellGalleryPages.h"

#include "DetailToolbar.h"
#include "MemoryCredentialStore.h"
#include "TestShop.h"
#include "XQCachedImage.h"
#include "XQConfig.h"
#include "XQCredentialStore.h"
#include "XQGallerySheets.h"
#include "XQQueuedCredentialStore.h"
#include "XQSaveable.h"
#include "XQShopSecretsLedger.h"
#include "XQSortableList.h"
#include "XQUITextField.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Stores that ask no shop: the products count as downloaded (or, for the shops named, as still
// downloading) and no download runs, so nothing arrives while the page is drawn; the coupons
// answer an empty list. A shop named as failing downloads from a port of the machine itself
// where nobody listens, so it fails at once and always for the same reason.
class OfflineStoreFactory : public XQShopStoreFactory {
public:
    explicit OfflineStoreFactory(std::vector<std::string> downloading = {},
                                 std::vector<std::string> failing = {})
        : m_downloading(std::move(downloading)), m_failing(std::move(failing)) {}

    std::shared_ptr<XQWooStore> makeWooStore(const XQWoo& woo) override {
        if (std::find(m_failing.begin(), m_failing.end(), woo.id) != m_failing.end()) {
            // The download reads the record it was made with: giving the store the shop's own
            // address afterwards would let the download ask that host instead, or not, by chance.
            XQWoo unreachable = woo;
            unreachable.serverUrl = "http://127.0.0.1:1";
            return XQWooStore::create(unreachable);
        }
        // A decoded store starts no download: the status below is the one the page shows.
        auto store = XQWooStore::decode(nlohmann::json::object());
        store->setWoo(woo);
        const bool downloading =
            std::find(m_downloading.begin(), m_downloading.end(), woo.id) != m_downloading.end();
        store->setStatus(downloading ? XQWooStoreStatus::downloading : XQWooStoreStatus::done);
        return store;
    }
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) override {
        return std::make_shared<XQWooCouponStore>(
            woo, xqWooAnsweringTransport([](const xq::XQNet::Request&) {
                return std::optional<xq::XQNet::Response>(xq::XQNet::Response{200, "[]", {}});
            }));
    }

private:
    std::vector<std::string> m_downloading;
    std::vector<std::string> m_failing;
};

// Everything a page needs lives as long as the page; the saved state goes to a folder of its own.
struct PageState : QObject {
    QTemporaryDir configHome;
    std::unique_ptr<XQWooStoreManager> manager;
    std::unique_ptr<XQConfig> config;
    // The local shop whose icon the rows show, when the page has one; it serves until the page goes.
    std::unique_ptr<xq::testshop::TestShop> shop;
    // A shop that holds its icon's request for as long as the page lives: its row shows the icon
    // loading.
    std::unique_ptr<xq::testshop::TestShop> slowShop;
    xq::testshop::HoldHandle heldIcon;
};

// The caller hands the state to the page it builds.
PageState* makeState(const std::vector<XQWoo>& shops, std::optional<std::string> selected, bool makeCurrent,
                     std::vector<std::string> downloading = {}, std::vector<std::string> failing = {}) {
    auto* state = new PageState;
    qputenv("XDG_CONFIG_HOME", state->configHome.path().toUtf8());
    state->manager = std::make_unique<XQWooStoreManager>(
        std::make_shared<xq::MemoryCredentialStore>(true),
        std::make_shared<OfflineStoreFactory>(std::move(downloading), std::move(failing)));
    state->config = std::make_unique<XQConfig>(XQConfig::defaultFileName, true);
    if (!shops.empty())
        state->manager->setWooList(shops);
    if (selected && makeCurrent)
        state->manager->setCurrentStoreId(selected);
    return state;
}

std::vector<XQWoo> threeShops() {
    return {XQWoo("shop-1", "Bottega Verde", "https://bottega.example.com/shop", "ck_1", "", std::nullopt,
                  std::nullopt),
            XQWoo("shop-2", "Atelier Nord", "https://atelier-nord.example.org", "ck_2", "", std::nullopt,
                  std::nullopt),
            XQWoo("shop-3", "", "", "", "", std::nullopt, std::nullopt)};
}

// The window over a page's state, which goes with it, at the gallery's window size.
XQWooStoreManagerView* windowOf(PageState* state) {
    auto* view =
        new XQWooStoreManagerView(XQAppEnvironment{state->manager.get(), state->config.get(), nullptr, {}});
    state->setParent(view);
    view->resize(1000, 600);
    return view;
}

QWidget* window(const std::vector<XQWoo>& shops, std::optional<std::string> selected, bool makeCurrent,
                int tab = 0) {
    PageState* state = makeState(shops, selected, makeCurrent);
    auto* view = windowOf(state);
    if (tab)
        view->setSelectedTab(tab);
    QCoreApplication::processEvents();
    return view;
}

// The window as a new run opens it: the saved list and selection are back, no shop is current,
// so the saved selection's row is only remembered (an outline, not the selected fill).
QWidget* startUpWindow() {
    // The keyring keeps the shops' secrets between the runs.
    auto keyring = std::make_shared<xq::MemoryCredentialStore>(true);
    std::vector<XQWoo> shops = threeShops();
    for (XQWoo& woo : shops)
        if (!woo.user.user.empty())
            woo.user.hidden = "cs_" + woo.id;
    PageState* state = makeState(shops, "shop-2", true);
    state->manager.reset();
    for (const XQWoo& woo : shops)
        keyring->setBoundSecret(
            {woo.id, xq::XQCredentialStore::Kind::ConsumerSecret, XQShopSecretsLedger::bindingOf(woo)},
            woo.user.hidden);
    state->manager = std::make_unique<XQWooStoreManager>(keyring, std::make_shared<OfflineStoreFactory>());
    auto* view = windowOf(state);
    QCoreApplication::processEvents();
    return view;
}

// A new run after one whose secrets no keyring kept: the shops have their keys, and the keyring,
// which answers, holds no secrets for them. The user selected the first: its row and the pane say
// so, and nothing is asked of the shop.
QWidget* secretNotKeptWindow() {
    PageState* state = makeState(threeShops(), "shop-1", false);
    state->manager.reset();
    state->manager = std::make_unique<XQWooStoreManager>(std::make_shared<xq::MemoryCredentialStore>(true),
                                                         std::make_shared<OfflineStoreFactory>());
    state->manager->setCurrentStoreId(std::string("shop-1"));
    auto* view = windowOf(state);
    QCoreApplication::processEvents();
    return view;
}

// A keyring that could not be opened: its unlock prompt was cancelled, or it answered too late.
class UnopenedKeyring final : public xq::XQCredentialCalls {
public:
    std::optional<std::string> lookup(const std::string&, Kind) override { return std::nullopt; }
    bool store(const std::string&, Kind, const std::string&) override { return false; }
    bool clear(const std::string&, Kind) override { return false; }
    std::optional<xq::XQCredentialStore::Found> lookupBound(const BoundKey&) override { return std::nullopt; }
    bool storeBound(const BoundKey&, const std::string&) override { return false; }
    bool clearBound(const BoundKey&) override { return false; }
    bool open() override { return false; }
};

std::shared_ptr<xq::XQCredentialStore> unopenedKeyring() {
    auto store = std::make_shared<xq::XQQueuedCredentialStore>(std::make_shared<UnopenedKeyring>(), true);
    // The opening was tried before the window shows.
    store->waitForWrites(std::chrono::seconds(10));
    return store;
}

// The three shops of a run whose keyring was not opened: they have their keys, their secrets were
// not read.
PageState* keyringNotOpenedState() {
    PageState* state = makeState(threeShops(), "shop-1", false);
    state->manager.reset();
    state->manager =
        std::make_unique<XQWooStoreManager>(unopenedKeyring(), std::make_shared<OfflineStoreFactory>());
    (void)QTest::qWaitFor([&] { return !state->manager->secretsOnTheirWay(); }, 10000);
    return state;
}

// A run whose keyring was not opened. The user selected the first shop: its row and the pane say
// so, and the pane offers to ask the keyring again.
QWidget* keyringNotOpenedWindow() {
    PageState* state = keyringNotOpenedState();
    state->manager->setCurrentStoreId(std::string("shop-1"));
    auto* view = windowOf(state);
    QCoreApplication::processEvents();
    return view;
}

// The sheet of a shop while the keyring is not opened: what is typed is kept for the run.
QWidget* keyringNotOpenedSheet() {
    PageState* state = keyringNotOpenedState();
    auto* sheet = new XQWooStoreInfoView(state->manager.get(), "shop-1");
    state->setParent(sheet);
    return sheet;
}

// The sheet of a shop whose secrets the list carries inline while no keyring answers: what is typed
// replaces them in the file, and the notice says where that is.
QWidget* keptInFileSheet() {
    std::vector<XQWoo> shops = threeShops();
    shops[0].user.hidden = "cs_inline";
    PageState* state = makeState({}, std::nullopt, false);
    state->manager.reset();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const XQWoo& woo : shops)
        list.push_back(woo);
    xq::saveSaveable({XQWooStoreManager::appName, std::string(XQWooStoreManager::subSettings), "default"},
                     nlohmann::ordered_json{{"wooList", list}});
    state->manager = std::make_unique<XQWooStoreManager>(std::make_shared<xq::MemoryCredentialStore>(),
                                                         std::make_shared<OfflineStoreFactory>());
    auto* sheet = new XQWooStoreInfoView(state->manager.get(), "shop-1");
    state->setParent(sheet);
    return sheet;
}

std::vector<XQWoo> shopsWithALongTitle() {
    std::vector<XQWoo> shops = threeShops();
    shops[0].title = "Bottega Verde: Cosmetics, Fragrances and Everything for the Bath";
    return shops;
}

// The tab picker beside a short and a long shop title: centred beside the short one; moved to the
// bar's margin for the long one, which is cut only there.
QWidget* toolbarsPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* tab = new int(0);
    for (const char* title :
         {"Atelier Nord", "Bottega Verde: Cosmetics, Fragrances and Everything for the Bath"}) {
        auto* toolbar =
            new DetailToolbar(XQBinding<int>([tab] { return *tab; }, [tab](const int& t) { *tab = t; }));
        toolbar->setStoreName(QString::fromUtf8(title));
        column->addWidget(toolbar);
    }
    QObject::connect(page, &QObject::destroyed, [tab] { delete tab; });
    page->setFixedWidth(720);
    return page;
}

// The shop whose icon is still on its way in the favicon page.
const std::string loadingIconShop = "shop-3";

// Two shops of a shop on this machine, the first selected: their rows load the shop's real icon
// over the network door, so nothing outside is asked and every run draws the same. A third shop
// holds its icon back, so its row shows the icon loading.
QWidget* faviconRowsWindow() {
    auto shop = std::make_unique<xq::testshop::TestShop>();
    // Unbound, the addresses lead nowhere and the rows keep the bag (the page's wait says so).
    const std::string base = shop->start() ? shop->baseUrl() : std::string("http://127.0.0.1:1");
    auto slowShop = std::make_unique<xq::testshop::TestShop>();
    auto heldIcon = slowShop->hold(xq::testshop::Route::prefix("GET", "/favicon.ico"));
    const std::string slowBase = slowShop->start() ? slowShop->baseUrl() : std::string("http://127.0.0.1:1");
    PageState* state =
        makeState({XQWoo("shop-1", "Bottega Verde", base + "/shop", "ck_1", "", std::nullopt, std::nullopt),
                   XQWoo("shop-2", "Atelier Nord", base, "ck_2", "", std::nullopt, std::nullopt),
                   XQWoo(loadingIconShop, "Casa Lenta", slowBase, "ck_3", "", std::nullopt, std::nullopt)},
                  "shop-1", true);
    state->shop = std::move(shop);
    state->slowShop = std::move(slowShop);
    state->heldIcon = std::move(heldIcon);
    auto* view = windowOf(state);
    QCoreApplication::processEvents();
    return view;
}

// Waits until every row of the sidebar shows its loaded icon (the row of the shop that holds its
// icon back its spinner), or ten seconds have passed.
QWidget* sidebarWithLoadedFavicons(QWidget* page) {
    auto* view = static_cast<XQWooStoreManagerView*>(page);
    const auto loaded = [view] {
        const auto rows = view->sidebar()->list()->findChildren<XQWooStoreTitleForListView*>();
        return !rows.isEmpty() &&
               std::all_of(rows.begin(), rows.end(), [](const XQWooStoreTitleForListView* row) {
                   if (row->item().id == loadingIconShop)
                       return row->faviconSpinner() && row->faviconSpinner()->isVisible();
                   const auto* image = row->findChild<XQCachedImage*>();
                   return image && image->state() == XQCachedImage::State::Loaded && image->isVisible();
               });
    };
    QDeadlineTimer deadline(10000);
    while (!loaded() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    if (!loaded())
        qWarning("shell-row-favicon: the shop's icon did not load; the rows show the bag");
    QCoreApplication::processEvents();
    return view->sidebar();
}

// Shops whose rows show a message (a failed download's reason), their titles alike at the start:
// each row keeps its title's first word beside the message, which gives way first.
std::vector<XQWoo> shopsWithMessages() {
    std::vector<XQWoo> shops = shopsWithALongTitle();
    shops[2] = XQWoo("shop-3", "Seconda Bottega", "https://seconda.example.com", "ck_3", "", std::nullopt,
                     std::nullopt);
    shops.push_back(
        XQWoo("shop-4", "Second Shop", "https://second.example.com", "ck_4", "", std::nullopt, std::nullopt));
    return shops;
}
const std::vector<std::string> failingShops{"shop-1", "shop-3", "shop-4"};

// The window as it opens on a screen whose free area, less its frame, is `room` (its least size
// gives way where the screen is smaller).
QWidget* windowWithMessages(QSize room) {
    PageState* state = makeState(shopsWithMessages(), "shop-1", true, {}, failingShops);
    auto* view =
        new XQWooStoreManagerView(XQAppEnvironment{state->manager.get(), state->config.get(), nullptr, {}});
    state->setParent(view);
    // The gallery shows a page at its least size: the window's first size on that screen.
    view->setMinimumSize(room);
    view->resize(room);
    return view;
}

// Waits until every failing shop's row shows its reason (each selected in turn, which starts its
// download), the first selected again.
QWidget* withMessages(QWidget* page) {
    auto* view = static_cast<XQWooStoreManagerView*>(page);
    const auto rowOf = [view](const std::string& id) -> XQWooStoreTitleForListView* {
        for (auto* row : view->sidebar()->list()->findChildren<XQWooStoreTitleForListView*>())
            if (row->item().id == id)
                return row;
        return nullptr;
    };
    for (auto it = failingShops.rbegin(); it != failingShops.rend(); ++it) {
        if (auto* row = rowOf(*it))
            row->selectStore();
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            auto* row = rowOf(*it);
            if (row && !row->failureReason().isEmpty())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    }
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return page;
}

} // namespace

void registerShellPages(XQGallery& gallery) {
    gallery.add(
        QStringLiteral("shell-window-empty"), [] { return window({}, std::nullopt, false); },
        [](QWidget* page) {
            QCoreApplication::processEvents();
            return page;
        });
    gallery.add(
        QStringLiteral("shell-window-three-shops"), [] { return window(threeShops(), "shop-2", true); },
        [](QWidget* page) {
            QCoreApplication::processEvents();
            return page;
        });
    gallery.add(QStringLiteral("shell-window-start-up"), startUpWindow, [](QWidget* page) {
        QCoreApplication::processEvents();
        return page;
    });
    // A shop whose products are still downloading shows the spinner in its row, also while
    // another shop is selected.
    gallery.add(
        QStringLiteral("shell-window-downloading"),
        [] {
            PageState* state = makeState(threeShops(), "shop-1", true, {"shop-1"});
            state->manager->setCurrentStoreId(std::string("shop-2"));
            auto* view = new XQWooStoreManagerView(
                XQAppEnvironment{state->manager.get(), state->config.get(), nullptr, {}});
            state->setParent(view);
            view->resize(1000, 600);
            QCoreApplication::processEvents();
            return static_cast<QWidget*>(view);
        },
        [](QWidget* page) {
            QCoreApplication::processEvents();
            return page;
        });
    gallery.add(
        QStringLiteral("shell-detail-pane"), [] { return window(threeShops(), "shop-1", true, 1); },
        [](QWidget* page) {
            QCoreApplication::processEvents();
            auto* view = static_cast<XQWooStoreManagerView*>(page);
            return static_cast<QWidget*>(view->detail());
        });
    // A shop whose download failed: its reason in the spinner's place; the keyboard focus in the
    // shop list.
    gallery.add(
        QStringLiteral("shell-window-failed-download"),
        [] {
            PageState* state = makeState(threeShops(), "shop-1", true, {}, {"shop-1"});
            auto* view = new XQWooStoreManagerView(
                XQAppEnvironment{state->manager.get(), state->config.get(), nullptr, {}});
            state->setParent(view);
            view->resize(1000, 600);
            return static_cast<QWidget*>(view);
        },
        [](QWidget* page) {
            auto* view = static_cast<XQWooStoreManagerView*>(page);
            const auto shown = [view] {
                auto* row = qobject_cast<XQWooStoreTitleForListView*>(view->sidebar()->list()->rowWidget(0));
                return row && !row->failureReason().isEmpty() ? row : nullptr;
            };
            QDeadlineTimer deadline(10000);
            while (!shown() && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(20);
            }
            view->activateWindow();
            view->sidebar()->list()->setFocus(Qt::TabFocusReason);
            // The list lays its rows out on a later turn of the loop.
            for (int round = 0; round < 5; ++round) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(10);
            }
            return page;
        });
    // The rows of the sidebar with the shops' icon loaded, on the faint circle under it: one row
    // selected, one not; a third row's icon still loading.
    gallery.add(QStringLiteral("shell-row-favicon"), faviconRowsWindow, sidebarWithLoadedFavicons);
    gallery.add(QStringLiteral("shell-toolbar"), toolbarsPage);
    // An 800 × 600 screen at 1.5 times (a logical 533 × 400 less its panel): the window is smaller
    // than its least size, and than its panes need; it scrolls as a whole, no pane over another.
    for (const bool withShop : {false, true})
        gallery.add(
            withShop ? QStringLiteral("shell-window-800x600-scaled")
                     : QStringLiteral("shell-window-800x600-scaled-empty"),
            [withShop] {
                QWidget* view =
                    withShop ? window(threeShops(), "shop-1", true) : window({}, std::nullopt, false);
                view->setMinimumSize(531, 371);
                view->setFixedSize(531, 371);
                QCoreApplication::processEvents();
                return view;
            },
            [](QWidget* page) {
                QCoreApplication::processEvents();
                return page;
            });
    // Rows with messages in the window fitted to a 1366 × 768 and an 800 × 600 screen.
    gallery.add(
        QStringLiteral("shell-window-messages-1366x768"), [] { return windowWithMessages(QSize(1200, 707)); },
        withMessages);
    gallery.add(
        QStringLiteral("shell-window-messages-800x600"), [] { return windowWithMessages(QSize(798, 547)); },
        withMessages);
    // The sidebar dragged to its narrowest, the selected row's title far too long for it.
    gallery.add(
        QStringLiteral("shell-sidebar-narrowest"),
        [] {
            auto* view = static_cast<XQWooStoreManagerView*>(window(shopsWithALongTitle(), "shop-1", true));
            view->splitter()->setSizes({XQWooStoreManagerView::sidebarMaximum, 1000});
            QCoreApplication::processEvents();
            view->splitter()->setSizes({XQWooStoreManagerView::sidebarMinimum, 1000});
            QCoreApplication::processEvents();
            return static_cast<QWidget*>(view);
        },
        [](QWidget* page) {
            QCoreApplication::processEvents();
            return static_cast<QWidget*>(static_cast<XQWooStoreManagerView*>(page)->sidebar());
        });
    gallery.add(
        QStringLiteral("shell-store-info-focused"),
        [] {
            PageState* state = makeState(threeShops(), "shop-1", false);
            auto* sheet = new XQWooStoreInfoView(state->manager.get(), "shop-1");
            state->setParent(sheet);
            return static_cast<QWidget*>(sheet);
        },
        [](QWidget* page) {
            XQUITextField* server = static_cast<XQWooStoreInfoView*>(page)->fields().at(1);
            server->lineEdit()->setFocus();
            (void)QTest::qWaitFor([server] { return server->isFocused(); }, 500);
            return static_cast<QWidget*>(nullptr);
        });
    // A shop just added: its sheet opens on the title, selected, so typing replaces it.
    gallery.add(
        QStringLiteral("shell-store-info-new"),
        [] {
            std::vector<XQWoo> shops = threeShops();
            shops.push_back(XQWoo("New Store 3", "New Store 3", "", "", "", std::nullopt, std::nullopt));
            PageState* state = makeState(shops, "New Store 3", false);
            auto* sheet = new XQWooStoreInfoView(state->manager.get(), "New Store 3");
            state->setParent(sheet);
            return static_cast<QWidget*>(sheet);
        },
        [](QWidget* page) {
            // The gallery takes the focus the sheet gave away: the title takes it back as on opening.
            XQUITextField* title = static_cast<XQWooStoreInfoView*>(page)->fields().at(0);
            title->lineEdit()->setFocus(Qt::TabFocusReason);
            title->lineEdit()->selectAll();
            (void)QTest::qWaitFor([title] { return title->isFocused(); }, 500);
            return static_cast<QWidget*>(nullptr);
        });
    gallery.add(QStringLiteral("shell-window-secret-not-kept"), secretNotKeptWindow, [](QWidget* page) {
        QCoreApplication::processEvents();
        return page;
    });
    gallery.add(QStringLiteral("shell-store-info-kept-in-file"), keptInFileSheet);
    gallery.add(QStringLiteral("shell-window-keyring-not-opened"), keyringNotOpenedWindow, [](QWidget* page) {
        QCoreApplication::processEvents();
        return page;
    });
    // As it opens, the sheet asks the keyring once more: its fields wait for the answer.
    gallery.add(QStringLiteral("shell-store-info-opening-keyring"), keyringNotOpenedSheet);
    gallery.add(
        QStringLiteral("shell-store-info-keyring-not-opened"), keyringNotOpenedSheet, [](QWidget* page) {
            auto* sheet = static_cast<XQWooStoreInfoView*>(page);
            (void)QTest::qWaitFor([sheet] { return sheet->fields().at(0)->lineEdit()->isEnabled(); }, 10000);
            return page;
        });
    // The quit's question when secrets typed in the run would be lost with it (no keyring kept
    // them).
    gallery.add(QStringLiteral("shell-quit-secrets-not-kept"), [] {
        std::vector<XQWoo> shops = threeShops();
        shops[0].user.hidden = "cs_1";
        shops[1].user.hidden = "cs_2";
        PageState* state = makeState({}, std::nullopt, false);
        state->manager = std::make_unique<XQWooStoreManager>(std::make_shared<xq::MemoryCredentialStore>(),
                                                             std::make_shared<OfflineStoreFactory>());
        state->manager->setWooList(shops);
        QMessageBox* question = XQWooTestApp::makeSecretsQuestion(*state->manager);
        state->setParent(question);
        return static_cast<QWidget*>(question);
    });
    const auto storeInfo = [] {
        PageState* state = makeState(threeShops(), "shop-1", false);
        auto* sheet = new XQWooStoreInfoView(state->manager.get(), "shop-1");
        state->setParent(sheet);
        return static_cast<QWidget*>(sheet);
    };
    gallery.add(QStringLiteral("shell-store-info"), storeInfo);
    gallery.add(QStringLiteral("shell-store-info-small-screen"), storeInfo,
                XQGallerySheets::withinSmallScreen);
}
