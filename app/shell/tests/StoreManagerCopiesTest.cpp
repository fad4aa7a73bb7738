// The shop list beside another copy of the program: a lock held by a second process, the saves
// made again once it is free, the newer of two changes, and the secrets of every shop that is
// kept. Against a fake keyring and against the real Secret Service of scripts/with-services.
#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "XQFileWriter.h"
#include "XQId.h"
#include "XQQueuedCredentialStore.h"
#include "XQQuit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

// Another copy of the program on the test's configuration, a process of its own
// (ShopListCopy.cpp), started with posix_spawn: QProcess starts its child in the parent's memory
// (a vfork), which ThreadSanitizer takes for a fork of the test itself. Everything here waits for
// what the copy says, never for a time.
class OtherCopy {
public:
    explicit OtherCopy(const std::vector<std::string>& arguments) {
        // A write to a copy that ended must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words{XQ_SHOPLIST_COPY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The environment as it is now: the test's configuration folder and session bus.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~OtherCopy() {
        // Its input ends: a held lock goes, and the copy ends.
        closeInput();
        if (!ended() && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Waits until the copy has said the line; false when it ended without saying it.
    bool said(const std::string& line) {
        while (m_out.find(line + "\n") == std::string::npos)
            if (!readMore())
                return false;
        return true;
    }
    // The held lock goes; true once the copy has said so.
    bool release() {
        const std::string line = "release\n";
        if (m_input < 0 || ::write(m_input, line.data(), line.size()) != ssize_t(line.size()))
            return false;
        return said("released");
    }
    bool running() {
        if (m_pid <= 0 || m_status >= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_status = status;
        return false;
    }
    // Waits for its end (its output ends first); true when it ended well.
    bool ended() {
        if (m_pid <= 0)
            return false;
        if (m_status < 0) {
            while (readMore()) {
            }
            int status = 0;
            if (::waitpid(m_pid, &status, 0) != m_pid)
                return false;
            m_status = status;
        }
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }
    const std::string& output() const { return m_out; }

private:
    // Reads what the copy said next, a minute at most; false at its end.
    bool readMore() {
        if (m_output < 0)
            return false;
        pollfd ready{m_output, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_out.append(buffer, size_t(n));
        return true;
    }
    void closeInput() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_status = -1;
    std::string m_out;
};

// At a test's end, however it ends: the quit's bound is gone and writes are the system's again.
struct QuitEnds {
    ~QuitEnds() {
        xq::setFileWriteFaultsForTesting({});
        xq::QuitDeadline::end();
    }
};

enum class Keeper { fake, keyring };

class ShopListCopiesTest : public ManagerFixture, public ::testing::WithParamInterface<Keeper> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        if (GetParam() == Keeper::keyring) {
            if (qEnvironmentVariableIsEmpty("XQ_TEST_KEYRING"))
                GTEST_SKIP() << "no private keyring (run under scripts/with-services)";
            credentials = std::make_shared<xq::SecretServiceCredentialStore>(
                xq::SecretServiceCredentialStore::collectionFromEnvironment());
        }
        // Fresh ids: the keyring outlives a single test.
        suffix = xq::XQId::newId();
    }

    void TearDown() override {
        if (credentials) {
            credentials->waitForWrites(30s);
            for (const auto& id : {idA(), idB(), idC()})
                for (auto kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
                    credentials->removeSecret(id, kind);
        }
        ManagerFixture::TearDown();
    }

    std::string idA() const { return "a-" + suffix; }
    std::string idB() const { return "b-" + suffix; }
    std::string idC() const { return "c-" + suffix; }
    std::string secretOf(const std::string& id) const { return "cs_" + id; }

    // What the credential store keeps for the shop once the writes handed to it have arrived; for
    // the real keyring, asked anew of the Secret Service.
    std::optional<std::string> kept(const std::string& id) {
        EXPECT_TRUE(credentials->waitForWrites(30s));
        if (GetParam() == Keeper::keyring)
            return xq::SecretServiceCredentialStore(
                       xq::SecretServiceCredentialStore::collectionFromEnvironment())
                .secret(id, Kind::ConsumerSecret);
        return credentials->secret(id, Kind::ConsumerSecret);
    }

    std::vector<std::string> savedIds() const {
        std::vector<std::string> ids;
        const auto saved = nlohmann::json::parse(readFile(savedFile()));
        for (const auto& record : saved["wooList"])
            ids.push_back(record["id"].get<std::string>());
        return ids;
    }
    std::string savedTitle(const std::string& id) const {
        const auto saved = nlohmann::json::parse(readFile(savedFile()));
        for (const auto& record : saved["wooList"])
            if (record["id"] == id)
                return record["title"].get<std::string>();
        return {};
    }
    static std::string titleIn(const XQWooStoreManager& manager, const std::string& id) {
        for (const auto& woo : manager.wooList())
            if (woo.id == id)
                return woo.title;
        return {};
    }

    std::string suffix;
};

// Another copy holds the list's lock for as long as the test wants. Adding a shop meanwhile
// returns at once and the window's loop goes on turning; the new secret is in the keyring at
// once; nothing is told, and the save is made once the lock is free.
TEST_P(ShopListCopiesTest, ALockHeldByAnotherCopyLeavesTheWindowTurningAndTheSaveIsMadeOnceItIsFree) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    const std::string before = readFile(savedFile());

    OtherCopy holder({"hold-lock"});
    ASSERT_TRUE(holder.said("locked")) << holder.output();
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
    QElapsedTimer adding;
    adding.start();
    manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
    // The add returned while the other copy still holds the lock: it waited for nothing (a wait
    // for the lock took two seconds), with room for a machine whose every core is busy.
    EXPECT_LT(adding.elapsed(), 1000);
    EXPECT_TRUE(holder.running());
    EXPECT_TRUE(manager->savePending());
    EXPECT_EQ(manager->saveFailure(), std::nullopt);
    EXPECT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(readFile(savedFile()), before);
    // The secret did not wait for the list.
    EXPECT_EQ(kept(idB()), secretOf(idB()));

    // The window's loop turns: a queued step runs and the save is tried again, and again, while
    // the lock is held.
    bool turned = false;
    QTimer::singleShot(0, manager.get(), [&] { turned = true; });
    ASSERT_TRUE(waitFor([&] { return turned && saves.count() >= 3; }));
    EXPECT_TRUE(manager->savePending());
    EXPECT_EQ(readFile(savedFile()), before);

    ASSERT_TRUE(holder.release()) << holder.output();
    ASSERT_TRUE(waitFor([&] { return !manager->savePending(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(manager->saveFailure(), std::nullopt);
    EXPECT_TRUE(filesContaining(configHome(), secretOf(idB())).empty());

    manager.reset();
    auto again = makeManager();
    ASSERT_EQ(again->wooList().size(), 2u);
    EXPECT_EQ(again->wooList()[1].user.hidden, secretOf(idB()));
}

// A save that cannot be made by the end: the lock held past the quit's bound, or a disk that
// refuses every write. The secrets are in the keyring all the same, the end waits no longer than
// the bound, and the one line says what was not saved.
TEST_P(ShopListCopiesTest, TheSecretsReachTheKeyringWhenTheListCannotBeSavedAndTheEndSaysSo) {
    struct Case {
        const char* name;
        bool lockHeld; // else the disk refuses every write
        const char* told;
    };
    const Case cases[] = {
        {"the lock is held past the end", true, "another copy of XQWooTest was saving it."},
        {"every write fails", false, "No space left on device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuitEnds ends;
        std::filesystem::remove_all(savedFile().parent_path());
        auto manager = makeManager();
        manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));

        std::optional<OtherCopy> holder;
        if (c.lockHeld) {
            holder.emplace(std::vector<std::string>{"hold-lock"});
            ASSERT_TRUE(holder->said("locked")) << holder->output();
        } else {
            xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                                  errno = ENOSPC;
                                                  return -1;
                                              },
                                              {}});
        }
        manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
        EXPECT_TRUE(manager->savePending());
        EXPECT_EQ(kept(idB()), secretOf(idB()));

        xq::QuitDeadline::begin(300ms);
        QElapsedTimer quitting;
        quitting.start();
        testing::internal::CaptureStdout();
        manager.reset();
        const std::string said = testing::internal::GetCapturedStdout();
        // One bound, with room for a machine whose every core is busy; the held lock used it up.
        EXPECT_LT(quitting.elapsed(), 5000);
        if (c.lockHeld) {
            EXPECT_EQ(xq::QuitDeadline::allowance(10s), 0ms);
        }
        EXPECT_NE(said.find(std::string("The shop list could not be saved before the end: ") + c.told),
                  std::string::npos)
            << said;
        if (holder) {
            EXPECT_TRUE(holder->release()) << holder->output();
        }
        xq::setFileWriteFaultsForTesting({});
        EXPECT_EQ(savedIds(), std::vector<std::string>{idA()});
        EXPECT_EQ(kept(idB()), secretOf(idB()));
    }
}

// A save held back is made at the next change, with the list as it then stands, and at the end
// (no quit: the end waits for the lock within its own bound).
TEST_P(ShopListCopiesTest, AHeldBackSaveIsMadeAtTheNextChangeAndAtTheEnd) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        manager->appendStore(shop(idB(), "first title", secretOf(idB())));
        manager->updateStore(shop(idB(), "second title", secretOf(idB())));
        EXPECT_TRUE(manager->savePending());
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    // No turn of the loop since: the next change makes the save, the newest list.
    manager->setCurrentStoreId(std::nullopt);
    EXPECT_FALSE(manager->savePending());
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(savedTitle(idB()), "second title");

    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        manager->appendStore(shop(idC(), "Shop C", secretOf(idC())));
        EXPECT_TRUE(manager->savePending());
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    testing::internal::CaptureStdout();
    manager.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB(), idC()}));
    EXPECT_EQ(kept(idC()), secretOf(idC()));
}

