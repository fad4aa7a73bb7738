// The window and a keyring that blocks at start-up or refuses: the window shows at once, a shop
// waits for its secret, a refused keyring is asked nothing more, and what is not kept is told (in
// the sheet, the shop's row and pane, and at the quit).
#include "EmptyStateView.h"
#include "MainDetailView.h"
#include "MemoryCredentialStore.h"
#include "ScriptedKeyring.h"
#include "ShellTestSupport.h"
#include "TestShop.h"
#include "WindowTestSupport.h"
#include "XQQueuedCredentialStore.h"
#include "XQSecretTable.h"
#include "XQUICapsuleButton.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

// Runs the application's event loop until something ends it; 7 when nothing did within a minute.
int runEventLoop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    return QApplication::exec();
}

QAbstractButton* buttonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

std::string basicAuth(const std::string& key, const std::string& secret) {
    return "Basic " + QByteArray::fromStdString(key + ":" + secret).toBase64().toStdString();
}

// A keyring as a desktop's is: it keeps what it kept, its openings answer as told (not opened
// first: its unlock prompt cancelled, or no answer in time), an opening may wait while its prompt
// is up, its stores may be refused, and it may be locked since it was opened. It logs every store.
class DesktopKeyring final : public ScriptedKeyring {
public:
    // The next opening's prompt stays up until answerPrompt().
    void holdNextPrompt() {
        std::lock_guard lock(m_mutex);
        m_holdPrompt = true;
    }
    void answerPrompt() {
        std::lock_guard lock(m_mutex);
        m_holdPrompt = false;
        m_changed.notify_all();
    }
    bool promptUp() {
        std::lock_guard lock(m_mutex);
        return m_promptUp;
    }
    // Locked since it was opened: a store or a lookup puts up its unlock prompt, which is
    // dismissed; the lookup finds nothing.
    std::atomic<bool> locked{false};
    bool closedToStores() override { return locked; }
    bool closedToLookups() override { return locked; }
    std::optional<xq::XQCredentialStore::Found> lookupBound(const BoundKey& key) override {
        if (locked) {
            ++lookups;
            return std::nullopt;
        }
        return ScriptedKeyring::lookupBound(key);
    }

protected:
    void beforeOpening(std::unique_lock<std::mutex>& lock) override {
        if (!m_holdPrompt)
            return;
        m_promptUp = true;
        m_changed.wait(lock, [&] { return !m_holdPrompt; });
        m_promptUp = false;
    }

private:
    bool m_holdPrompt = false;
    bool m_promptUp = false;
};

class KeyringWindowTest : public WindowFixture {
protected:
    static XQWooStoreManagerView* contentOf(XQWooTestApp& app) {
        return qobject_cast<XQWooStoreManagerView*>(app.window()->centralWidget());
    }
    static XQWooStoreTitleForListView* rowOf(XQWooTestApp& app, int index) {
        return qobject_cast<XQWooStoreTitleForListView*>(contentOf(app)->sidebar()->list()->rowWidget(index));
    }
    // The window over a saved list of one shop, `a`, whose secret "cs_a" `calls` keeps bound to it.
    XQWooStoreManagerView& openWithSecretInKeyring(const std::shared_ptr<DesktopKeyring>& calls,
                                                   const XQWoo& a) {
        calls->seed({a.id, Kind::ConsumerSecret, {a.serverUrl, a.user.user}}, "cs_a");
        credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
        writeSavedList(savedFile(), {a});
        return open();
    }
};

