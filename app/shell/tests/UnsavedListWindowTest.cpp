// The window while the shop list cannot be saved: the disk refuses the write. The window tells
// it, and the quit asks before the window goes.
#include "MemoryCredentialStore.h"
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
#include <filesystem>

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

// Keeps the shop list from being written while it lives (or until release()): a folder stands
// where the file goes, as anything else than a regular file in its place is refused. The file that
// was there comes back at the release.
class ListWriteBlocker {
public:
    explicit ListWriteBlocker(std::filesystem::path file)
        : m_file(std::move(file)), m_aside(m_file.string() + ".aside") {
        std::filesystem::create_directories(m_file.parent_path());
        if (std::filesystem::exists(m_file))
            std::filesystem::rename(m_file, m_aside);
        std::filesystem::create_directory(m_file);
    }
    ~ListWriteBlocker() { release(); }
    void release() {
        if (m_released)
            return;
        m_released = true;
        std::filesystem::remove(m_file);
        if (std::filesystem::exists(m_aside))
            std::filesystem::rename(m_aside, m_file);
    }

private:
    std::filesystem::path m_file, m_aside;
    bool m_released = false;
};

const QString notSaved = QStringLiteral("The shop list could not be saved: ");

QAbstractButton* buttonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A save the disk refused is told under the shop list with the system's reason, and the line goes
// once the save is made (tried again without the person doing anything).
TEST_F(UnsavedListWindowTest, ASaveTheDiskRefusedIsToldUntilItGoesThrough) {
    auto& window = open({shop("a", "Shop A")});
    ListWriteBlocker blocker(savedFile());
    manager->appendStore(shop("b", "Shop B"));
    ASSERT_TRUE(waitFor([&] {
        const QString told = window.sidebar()->saveFailureText();
        return told.startsWith(notSaved) && told.size() > notSaved.size();
    })) << window.sidebar()->saveFailureText().toStdString();

    blocker.release();
    ASSERT_TRUE(waitFor([&] { return window.sidebar()->saveFailureText().isEmpty(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{"a", "b"}));
}

// The quit with a change of the list still unsaved: the window stays while the question is open;
// "Try Again" while the disk still refuses asks again, and the save going through then ends the
// run with the list on disk; "Try Again" once the disk takes it ends it with the list on disk;
// "Quit Without Saving" ends it at once without the change, and the end waits for nothing more;
// each answer quits once. "Cancel" (Escape) goes back to the window with the change, which
// reaches the disk once it takes it, and the run goes on.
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
        {"try again, then the disk takes it", Answer::tryAgain, false, {"a", "b"}},
        {"try again once the disk takes it", Answer::tryAgain, true, {"a", "b"}},
        {"cancel, then the disk takes it", Answer::cancel, false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        auto app = std::make_unique<XQWooTestApp>(credentials);
        app->wooManager()->setWooList({shop("a", "Shop A")});
        app->window()->show();
        drain();

        ListWriteBlocker holder(savedFile());
        app->wooManager()->appendStore(shop("b", "Shop B"));
        ASSERT_TRUE(app->wooManager()->savePending());

        EXPECT_FALSE(app->window()->close());
        QMessageBox* question = app->unsavedListQuestion();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(waitFor([&] { return question->isVisible(); }));
        EXPECT_TRUE(app->window()->isVisible());
        EXPECT_TRUE(question->text().startsWith(notSaved)) << question->text().toStdString();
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
            holder.release();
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
            holder.release();
        } else if (c.freeBeforeTrying) {
            // Freed while the window's loop does not turn: the answer makes the save.
            holder.release();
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
            holder.release();
            EXPECT_EQ(runEventLoop(), 0);
            EXPECT_FALSE(app->wooManager()->savePending());
            app.reset();
        }
        EXPECT_EQ(counter.quits, c.answer == Answer::cancel ? 0 : 1);
        EXPECT_EQ(savedIds(), c.saved);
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