// Copy A removes a shop, whose secrets leave the keyring; copy B renames the shop afterwards and
// keeps it: B writes the secrets back, so the shop is never kept without them. In the keyring's
// case copy A is a process of its own.
TEST_P(ShopListCopiesTest, AShopKeptOverAnotherCopysRemovalKeepsItsSecrets) {
    auto copyB = makeManager();
    copyB->setWooList({shop(idA(), "Shop A", secretOf(idA())), shop(idB(), "Shop B", secretOf(idB()))});
    ASSERT_TRUE(credentials->waitForWrites(30s));

    if (GetParam() == Keeper::keyring) {
        OtherCopy copyA({"remove", idA()});
        ASSERT_TRUE(copyA.said("removed")) << copyA.output();
        ASSERT_TRUE(copyA.ended()) << copyA.output();
    } else {
        auto copyA = makeManager();
        copyA->removeStores(idA());
    }
    ASSERT_EQ(savedIds(), std::vector<std::string>{idB()});
    EXPECT_EQ(kept(idA()), std::nullopt) << "copy A's removal took the secret out";

    copyB->updateStore(shop(idA(), "Shop A renamed", secretOf(idA())));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(savedTitle(idA()), "Shop A renamed");
    EXPECT_EQ(kept(idA()), secretOf(idA()));

    copyB.reset();
    auto next = makeManager();
    ASSERT_EQ(next->wooList().size(), 2u);
    EXPECT_EQ(next->wooList()[0].title, "Shop A renamed");
    EXPECT_EQ(next->wooList()[0].user.hidden, secretOf(idA()));
}