// The keyring hangs from the first call on, as one does while its prompt is up: the application
// is made and its window shows all the same. The selected shop whose secret is still in the keyring
// asks its shop nothing and shows nothing wrong; once the keyring answers, the shop is asked with
// its own key and secret.
TEST_F(KeyringWindowTest, TheWindowShowsWhileTheKeyringIsBlockedAndAShopWaitsForItsSecret) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_a", "cs_a");
    for (int id = 1; id <= 2; ++id)
        testShop.addProduct(xq::testshop::Json{{"id", id},
                                               {"name", "P" + std::to_string(id)},
                                               {"price", "1.00"},
                                               {"images", xq::testshop::Json::array()}});
    auto calls = std::make_shared<SlowKeyring>();
    calls->seed("a", Kind::ConsumerSecret, "cs_a");
    credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    writeSavedList(savedFile(),
                   {XQWoo("a", "Shop A", testShop.baseUrl(), "ck_a", "", std::nullopt, std::nullopt),
                    shop("b", "Shop B", "cs_b_inline")},
                   "a");
    calls->hang();
    struct Release {
        SlowKeyring& calls;
        ~Release() { calls.release(); }
    } release{*calls};

    auto app = std::make_unique<XQWooTestApp>(credentials);
    XQWooStoreManager* manager = app->wooManager();
    // Made while the keyring holds its first call (the list's inline secret on its way to it).
    ASSERT_TRUE(waitFor([&] { return calls->hanging() == 1; }));
    EXPECT_TRUE(manager->awaitsSecrets("a"));
    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));

    rowOf(*app, 0)->selectStore();
    drain();
    EXPECT_EQ(manager->currentWooStore(), nullptr);
    MainDetailView* pane = contentOf(*app)->detail();
    EXPECT_TRUE(pane->showsEmptyState());
    EXPECT_EQ(pane->emptyState()->titleLabel()->text(), MainDetailView::waitingForSecretsTitle);
    EXPECT_TRUE(rowOf(*app, 0)->isSelected());
    EXPECT_EQ(rowOf(*app, 0)->failureReason(), QString());
    // (The row asks the shop's address for its icon, which needs no keys.)
    const auto apiRequests = [&] {
        auto requests = testShop.requests();
        std::erase_if(requests,
                      [](const auto& request) { return request.target.rfind("/wp-json/", 0) != 0; });
        return requests;
    };
    EXPECT_TRUE(apiRequests().empty()) << "a request went out without the shop's secret";

    calls->release();
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_a");
    ASSERT_TRUE(waitFor(
        [&] { return manager->currentWooStore() && manager->currentWooStore()->productList().size() == 2; }));
    ASSERT_FALSE(apiRequests().empty());
    for (const auto& request : apiRequests())
        EXPECT_EQ(request.header("Authorization"), basicAuth("ck_a", "cs_a")) << request.target;
    EXPECT_EQ(calls->callsOnWindowThread(), 0) << "the window's thread called the keyring";
    app.reset();
    testShop.releaseAll();
}

// A keyring whose prompt is cancelled refuses the first secret: it is asked nothing more in the
// run, however many secrets are typed after. The sheet tells that the keys are kept for the run
// only, and the quit asks, naming the shops; "Cancel" (Escape) keeps the window, "Quit Anyway"
// quits.
TEST_F(KeyringWindowTest, AKeyringThatRefusesIsAskedOnceInTheRunAndTheSheetAndTheQuitTellIt) {
    auto calls = std::make_shared<RefusingKeyring>();
    credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    auto app = std::make_unique<XQWooTestApp>(credentials);
    XQWooStoreManager* manager = app->wooManager();
    EXPECT_FALSE(manager->secretsForThisRunOnly());
    manager->setWooList({shop("a", "Shop A", "cs_a")});
    ASSERT_TRUE(credentials->waitForWrites(10s));
    ASSERT_TRUE(waitFor([&] { return manager->secretsForThisRunOnly(); }));
    EXPECT_EQ(calls->stores(), 1);

    manager->appendStore(shop("b", "Shop B", "cs_b"));
    manager->updateStore(shop("a", "Shop A", "cs_a_second"));
    manager->removeStores("b");
    manager->appendStore(shop("b", "Shop B", "cs_b"));
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(calls->calls(), 1) << "the keyring was asked again after it refused";
    EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_a_second");

    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    EXPECT_TRUE(waitFor([&] {
        return contentOf(*app)->sidebar()->runOnlyNoticeText() ==
               QStringLiteral(
                   "The secrets of these shops will not be kept after the quit: Shop A, Shop B. The "
                   "keyring refused them.");
    })) << contentOf(*app)->sidebar()->runOnlyNoticeText().toStdString();
    manager->setCurrentStoreId("a");
    contentOf(*app)->setShowStoreInfo(true);
    XQWooStoreInfoView* sheet = contentOf(*app)->storeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->keysNotice()->isVisible(); }));
    EXPECT_EQ(sheet->keysNotice()->text(),
              QStringLiteral("The keyring refused a secret: the secret and the password "
                             "typed here are kept until XQWooTest quits, not after."));
    contentOf(*app)->setShowStoreInfo(false);
    drain();

    EXPECT_FALSE(app->window()->close());
    QMessageBox* question = app->secretsQuestion();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(waitFor([&] { return question->isVisible(); }));
    EXPECT_EQ(question->text(),
              QStringLiteral("The secrets of these shops will not be kept after the quit: Shop A, Shop B."));
    ASSERT_NE(buttonOf(question, QStringLiteral("Quit Anyway")), nullptr);
    ASSERT_NE(buttonOf(question, QStringLiteral("Cancel")), nullptr);
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return app->secretsQuestion() == nullptr; }));
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_EQ(manager->wooList().size(), 2u);

    app->requestQuit();
    question = app->secretsQuestion();
    ASSERT_NE(question, nullptr);
    QAbstractButton* anyway = buttonOf(question, QStringLiteral("Quit Anyway"));
    ASSERT_NE(anyway, nullptr);
    QTimer::singleShot(0, anyway, [anyway] { anyway->click(); });
    EXPECT_EQ(runEventLoop(), 0);
    app.reset();
    EXPECT_EQ(calls->calls(), 1);
}

