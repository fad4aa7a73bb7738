// The window while the shop list cannot be saved: another copy of the program (a process of its
// own) holds the list's lock. The window tells it, and the quit asks before the window goes.
#include "MemoryCredentialStore.h"
#include "OtherCopy.h"
#include "ShellTestSupport.h"
#include "WindowTestSupport.h"
#include "XQUICapsuleButton.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooTestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

class UnsavedListWindowTest : public WindowFixture {
protected:
    std::vector<std::string> savedIds() const { return savedShopIds(savedFile()); }
};

// Runs the application's event loop until something ends it; 7 when nothing did within a minute.
int runEventLoop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    return QApplication::exec();
}

// Counts the application's quits (each QCoreApplication::quit() in the event loop sends one).
class QuitCounter : public QObject {
public:
    QuitCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int quits = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            ++quits;
        return QObject::eventFilter(watched, event);
    }
};

QAbstractButton* buttonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A save held back by the other copy's lock is told under the shop list, naming the other copy,
// and the line goes once the save is made.
TEST_F(UnsavedListWindowTest, ASaveHeldBackByAnotherCopyIsToldUntilItGoesThrough) {
    auto& window = open({shop("a", "Shop A")});
    OtherCopy holder({"hold-lock"});
    ASSERT_TRUE(holder.said("locked")) << holder.output();
    manager->appendStore(shop("b", "Shop B"));
    const QString told =
        QStringLiteral(
            "The shop list could not be saved: another copy of XQWooTest (process %1) is saving it.")
            .arg(holder.pid());
    ASSERT_TRUE(waitFor([&] { return window.sidebar()->saveFailureText() == told; }))
        << window.sidebar()->saveFailureText().toStdString();

    ASSERT_TRUE(holder.release()) << holder.output();
    ASSERT_TRUE(waitFor([&] { return window.sidebar()->saveFailureText().isEmpty(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{"a", "b"}));
}

// The quit with a change of the list still unsaved: the window stays while the question is open;
// "Try Again" while the lock is still held asks again, and the save going through then ends the
// run with the list on disk; "Try Again" once the lock is free ends it with the list on disk;
// "Quit Without Saving" ends it at once without the change, and the end waits for nothing more;
// each answer quits once. "Cancel" (Escape) goes back to the window with the change, which
// reaches the disk once the lock is free, and the run goes on.
TEST_F(UnsavedListWindowTest, TheQuitAsksAboutAnUnsavedListAndTheWindowStaysWhileItAsks) {
    enum class Answer { quitWithoutSaving, tryAgain, cancel };
    struct Case {
        const char* name;
        Answer answer;
        bool freeBeforeTrying;
        std::vector<std::string> saved;
    };
    const Case cases[] = {
        {"quit without saving", Answer::quitWithoutSaving, false, {"a"}},
        {"try again, then the lock is free", Answer::tryAgain, false, {"a", "b"}},
        {"try again once the lock is free", Answer::tryAgain, true, {"a", "b"}},
        {"cancel, then the lock is free", Answer::cancel, false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        auto app = std::make_unique<XQWooTestApp>(credentials);
        app->wooManager()->setWooList({shop("a", "Shop A")});
        app->window()->show();
        drain();

        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        app->wooManager()->appendStore(shop("b", "Shop B"));
        ASSERT_TRUE(app->wooManager()->savePending());

        EXPECT_FALSE(app->window()->close());
        QMessageBox* question = app->unsavedListQuestion();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(waitFor([&] { return question->isVisible(); }));
        EXPECT_TRUE(app->window()->isVisible());
        EXPECT_EQ(
            question->text(),
            QStringLiteral("The shop list could not be saved: another copy of XQWooTest (process %1) is "
                           "saving it.")
                .arg(holder.pid()));
        // The quit key while the question is open asks nothing more.
        app->requestQuit();
        EXPECT_EQ(app->unsavedListQuestion(), question);

        const QuitCounter counter;
        if (c.answer == Answer::cancel) {
            // Escape: back to the window, the change kept and still tried again.
            ASSERT_NE(buttonOf(question, QStringLiteral("Cancel")), nullptr);
            QTest::keyClick(question, Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] { return app->unsavedListQuestion() == nullptr; }));
            EXPECT_TRUE(app->window()->isVisible());
            EXPECT_TRUE(app->wooManager()->savePending());
            ASSERT_TRUE(holder.release()) << holder.output();
            ASSERT_TRUE(waitFor([&] { return !app->wooManager()->savePending(); }));
            drain();
            // The save that went through answered no question: the run goes on.
            EXPECT_TRUE(app->window()->isVisible());
            EXPECT_EQ(app->wooManager()->wooList().size(), 2u);
            app.reset();
        } else if (c.answer == Answer::quitWithoutSaving) {
            QAbstractButton* without = buttonOf(question, QStringLiteral("Quit Without Saving"));
            ASSERT_NE(without, nullptr);
            QTimer::singleShot(0, without, [without] { without->click(); });
            EXPECT_EQ(runEventLoop(), 0);
            EXPECT_FALSE(app->wooManager()->savePending());
            testing::internal::CaptureStdout();
            app.reset();
            const std::string said = testing::internal::GetCapturedStdout();
            // Given up, the change is not waited for at the end nor told again there.
            EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
            EXPECT_TRUE(holder.running());
            ASSERT_TRUE(holder.release()) << holder.output();
        } else if (c.freeBeforeTrying) {
            // Freed while the window's loop does not turn: the answer makes the save.
            ASSERT_TRUE(holder.release()) << holder.output();
            QAbstractButton* again = buttonOf(question, QStringLiteral("Try Again"));
            ASSERT_NE(again, nullptr);
            QTimer::singleShot(0, again, [again] { again->click(); });
            EXPECT_EQ(runEventLoop(), 0);
            EXPECT_FALSE(app->wooManager()->savePending());
            app.reset();
        } else {
            QAbstractButton* again = buttonOf(question, QStringLiteral("Try Again"));
            ASSERT_NE(again, nullptr);
            again->click();
            // Still held: asked again, and the window stays.
            ASSERT_TRUE(waitFor([&] {
                return app->unsavedListQuestion() && app->unsavedListQuestion() != question &&
                       app->unsavedListQuestion()->isVisible();
            }));
            EXPECT_TRUE(app->window()->isVisible());
            ASSERT_TRUE(holder.release()) << holder.output();
            EXPECT_EQ(runEventLoop(), 0);
            EXPECT_FALSE(app->wooManager()->savePending());
            app.reset();
        }
        EXPECT_EQ(counter.quits, c.answer == Answer::cancel ? 0 : 1);
        EXPECT_EQ(savedIds(), c.saved);
        drain();
    }
}

// Another copy added a shop under the id this window gives to the shop it adds ("New Store"),
// before the add or while the add's save was held back by a lock: the added shop takes the next
// free id, and the selection and the open sheet follow it; what is typed in the sheet goes to it,
// never to the other copy's shop.
TEST_F(UnsavedListWindowTest, AnAddedShopWhoseIdAnotherCopyTookIsFollowedUnderItsNewId) {
    for (const bool heldBack : {false, true}) {
        SCOPED_TRACE(heldBack ? "held back by a lock" : "saved at once");
        std::filesystem::remove_all(savedFile().parent_path());
        open({shop("a", "Shop A")});
        const auto otherAdds = [&] {
            auto other = makeManager();
            EXPECT_EQ(other->appendStore(XQWoo("New Store", "Their shop", "http://127.0.0.1:3", "ck_theirs",
                                               "cs_theirs", std::nullopt, std::nullopt)),
                      "New Store");
            EXPECT_FALSE(other->savePending());
        };
        if (heldBack) {
            OtherCopy holder({"hold-lock"});
            ASSERT_TRUE(holder.said("locked")) << holder.output();
            view->sidebar()->addStore();
            ASSERT_TRUE(manager->savePending());
            ASSERT_NE(view->storeInfoSheet(), nullptr);
            EXPECT_EQ(view->storeInfoSheet()->id(), "New Store");
            ASSERT_TRUE(holder.release()) << holder.output();
            otherAdds();
            ASSERT_TRUE(waitFor([&] { return !manager->savePending(); }));
        } else {
            otherAdds();
            view->sidebar()->addStore();
        }
        drain();
        EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("New Store 2"));
        ASSERT_NE(view->storeInfoSheet(), nullptr);
        EXPECT_EQ(view->storeInfoSheet()->id(), "New Store 2");
        XQUITextField* title = view->storeInfoSheet()->fields()[0];
        type(title, QStringLiteral("My shop"));
        title->commit();
        view->storeInfoSheet()->doneButton()->click();
        drain();
        EXPECT_EQ(savedShopIds(savedFile()), (std::vector<std::string>{"a", "New Store 2", "New Store"}));
        EXPECT_EQ(savedShopTitle(savedFile(), "New Store 2"), "My shop");
        EXPECT_EQ(savedShopTitle(savedFile(), "New Store"), "Their shop");
        EXPECT_EQ(manager->wooStoreList().count("New Store"), 0u);
        view.reset();
        manager.reset();
        drain();
    }
}