// Of two copies' changes of one shop, the newer one stays, whichever copy saves last: a change
// held back by the lock does not overwrite the other copy's later one, and is not overwritten by
// the other copy's earlier one.
TEST_P(ShopListCopiesTest, TheNewerChangeOfAShopWinsWhicheverCopySavesLast) {
    auto first = makeManager();
    first->setWooList({shop(idA(), "Shop A", secretOf(idA())), shop(idB(), "Shop B", secretOf(idB())),
                       shop(idC(), "Shop C", secretOf(idC()))});
    auto second = makeManager();

    // First's edit is held back; second's later edit of the same shop is saved before it.
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idA(), "first's older title", secretOf(idA())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    second->updateStore(shop(idA(), "second's newer title", secretOf(idA())));
    ASSERT_FALSE(second->savePending());
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedTitle(idA()), "second's newer title");
    EXPECT_EQ(titleIn(*first, idA()), "second's newer title");

    // Second's edit is saved; first's later edit of the same shop is held back, then saved.
    second->updateStore(shop(idB(), "second's older title", secretOf(idB())));
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idB(), "first's newer title", secretOf(idB())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedTitle(idB()), "first's newer title");
    second->setCurrentStoreId(std::nullopt);
    EXPECT_EQ(titleIn(*second, idB()), "first's newer title");

    // First's edit is held back; second then removes the shop: the removal, the newer change,
    // stands, and the shop's secrets go.
    {
        OtherCopy holder({"hold-lock"});
        ASSERT_TRUE(holder.said("locked")) << holder.output();
        first->updateStore(shop(idC(), "first's older title", secretOf(idC())));
        ASSERT_TRUE(holder.release()) << holder.output();
    }
    second->removeStores(idC());
    ASSERT_TRUE(waitFor([&] { return !first->savePending(); }));
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB()}));
    EXPECT_EQ(titleIn(*first, idC()), "");
    EXPECT_EQ(kept(idC()), std::nullopt);
    EXPECT_EQ(kept(idA()), secretOf(idA()));
}