// A list that carries its secrets inline, and no keyring keeps them (one refuses at start-up, or
// none answers): the secrets stay in the file, and a secret typed for such a pair replaces the old
// one there, beside the key typed with it. The sheet says where the keys are kept, nothing is asked
// at the quit, and the next run signs in with what was typed.
TEST_F(KeyringWindowTest, ASecretTypedWhileNoKeyringKeepsItReplacesTheOneTheFileCarries) {
    struct Case {
        const char* name;
        bool refusingKeyring;
    };
    for (const Case& c : {Case{"a keyring that refuses", true}, Case{"no keyring", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        auto calls = std::make_shared<RefusingKeyring>();
        if (c.refusingKeyring)
            credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
        else
            credentials = std::make_shared<xq::MemoryCredentialStore>();
        writeSavedList(savedFile(),
                       {shop("a", "Shop A", "cs-inline-A"), XQWoo("b", "Shop B", "http://127.0.0.1:1", "ck_b",
                                                                  "cs-inline-B", "editor", "wp-app-pass-A")});

        auto app = std::make_unique<XQWooTestApp>(credentials);
        XQWooStoreManager* manager = app->wooManager();
        ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
        ASSERT_TRUE(credentials->waitForWrites(10s));
        drain();
        EXPECT_TRUE(manager->secretsForThisRunOnly());
        if (c.refusingKeyring) {
            EXPECT_EQ(calls->calls(), 1) << "the keyring was asked again after it refused";
        }
        EXPECT_EQ(manager->wooList()[1].wpUser->hidden, "wp-app-pass-A");
        EXPECT_NE(readFile(savedFile()).find("wp-app-pass-A"), std::string::npos);

        app->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        manager->setCurrentStoreId("b");
        contentOf(*app)->setShowStoreInfo(true);
        XQWooStoreInfoView* sheet = contentOf(*app)->storeInfoSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return sheet->keysNotice()->isVisible(); }));
        EXPECT_EQ(
            sheet->keysNotice()->text(),
            QString::fromLatin1(c.refusingKeyring ? "The keyring refused a secret" : "No keyring answered") +
                QStringLiteral(": the secret and the password typed here replace this "
                               "shop's in the shop list file, which already held them: ") +
                QString::fromStdString(savedFile().string()));
        type(sheet->fields()[5], QStringLiteral("wp-new-A"));
        sheet->fields()[5]->commit();
        contentOf(*app)->setShowStoreInfo(false);
        drain();
        // The other shop's consumer pair changes as a whole: the key and its secret together.
        XQWoo a = manager->wooList()[0];
        a.user = {"ck_a_new", "cs-new-A"};
        manager->updateStore(a);

        const std::string saved = readFile(savedFile());
        for (const char* now : {"wp-new-A", "ck_a_new", "cs-new-A", "cs-inline-B"})
            EXPECT_NE(saved.find(now), std::string::npos) << now << " is not in the file: " << saved;
        for (const char* old : {"wp-app-pass-A", "cs-inline-A"})
            EXPECT_EQ(saved.find(old), std::string::npos) << old << " is still in the file: " << saved;

        // Every secret typed is kept in the file: the quit asks nothing.
        EXPECT_TRUE(manager->shopsWithSecretsNotKept().empty());
        QTimer::singleShot(0, app->window(), [&] { app->window()->close(); });
        EXPECT_EQ(runEventLoop(), 0);
        EXPECT_EQ(app->secretsQuestion(), nullptr);
        app.reset();
        if (c.refusingKeyring) {
            EXPECT_EQ(calls->calls(), 1);
        }

        XQWooStoreManager restarted(std::make_shared<xq::MemoryCredentialStore>(), factory);
        ASSERT_EQ(restarted.wooList().size(), 2u);
        EXPECT_EQ(restarted.wooList()[0].user.user, "ck_a_new");
        EXPECT_EQ(restarted.wooList()[0].user.hidden, "cs-new-A");
        ASSERT_TRUE(restarted.wooList()[1].wpUser);
        EXPECT_EQ(restarted.wooList()[1].wpUser->hidden, "wp-new-A");
        drain();
    }
}

