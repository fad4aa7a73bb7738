#include "ShellTestSupport.h"
#include "WindowTestSupport.h"
#include "XQQueuedCredentialStore.h"
#include "XQQuit.h"
#include "XQSortableList.h"
#include "XQUITextField.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <thread>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

// Counts the longest pause of a timer on the window's thread.
class Ticker {
public:
    static constexpr int interval = 20;
    Ticker() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start(interval);
    }
    qint64 longestGap() {
        m_longest = std::max(m_longest, m_clock.elapsed());
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// At a test's end, however it ends: the hung keyring answers and the quit's bound is gone.
struct QuitEnds {
    SlowKeyring& calls;
    ~QuitEnds() {
        calls.release();
        xq::QuitDeadline::end();
    }
};

class SlowKeyringTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        credentials = std::make_shared<xq::XQQueuedCredentialStore>(calls, true);
    }
    std::shared_ptr<SlowKeyring> calls = std::make_shared<SlowKeyring>();
};

TEST_F(SlowKeyringTest, EditsAndSelectionsKeepTheWindowTurningAndAQuitKeepsTheLastValues) {
    QElapsedTimer quit;
    {
        XQWooTestApp app(credentials);
        XQWooStoreManager* manager = app.wooManager();
        manager->setWooList({shop("a", "Shop A", "cs_a_first"), shop("b", "Shop B", "cs_b")});
        ASSERT_TRUE(credentials->waitForWrites(10s));
        app.window()->show();
        drain();
        auto* view = qobject_cast<XQWooStoreManagerView*>(app.window()->centralWidget());
        ASSERT_NE(view, nullptr);
        const auto row = [&](int index) {
            return qobject_cast<XQWooStoreTitleForListView*>(view->sidebar()->list()->rowWidget(index));
        };

        // Far longer than the window's own work takes, with every core busy: a wait on one call
        // shows as a pause of the timer well past its limit below.
        calls->delay = 2000ms;
        const int callsBefore = calls->calls();
        Ticker ticker;

        // Selections change no secret: the keyring is not asked at all.
        row(0)->selectStore();
        QTest::qWait(100);
        row(1)->selectStore();
        QTest::qWait(100);
        row(0)->selectStore();
        QTest::qWait(100);
        EXPECT_EQ(calls->calls(), callsBefore);

        // Each committed field saves the list; the changed secrets go to the keyring meanwhile.
        view->setShowStoreInfo(true);
        ASSERT_NE(view->storeInfoSheet(), nullptr);
        const auto& fields = view->storeInfoSheet()->fields();
        type(fields[3], QStringLiteral("cs_a_second"));
        fields[3]->commit();
        QTest::qWait(100);
        type(fields[5], QStringLiteral("wp a"));
        fields[5]->commit();
        QTest::qWait(100);
        type(fields[3], QStringLiteral("cs_a_last"));
        fields[3]->commit();
        type(fields[0], QStringLiteral("Shop A renamed"));
        fields[0]->commit();
        // The secrets typed go on as the sheet closes.
        view->setShowStoreInfo(false);
        QTest::qWait(300);

        EXPECT_EQ(calls->callsOnWindowThread(), 0) << "the window's thread called the keyring";
        // A wait on one call would hold the timer for the call's whole delay; a busy machine's own
        // pauses stay shorter than that.
        EXPECT_LT(ticker.longestGap(), std::chrono::milliseconds(calls->delay).count())
            << "the timer on the window's thread stalled for a keyring call";
        EXPECT_EQ(manager->wooList()[0].user.hidden, "cs_a_last");
        quit.start();
    }
    // The quit waited for the writes still under way, and no longer than it must.
    EXPECT_LT(quit.elapsed(), XQWooStoreManager::secretsWaitAtExit.count());
    EXPECT_EQ(calls->peek("a", Kind::ConsumerSecret), "cs_a_last");
    EXPECT_EQ(calls->peek("a", Kind::WordPressPassword), "wp a");
    EXPECT_EQ(calls->peek("b", Kind::ConsumerSecret), "cs_b");
}

// A keyring that stopped answering holds the quit no longer than the quit's one bound, however
// many writes wait for it and whoever waits for them (the manager's end, then the credential
// store's own end). The waits' own bounds add up to 20 s.
TEST_F(SlowKeyringTest, AKeyringThatStoppedAnsweringHoldsTheQuitNoLongerThanItsOneBound) {
    const QuitEnds ends{*calls};
    constexpr auto bound = 1000ms;

    auto app = std::make_unique<XQWooTestApp>(credentials);
    app->wooManager()->setWooList({shop("a", "Shop A", "cs_a"), shop("b", "Shop B", "cs_b")});
    ASSERT_TRUE(credentials->waitForWrites(10s));
    calls->hang();
    // Two writes wait: one new secret for each shop, the first one hanging in the keyring.
    app->wooManager()->updateStore(shop("a", "Shop A", "cs_a_new"));
    app->wooManager()->updateStore(shop("b", "Shop B", "cs_b_new"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->hanging() == 1; }, 20000));

    xq::QuitDeadline::begin(bound);
    QElapsedTimer quitting;
    quitting.start();
    testing::internal::CaptureStdout();
    app.reset();         // the extra data's store, then the manager, wait
    credentials.reset(); // the credential store waits at its end
    const qint64 took = quitting.elapsed();
    const std::string said = testing::internal::GetCapturedStdout();

    // Every wait went through the one deadline, and the hung keyring used it up.
    EXPECT_GE(xq::QuitDeadline::waits(), 2);
    EXPECT_EQ(xq::QuitDeadline::allowance(10s), 0ms);
    // One bound, with room for a machine whose every core is busy; far below what the waits'
    // own bounds would add up to.
    EXPECT_LT(took, 8000) << "the quit waited more than once";
    EXPECT_NE(said.find("did not take the last secrets in time"), std::string::npos) << said;
    EXPECT_EQ(calls->peek("b", Kind::ConsumerSecret), "cs_b");
}