INSTANTIATE_TEST_SUITE_P(Keepers, ShopListCopiesTest, ::testing::Values(Keeper::fake, Keeper::keyring),
                         [](const auto& info) {
                             return info.param == Keeper::fake ? "FakeKeyring" : "GnomeKeyring";
                         });

class ShopListLateRemovalTest : public ManagerFixture {};

// Copy A's removal of a shop's secrets is still on its way to a slow keyring when copy B keeps
// the shop and writes them back: whichever reaches the keyring last, the secrets stay, because
// the removal is made only while no written list holds the shop.
TEST_F(ShopListLateRemovalTest, AnotherCopysLateRemovalLeavesTheSecretsOfAShopKeptMeanwhile) {
    auto keyring = std::make_shared<SlowKeyring>();
    struct Released {
        SlowKeyring& keyring;
        ~Released() { keyring.release(); }
    } released{*keyring};
    auto seenByA = std::make_shared<xq::XQQueuedCredentialStore>(keyring, true);
    auto seenByB = std::make_shared<xq::XQQueuedCredentialStore>(keyring, true);
    auto copyA = std::make_unique<XQWooStoreManager>(seenByA, factory);
    copyA->setWooList({shop("s", "Shop S", "cs_s"), shop("t", "Shop T", "cs_t")});
    ASSERT_TRUE(seenByA->waitForWrites(30s));
    auto copyB = std::make_unique<XQWooStoreManager>(seenByB, factory);
    ASSERT_EQ(copyB->wooList().size(), 2u);

    keyring->hang();
    // A write of copy A hangs in the keyring; its removal of S's secrets waits behind it.
    copyA->updateStore(shop("t", "Shop T", "cs_t_new"));
    ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
    copyA->removeStores("s");
    // Copy B renames S after the removal was saved: it keeps S and writes its secret back.
    copyB->updateStore(shop("s", "Shop S renamed", "cs_s"));
    ASSERT_EQ(copyB->wooList().size(), 2u);
    keyring->release();
    ASSERT_TRUE(seenByA->waitForWrites(30s));
    ASSERT_TRUE(seenByB->waitForWrites(30s));

    EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), "cs_s");
    EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), "cs_t_new");
    copyA.reset();
    copyB.reset();
}

} // namespace