// A run that kept no secret left the shop's key without it: the next run's row and pane say so, and
// the shop is asked nothing until a secret is typed in its settings.
TEST_F(KeyringWindowTest, AShopWhoseSecretWasNotKeptSaysSoAndSendsNothingUntilOneIsTyped) {
    writeSavedList(savedFile(), {shop("a", "Shop A", ""), shop("b", "Shop B", "cs_b")});
    credentials->setSecret("b", Kind::ConsumerSecret, "cs_b");
    auto& window = open();
    ASSERT_TRUE(manager->secretNotKept("a"));
    EXPECT_FALSE(manager->secretNotKept("b"));
    EXPECT_EQ(row(0)->failureReason(), XQWooStoreManager::secretNotKeptMessage);
    EXPECT_EQ(row(1)->failureReason(), QString());

    row(0)->selectStore();
    drain();
    EXPECT_TRUE(factory->wooRecords.empty() && factory->couponRecords.empty()) << "the shop was asked";
    EXPECT_TRUE(row(0)->isSelected());
    ASSERT_TRUE(window.detail()->showsEmptyState());
    EXPECT_EQ(window.detail()->emptyState()->titleLabel()->text(), MainDetailView::secretNotKeptTitle);
    EXPECT_EQ(window.detail()->emptyState()->messageLabel()->text(),
              QStringLiteral("The consumer secret of this shop was not kept: type it again in the shop's "
                             "settings."));

    window.setShowStoreInfo(true);
    ASSERT_NE(window.storeInfoSheet(), nullptr);
    type(window.storeInfoSheet()->fields()[3], QStringLiteral("cs_typed"));
    window.storeInfoSheet()->fields()[3]->commit();
    window.setShowStoreInfo(false);
    drain();
    ASSERT_EQ(factory->wooRecords.size(), 1u);
    EXPECT_EQ(factory->wooRecords[0].user.hidden, "cs_typed");
    EXPECT_FALSE(window.detail()->showsEmptyState());
    // (The shop is at an address where nobody answers: its row tells that instead, once it is built
    // anew.)
    ASSERT_TRUE(waitFor(
        [&] { return row(0) && row(0)->failureReason() != XQWooStoreManager::secretNotKeptMessage; }));
}

// The keyring is asked for a shop's secrets once, at start: selecting a shop whose secret it did not
// keep asks it nothing more (the shop says its secret was not kept, and asks its shop nothing), and
// a shop that refuses the secret it was given (HTTP 401, for its products and for its coupons) asks
// it nothing either: a keyring locked since puts up no unlock prompt for either.
TEST_F(KeyringWindowTest, ASelectionOrARefusalAsksTheKeyringNothing) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    // The shop's own secret is another one: it refuses "cs_a".
    testShop.setCredentials("ck_a", "cs_a_changed_at_the_shop");
    auto calls = std::make_shared<DesktopKeyring>();
    const XQWoo a("a", "Shop A", testShop.baseUrl(), "ck_a", "", std::nullopt, std::nullopt);
    openWithSecretInKeyring(calls, a);
    factory->gate->open(401,
                        R"({"code":"woocommerce_rest_authentication_error","message":"Invalid signature."})");
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    drain();
    const int asked = calls->lookups;
    calls->locked = true;

    row(0)->selectStore();
    ASSERT_TRUE(waitFor([&] {
        return manager->currentWooStore() && manager->currentWooStore()->productsFailureReason() &&
               manager->currentCouponStore() && manager->currentCouponStore()->lastError() &&
               !manager->currentCouponStore()->isDownloading();
    }));
    EXPECT_NE(manager->currentWooStore()->productsFailureReason()->find("401"), std::string::npos);
    // Both refusals told; the keyring's thread has nothing more to do.
    ASSERT_TRUE(credentials->waitForWrites(30s));
    drain();
    EXPECT_EQ(calls->lookups, asked) << "a refusal asked the keyring";
    EXPECT_EQ(manager->wooList().front().user.hidden, "cs_a");
    EXPECT_FALSE(manager->keyringNotOpened());

    // A shop whose secret was not kept: selected, it waits for one typed, asking nothing.
    writeSavedList(savedFile(),
                   {a, XQWoo("b", "Shop B", testShop.baseUrl(), "ck_b", "", std::nullopt, std::nullopt)});
    view.reset();
    manager.reset();
    calls->locked = false;
    open();
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    drain();
    ASSERT_TRUE(manager->secretNotKept("b"));
    const int before = calls->lookups;
    const size_t made = factory->wooRecords.size();
    calls->locked = true;
    row(1)->selectStore();
    drain();
    ASSERT_TRUE(credentials->waitForWrites(30s));
    drain();
    EXPECT_EQ(calls->lookups, before) << "the selection asked the keyring";
    EXPECT_TRUE(manager->secretNotKept("b"));
    EXPECT_EQ(factory->wooRecords.size(), made) << "a shop was asked without its secret";
    view.reset();
    manager.reset();
    testShop.releaseAll();
}