// Where the keys are typed, the sheet says when no keyring keeps them past the quit.
TEST_F(UnsavedListWindowTest, TheSheetSaysWhenTheKeysAreKeptForThisRunOnly) {
    struct Case {
        const char* name;
        std::shared_ptr<xq::XQCredentialStore> store;
        bool told;
    };
    const Case cases[] = {
        {"no keyring", std::make_shared<xq::MemoryCredentialStore>(), true},
        {"a keyring", fakeKeyring(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        credentials = c.store;
        auto& window = open({shop("a", "Shop A")});
        manager->setCurrentStoreId("a");
        window.setShowStoreInfo(true);
        ASSERT_NE(window.storeInfoSheet(), nullptr);
        QLabel* notice = window.storeInfoSheet()->keysNotice();
        if (c.told) {
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(waitFor([&] { return notice->isVisible(); }));
            EXPECT_EQ(notice->text(),
                      QStringLiteral("No keyring answered: the secret and the password typed here "
                                     "are kept until XQWooTest quits, not after."));
        } else {
            ASSERT_NE(notice, nullptr);
            EXPECT_FALSE(notice->isVisible());
        }
        window.setShowStoreInfo(false);
        view.reset();
        manager.reset();
        drain();
    }
}

} // namespace

namespace {

// Selects the shop, opens its settings and types the secret into its field, committed as on leaving
// it; the sheet, or nothing when it did not open.
XQWooStoreInfoView* typeSecretInSheet(XQWooStoreManagerView& window, XQWooStoreManager& manager,
                                      const std::string& id, const QString& secret) {
    manager.setCurrentStoreId(id);
    window.sidebar()->openSelectedStoreSettings();
    XQWooStoreInfoView* sheet = window.storeInfoSheet();
    if (!sheet)
        return nullptr;
    type(sheet->fields()[3], secret);
    sheet->fields()[3]->commit();
    return sheet;
}

// This copy changed a shop's title and another copy, not having read it, saved its own title of
// the shop later: the other copy's title stays, and once this copy takes the list in, the line
// under the shop list says so; it goes when the person opens the shop's settings.
TEST_F(UnsavedListWindowTest, AChangeAnotherCopyOverruledLaterIsToldUnderTheShopList) {
    const XQWoo shop("s", "Shop S", "", "", "", std::nullopt, std::nullopt);
    auto& window = open({shop});
    OtherCopy copy({"person"});
    ASSERT_TRUE(copy.said("ready")) << copy.output();
    const auto step = [&](const std::string& line, const std::string& answer) {
        ASSERT_TRUE(copy.ask(line, answer)) << copy.output();
    };
    step("open s", "opened");

    XQWoo renamed = shop;
    renamed.title = "Title here";
    manager->updateStore(renamed);
    step("title Title there", "titled");
    step("done", "done");
    EXPECT_TRUE(window.sidebar()->mergeNoticeText().isEmpty());

    // This copy's next save takes the other copy's list in.
    manager->setCurrentStoreId("s");
    const QString told = QStringLiteral("Another copy of XQWooTest changed the title of “Title there” after "
                                        "this one did: its change was kept.");
    ASSERT_TRUE(waitFor([&] { return window.sidebar()->mergeNoticeText() == told; }))
        << window.sidebar()->mergeNoticeText().toStdString();
    EXPECT_EQ(manager->wooList().front().title, "Title there");
    EXPECT_EQ(savedShopTitle(savedFile(), "s"), "Title there");

    window.sidebar()->openSelectedStoreSettings();
    auto* sheet = window.findChild<XQWooStoreInfoView*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(window.sidebar()->mergeNoticeText().isEmpty());
    sheet->accept();
    drain();
    step("quit", "ended");
    EXPECT_TRUE(copy.ended()) << copy.output();
}

// A secret is typed in the shop's open sheet while another copy points the shop at another address
// and key: once this copy's next save takes that in, the typed secret, typed for the address and
// key the sheet showed, is dropped, and Done binds nothing of it to the other copy's address; the
// line under the shop list says so.
TEST_F(UnsavedListWindowTest, ASecretTypedForAnAddressAnotherCopyReplacedGoesNowhere) {
    const std::string oldAt = "http://127.0.0.1:2", newAt = "http://127.0.0.1:4";
    auto& window = open({XQWoo("s", "Shop S", oldAt, "ck_2", "cs_2", std::nullopt, std::nullopt)});
    OtherCopy copy({"person"});
    ASSERT_TRUE(copy.said("ready")) << copy.output();
    const auto step = [&](const std::string& line, const std::string& answer) {
        ASSERT_TRUE(copy.ask(line, answer)) << copy.output();
    };
    step("edit s", "editing");

    XQWooStoreInfoView* sheet = typeSecretInSheet(window, *manager, "s", QStringLiteral("cs_typed"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->holdsTypedSecrets());

    step("type " + newAt + " ck_4 -", "typed");
    EXPECT_FALSE(sheet->changedNotice()->isVisible());
    // The title typed next is saved, and the save takes the other copy's address and key in: the
    // sheet shows them, and says so above its fields.
    type(sheet->fields()[0], QStringLiteral("Shop S here"));
    sheet->fields()[0]->commit();
    EXPECT_FALSE(sheet->holdsTypedSecrets());
    ASSERT_TRUE(waitFor([&] { return sheet->changedNotice()->isVisible(); }));
    EXPECT_EQ(
        sheet->changedNotice()->text(),
        QStringLiteral("Another copy of XQWooTest changed the server URL and consumer key of “Shop S here” "
                       "while its settings were open here: the fields show its change. A secret typed "
                       "here now is for its server URL and consumer key."));
    EXPECT_EQ(sheet->fields()[1]->lineEdit()->text(), QString::fromStdString(newAt));
    EXPECT_EQ(sheet->fields()[2]->lineEdit()->text(), QStringLiteral("ck_4"));
    sheet->accept();
    drain();

    const XQWoo& record = manager->wooList().front();
    EXPECT_EQ(record.serverUrl, newAt);
    EXPECT_EQ(record.user.user, "ck_4");
    EXPECT_EQ(record.title, "Shop S here");
    EXPECT_EQ(record.user.hidden, "");
    ASSERT_TRUE(credentials->waitForWrites(30s));
    EXPECT_FALSE(
        credentials->boundSecret({"s", xq::XQCredentialStore::Kind::ConsumerSecret, {newAt, "ck_4"}}));
    EXPECT_EQ(readFile(savedFile()).find("cs_typed"), std::string::npos);
    EXPECT_EQ(
        window.sidebar()->mergeNoticeText(),
        QStringLiteral("Another copy of XQWooTest changed the server URL or the consumer key of “Shop S "
                       "here”: the secret typed for the ones before was not kept. Type it again."));
    step("quit", "ended");
    EXPECT_TRUE(copy.ended()) << copy.output();
}

// A secret typed in the shop's sheet while another copy renames the shop is kept at Done: the save
// that takes the other copy's title in keeps the secret typed for the address and key the shop
// still has, which then goes to the keyring bound to them; nothing is said.
TEST_F(UnsavedListWindowTest, ASecretTypedWhileAnotherCopyRenamesTheShopIsKeptAtDone) {
    const std::string at = "http://127.0.0.1:2";
    auto& window = open({XQWoo("s", "Shop S", at, "ck_2", "cs_wrong", std::nullopt, std::nullopt)});
    ASSERT_TRUE(credentials->waitForWrites(30s));
    OtherCopy copy({"person"});
    ASSERT_TRUE(copy.said("ready")) << copy.output();
    const auto step = [&](const std::string& line, const std::string& answer) {
        ASSERT_TRUE(copy.ask(line, answer)) << copy.output();
    };
    XQWooStoreInfoView* sheet = typeSecretInSheet(window, *manager, "s", QStringLiteral("cs_typed"));
    ASSERT_NE(sheet, nullptr);

    step("open s", "opened");
    step("title Shop S there", "titled");
    step("done", "done");
    sheet->doneButton()->click();
    drain();

    const XQWoo& record = manager->wooList().front();
    EXPECT_EQ(record.title, "Shop S there");
    EXPECT_EQ(record.user.hidden, "cs_typed");
    ASSERT_TRUE(credentials->waitForWrites(30s));
    const auto kept =
        credentials->boundSecret({"s", xq::XQCredentialStore::Kind::ConsumerSecret, {at, "ck_2"}});
    EXPECT_EQ(kept ? std::optional(kept->value) : std::nullopt, "cs_typed");
    EXPECT_TRUE(window.sidebar()->mergeNoticeText().isEmpty())
        << window.sidebar()->mergeNoticeText().toStdString();
    step("quit", "ended");
    EXPECT_TRUE(copy.ended()) << copy.output();
}

} // namespace