// The application's credential store lives on with the record store's password provider until
// the process ends: the quit asks it before that for the writes left behind, which are told once.
TEST_F(SlowKeyringTest, AWriteLeftBehindIsToldOnceWhenTheQuitAsksBeforeTheStoreEnds) {
    const QuitEnds ends{*calls};
    const auto timesTold = [](const std::string& said) {
        int n = 0;
        for (size_t at = said.find("did not take the last secrets in time"); at != std::string::npos;
             at = said.find("did not take the last secrets in time", at + 1))
            ++n;
        return n;
    };

    auto app = std::make_unique<XQWooTestApp>(credentials);
    app->wooManager()->setWooList({shop("a", "Shop A", "cs_a")});
    ASSERT_TRUE(credentials->waitForWrites(10s));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(credentials->finishWrites());
    EXPECT_EQ(timesTold(testing::internal::GetCapturedStdout()), 0);

    calls->hang();
    app->wooManager()->updateStore(shop("a", "Shop A", "cs_a_new"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->hanging() == 1; }, 20000));
    xq::QuitDeadline::begin(200ms);
    testing::internal::CaptureStdout();
    app.reset();
    const bool finished = credentials->finishWrites();
    const std::string toldAtQuit = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    credentials.reset();
    const std::string toldAtEnd = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(finished);
    EXPECT_EQ(timesTold(toldAtQuit), 1) << toldAtQuit;
    EXPECT_EQ(timesTold(toldAtEnd), 0) << toldAtEnd;
}

TEST_F(SlowKeyringTest, WritesReachTheKeyringInTheirOrderAndAReadSeesTheLastOne) {
    auto store = std::static_pointer_cast<xq::XQQueuedCredentialStore>(credentials);
    calls->delay = 50ms;
    const auto key = [](const std::string& shopId, Kind kind) {
        return xq::XQCredentialStore::BoundKey{
            shopId, kind, {"https://" + shopId + ".example", "ck_" + shopId}};
    };
    store->writeBoundLater(key("a", Kind::ConsumerSecret), "1");
    store->writeBoundLater(key("a", Kind::WordPressPassword), "p");
    store->writeBoundLater(key("b", Kind::ConsumerSecret), "b1");
    store->writeBoundLater(key("a", Kind::ConsumerSecret), std::nullopt);
    store->writeBoundLater(key("a", Kind::ConsumerSecret), "3");
    // A direct read waits for the shop's writes.
    EXPECT_EQ(store->boundSecret(key("a", Kind::ConsumerSecret)), (xq::XQCredentialStore::Found{"3", false}));
    ASSERT_TRUE(store->waitForWrites(10s));
    EXPECT_EQ(calls->peek("a", Kind::WordPressPassword), "p");
    EXPECT_EQ(calls->peek("b", Kind::ConsumerSecret), "b1");
    // The first write may have started before the later ones came; what did run ran in order.
    const auto log = calls->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "a=3");
    const auto position = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    EXPECT_LT(position("a=p"), position("b=b1"));
}

TEST_F(SlowKeyringTest, OnlyChangedSecretsAreWrittenAndARemovedShopsLeave) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A", "cs_a"), shop("b", "Shop B", "cs_b")});
    ASSERT_TRUE(credentials->waitForWrites(10s));
    const size_t first = calls->log().size();
    EXPECT_EQ(first, 2u);
    manager->setCurrentStoreId("a");
    manager->setCurrentStoreId("b");
    XQWoo edited = manager->wooList()[1];
    edited.title = "Shop B renamed";
    manager->updateStore(edited);
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(calls->log().size(), first) << "nothing secret changed";

    manager->removeStores("a");
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_FALSE(calls->peek("a", Kind::ConsumerSecret));
    EXPECT_EQ(calls->peek("b", Kind::ConsumerSecret), "cs_b");
}

// A locked keyring whose unlock prompt is cancelled at start-up: that one prompt counts for the
// run, and nothing else is asked of the keyring. The secrets the list carries stay in it; a shop
// whose secret the keyring holds goes without it in this run and says so.
TEST_F(SlowKeyringTest, AKeyringWhoseUnlockIsRefusedIsAskedNothingMoreInTheRun) {
    auto refusing = std::make_shared<RefusingKeyring>();
    refusing->refuseUnlock = true;
    credentials = std::make_shared<xq::XQQueuedCredentialStore>(refusing, true);
    writeSavedList(savedFile(), {shop("a", "Shop A", ""), shop("b", "Shop B", "cs_b_inline")});

    auto manager = makeManager();
    ASSERT_TRUE(waitFor([&] { return !manager->secretsOnTheirWay(); }));
    manager->appendStore(shop("c", "Shop C", "cs_c"));
    ASSERT_TRUE(credentials->waitForWrites(10s));
    EXPECT_EQ(refusing->opens(), 1);
    EXPECT_EQ(refusing->calls(), 0);
    EXPECT_TRUE(manager->secretsForThisRunOnly());
    EXPECT_TRUE(manager->secretNotKept("a"));
    EXPECT_EQ(manager->wooList()[1].user.hidden, "cs_b_inline");
    EXPECT_NE(readFile(savedFile()).find("cs_b_inline"), std::string::npos);
    EXPECT_EQ(manager->shopsWithSecretsNotKept(), std::vector<std::string>{"c"});
}

} // namespace