// A consumer secret typed with pauses long enough for the field's own pause to write what it holds:
// nothing of it reaches the record or the keyring while it is typed, nor when the field is left
// (a keyring's prompt would come up over the next field); the sheet keeps all of it, and the whole
// secret goes on when the sheet is done with it, however that ends.
TEST_F(KeyringWindowTest, ASecretTypedWithPausesReachesTheKeyringOnlyWhenTheSheetIsDone) {
    enum class End { doneButton, returnKey, escape, sheetDeleted };
    struct Case {
        const char* name;
        End end;
    };
    const QString parts[] = {QStringLiteral("cs_0123456"), QStringLiteral("789abcdef"),
                             QStringLiteral("_whole")};
    const std::string whole = "cs_0123456789abcdef_whole";
    for (const Case& c : {Case{"Done", End::doneButton}, Case{"Return", End::returnKey},
                          Case{"Escape", End::escape}, Case{"the sheet's end", End::sheetDeleted}}) {
        SCOPED_TRACE(c.name);
        auto calls = std::make_shared<DesktopKeyring>();
        credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
        auto& window = open({shop("a", "Shop A", "cs_old")});
        ASSERT_TRUE(credentials->waitForWrites(10s));
        const std::vector<std::string> before = calls->log();
        manager->setCurrentStoreId(std::string("a"));
        window.setShowStoreInfo(true);
        XQWooStoreInfoView* sheet = window.storeInfoSheet();
        ASSERT_NE(sheet, nullptr);
        XQUITextField* secret = sheet->fields()[3];
        QLineEdit* edit = secret->lineEdit();
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        for (const QString& part : parts) {
            QTest::keyClicks(edit, part);
            ASSERT_TRUE(secret->hasPendingCommit());
            // The field's pause goes by and it writes what it holds.
            ASSERT_TRUE(waitFor([&] { return !secret->hasPendingCommit(); }));
            drain();
            ASSERT_TRUE(credentials->waitForWrites(10s));
            EXPECT_EQ(calls->log(), before) << "a part of the secret reached the keyring";
            EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_old");
        }
        // Leaving the field keeps it in the sheet.
        QTest::keyClick(edit, Qt::Key_Tab);
        drain();
        EXPECT_FALSE(secret->isFocused());
        ASSERT_TRUE(credentials->waitForWrites(10s));
        EXPECT_EQ(calls->log(), before);
        EXPECT_EQ(secret->localText().toStdString(), whole);

        const QPointer<XQWooStoreInfoView> shown = sheet;
        switch (c.end) {
        case End::doneButton:
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
            break;
        case End::returnKey:
            QTest::keyClick(sheet->fields()[4]->lineEdit(), Qt::Key_Return);
            break;
        case End::escape:
            QTest::keyClick(sheet->fields()[4]->lineEdit(), Qt::Key_Escape);
            break;
        case End::sheetDeleted:
            delete sheet;
            break;
        }
        drain();
        ASSERT_TRUE(credentials->waitForWrites(10s));
        std::vector<std::string> after = before;
        after.push_back("a=" + whole);
        EXPECT_EQ(calls->log(), after);
        EXPECT_EQ(manager->wooList()[0].user.hidden, whole);
        EXPECT_TRUE(!shown || !shown->isVisible());
        view.reset();
        manager.reset();
        drain();
    }
}

// A keyring not opened at start (its unlock prompt cancelled, or no answer in time) is no secret
// lost: the rows and the pane say that its secrets were not read, and the pane's "Try Again" asks it
// once more; opened, it gives the secrets, and the shop is asked with its own. A shop the keyring
// holds nothing for says, as before, that its secret was not kept.
TEST_F(KeyringWindowTest, AKeyringNotOpenedAtStartIsAskedAgainFromTheShopsPane) {
    auto calls = std::make_shared<DesktopKeyring>();
    calls->answerOpenings({false});
    calls->seed("a", Kind::ConsumerSecret, "cs_a");
    credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    writeSavedList(savedFile(), {shop("a", "Shop A", ""), shop("b", "Shop B", "")});
    auto& window = open();
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay() && manager->keyringNotOpened(); }));
    drain();
    EXPECT_TRUE(manager->secretsForThisRunOnly());
    const QString notOpened =
        QStringLiteral("The keyring was not opened in this run: its secrets were not read. "
                       "Open it and restart, or type the secret for this run.");
    EXPECT_EQ(XQWooStoreManager::keyringNotOpenedMessage, notOpened);
    EXPECT_EQ(row(0)->failureReason(), notOpened);
    EXPECT_EQ(row(1)->failureReason(), notOpened);

    row(0)->selectStore();
    drain();
    EmptyStateView* pane = window.detail()->emptyState();
    ASSERT_TRUE(window.detail()->showsEmptyState());
    EXPECT_EQ(pane->titleLabel()->text(), MainDetailView::keyringNotOpenedTitle);
    EXPECT_EQ(pane->messageLabel()->text(), notOpened);
    ASSERT_TRUE(pane->actionButton()->isVisible());
    EXPECT_EQ(pane->actionButton()->title(), QStringLiteral("Try Again"));
    EXPECT_TRUE(factory->wooRecords.empty()) << "the shop was asked without its secret";

    QTest::mouseClick(pane->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return manager->currentWooStore() != nullptr; }));
    EXPECT_EQ(calls->opens(), 2);
    EXPECT_FALSE(manager->keyringNotOpened());
    EXPECT_FALSE(manager->secretsForThisRunOnly());
    ASSERT_EQ(factory->wooRecords.size(), 1u);
    EXPECT_EQ(factory->wooRecords[0].user.hidden, "cs_a");
    drain();
    EXPECT_FALSE(window.detail()->showsEmptyState());
    EXPECT_NE(row(0)->failureReason(), notOpened);
    // The keyring holds nothing for the other shop: its secret was not kept.
    EXPECT_TRUE(manager->secretNotKept("b"));
    EXPECT_EQ(row(1)->failureReason(), XQWooStoreManager::secretNotKeptMessage);
}

// The shop's secret is read from a keyring locked since it opened, whose unlock prompt is
// dismissed: the lookup says nothing of what the keyring holds, so the shop's row and pane say that
// the keyring was not opened, not that the secret was not kept, and selecting the shop asks the
// keyring nothing more. Unlocked and asked again, it gives the shop its secret.
TEST_F(KeyringWindowTest, ASecretInAKeyringLockedSinceItOpenedIsNotOpenedRatherThanNotKept) {
    auto calls = std::make_shared<DesktopKeyring>();
    const XQWoo a = shop("a", "Shop A", "");
    // Opened (its opening answers), then locked before the shop's secret is looked up.
    calls->locked = true;
    auto& window = openWithSecretInKeyring(calls, a);
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay() && manager->keyringNotOpened(); }));
    drain();
    EXPECT_EQ(manager->wooList()[0].user.hidden, "");
    EXPECT_EQ(manager->secretAbsence("a"), XQWooStoreManager::SecretAbsence::keyringNotOpened);
    EXPECT_EQ(row(0)->failureReason(), XQWooStoreManager::keyringNotOpenedMessage);

    const int opens = calls->opens();
    row(0)->selectStore();
    drain();
    EXPECT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(calls->opens(), opens) << "the keyring was asked again as the shop was selected";
    EmptyStateView* pane = window.detail()->emptyState();
    ASSERT_TRUE(window.detail()->showsEmptyState());
    EXPECT_EQ(pane->titleLabel()->text(), MainDetailView::keyringNotOpenedTitle);
    EXPECT_EQ(pane->messageLabel()->text(), XQWooStoreManager::keyringNotOpenedMessage);
    EXPECT_TRUE(factory->wooRecords.empty()) << "the shop was asked without its secret";

    calls->locked = false;
    QTest::mouseClick(pane->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return manager->currentWooStore() != nullptr; }));
    ASSERT_EQ(factory->wooRecords.size(), 1u);
    EXPECT_EQ(factory->wooRecords[0].user.hidden, "cs_a");
}

// A shop with a consumer key and no secret says why in its row and pane, and sends nothing: in a run
// without any keyring its secret was not read; one whose secret was never typed says it is missing.
TEST_F(KeyringWindowTest, AShopWithAKeyAndNoSecretSaysWhyAndSendsNothing) {
    struct Case {
        const char* name;
        bool keyring;
        XQWooStoreManager::SecretAbsence absence;
        QString title, message;
    };
    const Case cases[] = {
        {"a run without any keyring", false, XQWooStoreManager::SecretAbsence::noKeyring,
         MainDetailView::noKeyringTitle, XQWooStoreManager::noKeyringMessage},
        {"a secret never typed", true, XQWooStoreManager::SecretAbsence::notTyped,
         MainDetailView::secretNotTypedTitle, XQWooStoreManager::secretNotTypedMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        factory = std::make_shared<GatedStoreFactory>();
        factory->gate->open();
        if (c.keyring) {
            credentials = fakeKeyring();
            auto& window = open();
            // Add Store, then the address and key typed into its sheet, and no secret.
            manager->appendStore(XQWoo("n", "New Store", "", "", "", std::nullopt, std::nullopt));
            manager->setCurrentStoreId(std::string("n"));
            drain();
            window.setShowStoreInfo(true);
            ASSERT_NE(window.storeInfoSheet(), nullptr);
            type(window.storeInfoSheet()->fields()[1], QStringLiteral("http://127.0.0.1:1"));
            type(window.storeInfoSheet()->fields()[2], QStringLiteral("ck_n"));
            window.storeInfoSheet()->fields()[2]->commit();
            const size_t made = factory->wooRecords.size();
            window.setShowStoreInfo(false);
            drain();
            EXPECT_EQ(factory->wooRecords.size(), made) << "a store was made without the shop's secret";
        } else {
            credentials = std::make_shared<xq::MemoryCredentialStore>();
            writeSavedList(savedFile(), {shop("n", "Shop N", "")});
            open();
            ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
            manager->setCurrentStoreId(std::string("n"));
            drain();
            EXPECT_TRUE(factory->wooRecords.empty()) << "a store was made without the shop's secret";
        }
        EXPECT_EQ(manager->secretAbsence("n"), c.absence);
        EXPECT_EQ(row(0)->failureReason(), c.message);
        ASSERT_TRUE(view->detail()->showsEmptyState());
        EXPECT_EQ(view->detail()->emptyState()->titleLabel()->text(), c.title);
        EXPECT_EQ(view->detail()->emptyState()->messageLabel()->text(), c.message);
        EXPECT_FALSE(view->detail()->emptyState()->actionButton()->isVisible());
        view.reset();
        manager.reset();
        drain();
    }
}

// Opening a shop's settings asks a keyring not opened once more, as the sheet opens: while its
// unlock prompt is up no field takes typing; once it answered the fields do, the title first, and
// the shop's secret is there. What is typed goes to the keyring as the sheet closes.
TEST_F(KeyringWindowTest, TheSettingsSheetAsksTheKeyringAgainBeforeItsFieldsTakeTyping) {
    auto calls = std::make_shared<DesktopKeyring>();
    calls->answerOpenings({false});
    // Kept bound to the shop: nothing is written again once it is read.
    const XQWoo a = shop("a", "Shop A", "");
    auto& window = openWithSecretInKeyring(calls, a);
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay() && manager->keyringNotOpened(); }));
    manager->setCurrentStoreId(std::string("a"));
    drain();

    calls->holdNextPrompt();
    window.setShowStoreInfo(true);
    XQWooStoreInfoView* sheet = window.storeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return calls->promptUp(); }));
    drain();
    for (XQUITextField* field : sheet->fields())
        EXPECT_FALSE(field->lineEdit()->isEnabled())
            << "a field takes typing while the keyring's prompt is up";
    EXPECT_EQ(sheet->keysNotice()->text(),
              QStringLiteral("Opening the keyring: the fields take typing once it has answered."));
    const int withNotice = sheet->height();

    calls->answerPrompt();
    ASSERT_TRUE(waitFor([&] { return sheet->fields()[0]->lineEdit()->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return manager->wooList()[0].user.hidden == "cs_a"; }));
    drain();
    EXPECT_TRUE(sheet->fields()[0]->lineEdit()->hasFocus());
    EXPECT_EQ(sheet->fields()[3]->localText(), QStringLiteral("cs_a"));
    EXPECT_FALSE(sheet->keysNotice()->isVisible());
    // The notice's room goes with it: no blank band is left above the shop's id.
    EXPECT_TRUE(waitFor([&] { return sheet->height() < withNotice; }))
        << sheet->height() << " with the notice gone, " << withNotice << " with it";
    EXPECT_GE(sheet->height(), sheet->minimumHeight());

    type(sheet->fields()[3], QStringLiteral("cs_a_new"));
    EXPECT_EQ(calls->log(), std::vector<std::string>{});
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    drain();
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(calls->log(), std::vector<std::string>{"a=cs_a_new"});
    EXPECT_EQ(calls->opens(), 2);
}

// A keyring locked after it was opened: the unlock prompt that a store puts up is dismissed. That is
// no refusal: the secret typed is used for the run, the sheet says the keyring was not opened, and
// opening the sheet again asks it once more; unlocked then, it takes the secret.
TEST_F(KeyringWindowTest, AStoreWhoseUnlockPromptIsDismissedLeavesTheKeyringToBeAskedAgain) {
    auto calls = std::make_shared<DesktopKeyring>();
    const XQWoo a = shop("a", "Shop A", "");
    auto& window = openWithSecretInKeyring(calls, a);
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    manager->setCurrentStoreId(std::string("a"));
    drain();
    ASSERT_EQ(manager->wooList()[0].user.hidden, "cs_a");

    calls->locked = true;
    window.setShowStoreInfo(true);
    XQWooStoreInfoView* sheet = window.storeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    type(sheet->fields()[3], QStringLiteral("cs_a_new"));
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    drain();
    ASSERT_TRUE(credentials->waitForWrites(10s));
    ASSERT_TRUE(waitFor([&] { return manager->keyringNotOpened(); }));
    EXPECT_FALSE(manager->keyringRefused());
    EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_a_new");
    EXPECT_FALSE(credentials->keeps("a", Kind::ConsumerSecret));
    EXPECT_EQ(calls->log(), std::vector<std::string>{"a=cs_a_new"});
    const std::unique_ptr<QMessageBox> question(XQWooTestApp::makeSecretsQuestion(*manager, nullptr));
    EXPECT_EQ(question->informativeText(),
              QStringLiteral("The keyring was not opened (a shop's settings ask it again): at the next start "
                             "they have to be typed again in each shop's settings. Quit anyway?"));
    // The window says so at once, under the shop list, not only at the quit.
    EXPECT_TRUE(waitFor([&] {
        return window.sidebar()->runOnlyNoticeText() ==
               QStringLiteral(
                   "The secrets of these shops will not be kept after the quit: Shop A. The keyring "
                   "was not opened (a shop's settings ask it again).");
    })) << window.sidebar()->runOnlyNoticeText().toStdString();

    // Asked again as the sheet opens once more; the prompt dismissed again leaves it not opened
    // and the sheet says so.
    calls->answerOpenings({false, true});
    window.setShowStoreInfo(true);
    sheet = window.storeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return calls->opens() == 2 && sheet->fields()[0]->lineEdit()->isEnabled(); }));
    drain();
    EXPECT_TRUE(manager->keyringNotOpened());
    EXPECT_EQ(sheet->keysNotice()->text(), XQWooStoreManager::keyringNotOpenedMessage);
    window.setShowStoreInfo(false);
    drain();

    calls->locked = false;
    window.setShowStoreInfo(true);
    ASSERT_TRUE(waitFor([&] { return calls->opens() == 3 && !manager->keyringNotOpened(); }));
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(calls->log(), (std::vector<std::string>{"a=cs_a_new", "a=cs_a_new"}));
    EXPECT_TRUE(credentials->keeps("a", Kind::ConsumerSecret));
    EXPECT_EQ(calls->lookupBound({"a", Kind::ConsumerSecret, {a.serverUrl, a.user.user}})->value, "cs_a_new");
    EXPECT_FALSE(manager->secretsForThisRunOnly());
    EXPECT_TRUE(waitFor([&] { return window.sidebar()->runOnlyNoticeText().isEmpty(); }))
        << window.sidebar()->runOnlyNoticeText().toStdString();
}

// A refusal made before the window's objects listen (the keyring refused at once) is told all the
// same, to every one of them.
TEST_F(KeyringWindowTest, ARefusalMadeBeforeTheManagersListenIsToldToEach) {
    auto calls = std::make_shared<RefusingKeyring>();
    auto store = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    store->writeBoundLater({"x", Kind::ConsumerSecret, {"https://x.example", "ck_x"}}, "cs_x");
    ASSERT_TRUE(store->waitForWrites(10s));
    ASSERT_TRUE(store->refused());
    credentials = store;
    auto first = makeManager();
    auto second = makeManager();
    drain();
    const QString told =
        QStringLiteral("The keyring refused a secret: secrets typed from now on are kept for this run only");
    EXPECT_TRUE(messages(*first).contains(told)) << messages(*first).join(u'\n').toStdString();
    EXPECT_TRUE(messages(*second).contains(told)) << messages(*second).join(u'\n').toStdString();
}

// After the keyring refused a secret, a secret typed in the sheet and the quit key pressed at once
// (the field still waiting for its pause): the quit asks, naming the shop, and "Cancel" keeps the
// window and the sheet.
TEST_F(KeyringWindowTest, TheQuitKeyRightAfterASecretTypedAfterARefusalAsks) {
    auto calls = std::make_shared<DesktopKeyring>();
    calls->seed("a", Kind::ConsumerSecret, "cs_a");
    calls->refuseStores = true;
    credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    writeSavedList(savedFile(), {shop("a", "Shop A", "")});
    auto app = std::make_unique<XQWooTestApp>(credentials);
    XQWooStoreManager* manager = app->wooManager();
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    ASSERT_EQ(manager->wooList()[0].user.hidden, "cs_a");
    // Another shop's secret is refused, and the shop removed: nothing typed is lost so far.
    manager->appendStore(shop("b", "Shop B", "cs_b"));
    manager->removeStores("b");
    ASSERT_TRUE(credentials->waitForWrites(10s));
    ASSERT_TRUE(waitFor([&] { return manager->secretsForThisRunOnly(); }));
    ASSERT_TRUE(manager->shopsWithSecretsNotKept().empty());

    app->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    manager->setCurrentStoreId(std::string("a"));
    contentOf(*app)->setShowStoreInfo(true);
    XQWooStoreInfoView* sheet = contentOf(*app)->storeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    XQUITextField* secret = sheet->fields()[3];
    secret->lineEdit()->setFocus(Qt::TabFocusReason);
    type(secret, QStringLiteral("cs_a_typed"));
    ASSERT_TRUE(secret->hasPendingCommit());
    QTest::keyClick(secret->lineEdit(), Qt::Key_Q, Qt::ControlModifier);

    QMessageBox* question = app->secretsQuestion();
    ASSERT_NE(question, nullptr) << "the quit did not ask";
    EXPECT_EQ(question->text(),
              QStringLiteral("The secrets of these shops will not be kept after the quit: Shop A."));
    ASSERT_TRUE(waitFor([&] { return question->isVisible(); }));
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return app->secretsQuestion() == nullptr; }));
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(secret->localText(), QStringLiteral("cs_a_typed"));
    EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_a_typed");
    app.reset();
}

} // namespace
