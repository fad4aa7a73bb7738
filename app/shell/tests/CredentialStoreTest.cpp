#include "KeyringUnlock.h"
#include "MemoryCredentialStore.h"
#include "ScriptedKeyring.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQCredentialStoreNotifier.h"
#include "XQQueuedCredentialStore.h"
#include "XQSecretTable.h"
#include "XQShopSecrets.h"

#include <QUuid>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using xq::XQCredentialStore;
using Kind = XQCredentialStore::Kind;
using namespace std::chrono_literals;

// Sets (or unsets, for nullptr) one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

using Found = XQCredentialStore::Found;
using BoundKey = XQCredentialStore::BoundKey;
using Values = std::vector<std::optional<Found>>;

// A shop's key, under its id.
BoundKey keyOf(const std::string& shopId, Kind kind = Kind::ConsumerSecret) {
    return {shopId, kind, {"https://" + shopId + ".example", "ck_" + shopId}};
}

std::string uniqueShopId() {
    return "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// What the Secret Service itself answers, asked through libsecret's command-line tool rather
// than through the code under test.
std::optional<std::string> secretToolLookup(const std::string& shopId, const char* kind) {
    const std::string command = "secret-tool lookup shop-id '" + shopId + "' kind " + kind + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    std::array<char, 256> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    if (pclose(pipe) != 0)
        return std::nullopt;
    return output;
}

TEST(MemoryCredentialStore, KeepsOneSecretPerShopAndKind) {
    xq::MemoryCredentialStore store;
    EXPECT_FALSE(store.persistent());
    EXPECT_FALSE(store.secret("a", Kind::ConsumerSecret));
    EXPECT_TRUE(store.setSecret("a", Kind::ConsumerSecret, "one"));
    EXPECT_TRUE(store.setSecret("a", Kind::ConsumerSecret, "two"));
    EXPECT_TRUE(store.setSecret("b", Kind::ConsumerSecret, "other shop"));
    EXPECT_EQ(store.secret("a", Kind::ConsumerSecret), "two");
    EXPECT_FALSE(store.secret("a", Kind::WordPressPassword));
    EXPECT_TRUE(store.removeSecret("a", Kind::ConsumerSecret));
    EXPECT_TRUE(store.removeSecret("a", Kind::ConsumerSecret));
    EXPECT_FALSE(store.secret("a", Kind::ConsumerSecret));
    EXPECT_EQ(store.secret("b", Kind::ConsumerSecret), "other shop");
}

TEST(CredentialStoreChoice, WithoutASessionBusSecretsAreKeptForTheRunOnly) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    testing::internal::CaptureStdout();
    const auto store = xq::makeCredentialStore(2s);
    const std::string said = testing::internal::GetCapturedStdout();

    ASSERT_NE(dynamic_cast<xq::MemoryCredentialStore*>(store.get()), nullptr);
    EXPECT_EQ(said, "No Secret Service answered: shop credentials are kept for this run only\n");
}

// In a child process, so that no bus connection another test made is reused.
// The probe is made on the pool, so the choice returns at once; once the probe has failed, the
// secrets are kept for the run only and nothing more is asked of the bus.
TEST(CredentialStoreChoice, ABusThatCannotBeReachedKeepsTheSecretsForTheRunOnly) {
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/xq-test-bus", 1);
            const auto store = xq::makeCredentialStore(10s);
            const bool probed = store->waitForWrites(60s);
            const bool kept = store->setBoundSecret(keyOf("a"), "for the run");
            const bool forTheRun = probed && !store->persistent() && !kept &&
                                   store->boundSecret(keyOf("a")) == (Found{"for the run", false});
            std::exit(forTheRun ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CredentialStoreChoice, AProbeThatHangsIsGivenUp) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    bool cancelled = false;
    const bool answered = xq::detail::probeWithin(
        [released] {
            released.wait();
            return true;
        },
        [&] { cancelled = true; }, 20ms);
    release->set_value();

    EXPECT_FALSE(answered);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(xq::detail::probeWithin([] { return true; }, {}, 60s));
    EXPECT_FALSE(xq::detail::probeWithin([] { return false; }, {}, 60s));
}

// A keyring behind calls that the test steers: its openings answer as told (one that is not opened
// first, then opens), its stores may be refused, and a store of the shop "hold" waits until the
// test lets it go, so that what is handed over meanwhile waits in the queue.
class SteeredKeyring final : public ScriptedKeyring {
public:
    // The next opening waits as a store of "hold" does, until the test lets it go.
    void holdNextOpening() {
        std::lock_guard lock(m_mutex);
        m_holdOpening = true;
    }
    void waitUntilHolding() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    void letGo() {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

protected:
    void beforeStore(std::unique_lock<std::mutex>& lock, const std::string& shopId) override {
        if (shopId != "hold")
            return;
        hold(lock);
    }
    void beforeOpening(std::unique_lock<std::mutex>& lock) override {
        if (std::exchange(m_holdOpening, false))
            hold(lock);
    }

private:
    void hold(std::unique_lock<std::mutex>& lock) {
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_holding; });
    }

    bool m_holding = false;
    bool m_holdOpening = false;
};

// Reads the secrets handed over and waits for the answer.
Values readThrough(XQCredentialStore& store, std::vector<BoundKey> keys) {
    std::promise<Values> answered;
    store.readBoundLater(std::move(keys), [&](Values values) { answered.set_value(std::move(values)); });
    auto answer = answered.get_future();
    if (answer.wait_for(30s) != std::future_status::ready)
        return {};
    return answer.get();
}

// A read handed over between two writes of one secret sees the first: a newer write takes the place
// of one still waiting only where no read stands between them, and otherwise goes last. A write of
// the same id and kind bound to another shop is another secret: it takes no write's place.
TEST(QueuedCredentialStore, AReadSeesEveryWriteHandedOverBeforeItAndNoneAfter) {
    struct Case {
        const char* name;
        bool readBetween;
        bool otherShopBetween;
        std::optional<std::string> read;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"a read between the writes", true, false, "cs_first", {"hold=x", "a=cs_first", "a=cs_last"}},
        {"no read between them", false, false, "cs_last", {"hold=x", "a=cs_last"}},
        {"another shop's write under the id between them",
         false,
         true,
         "cs_last",
         {"hold=x", "a=cs_first", "a=cs_other", "a=cs_last"}},
    };
    const BoundKey key = keyOf("a");
    const BoundKey otherShop{"a", Kind::ConsumerSecret, {"https://other.example", "ck_other"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto calls = std::make_shared<SteeredKeyring>();
        xq::XQQueuedCredentialStore store(calls, true);
        // The queue is held by a write under way: what follows waits behind it.
        store.writeBoundLater(keyOf("hold"), "x");
        calls->waitUntilHolding();
        store.writeBoundLater(key, "cs_first");
        std::promise<Values> between;
        if (c.readBetween)
            store.readBoundLater({key}, [&](Values values) { between.set_value(std::move(values)); });
        if (c.otherShopBetween)
            store.writeBoundLater(otherShop, "cs_other");
        store.writeBoundLater(key, "cs_last");
        calls->letGo();
        ASSERT_TRUE(store.waitForWrites(30s));
        if (c.readBetween) {
            auto answer = between.get_future();
            ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
            EXPECT_EQ(answer.get(), (Values{Found{*c.read, false}}));
        }
        EXPECT_EQ(calls->log(), c.made);
        EXPECT_EQ(readThrough(store, {key}), (Values{Found{"cs_last", false}}));
        EXPECT_EQ(store.boundSecret(key), (Found{"cs_last", false}));
    }
}

// A keyring that was not opened (its unlock prompt cancelled, or it answered too late) is not a
// keyring that refused: what is handed over is kept for the run, and asked once more, the keyring
// opens, takes what was handed over meanwhile and gives its own secrets. One that refused a store
// is asked nothing more, also when asked again.
TEST(QueuedCredentialStore, AKeyringNotOpenedIsAskedAgainAndTakesWhatWasTypedMeanwhile) {
    auto calls = std::make_shared<SteeredKeyring>();
    calls->seed("kept", Kind::ConsumerSecret, "cs_kept");
    calls->answerOpenings({false});
    // The store opens the keyring on its worker as it is made: the opening waits until the test
    // listens, so that its announcement reaches the test.
    calls->holdNextOpening();
    xq::XQQueuedCredentialStore store(calls, true);
    // Shared with the receiver: the store's worker may announce its last drain after the test.
    const auto told = std::make_shared<std::atomic<int>>(0);
    QObject::connect(store.notifier(), &xq::XQCredentialStoreNotifier::changed, [told] { ++*told; });
    calls->waitUntilHolding();
    calls->letGo();

    EXPECT_EQ(readThrough(store, {keyOf("kept")}), Values{std::nullopt});
    EXPECT_EQ(store.availability(), XQCredentialStore::Availability::notOpened);
    EXPECT_GT(told->load(), 0);
    EXPECT_FALSE(store.persistent());
    // What is typed meanwhile is kept for the run, and its write told not made.
    const BoundKey typed = keyOf("typed");
    store.writeBoundLater(typed, "cs_typed");
    EXPECT_FALSE(store.keeps("typed", Kind::ConsumerSecret));
    const BoundKey bound = keyOf("bound");
    std::promise<bool> boundMade;
    store.writeBoundLater(bound, "cs_bound", [&](bool made) { boundMade.set_value(made); });
    EXPECT_FALSE(store.keeps("bound", Kind::ConsumerSecret));
    ASSERT_TRUE(store.waitForWrites(30s));
    EXPECT_FALSE(boundMade.get_future().get());
    EXPECT_TRUE(calls->log().empty()) << "the keyring was asked before it was opened again";
    EXPECT_EQ(store.boundSecret(typed), (Found{"cs_typed", false}));
    EXPECT_EQ(store.boundSecret(bound), (Found{"cs_bound", false}));

    *told = 0;
    store.askAgain();
    ASSERT_TRUE(store.waitForWrites(30s));
    EXPECT_EQ(calls->opens(), 2);
    EXPECT_EQ(store.availability(), XQCredentialStore::Availability::answering);
    EXPECT_GT(told->load(), 0);
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(calls->log(), (std::vector<std::string>{"bound=cs_bound", "typed=cs_typed"}));
    EXPECT_TRUE(store.keeps("typed", Kind::ConsumerSecret));
    EXPECT_TRUE(store.keeps("bound", Kind::ConsumerSecret));
    // Kept bound to its shop, as typed; no other shop under the id gets it.
    EXPECT_EQ(calls->peek(bound), (Found{"cs_bound", false}));
    EXPECT_EQ(calls->peek({"bound", Kind::ConsumerSecret, {"https://other.example", "ck_b"}}), std::nullopt);
    // The keyring's own secret (kept before secrets were bound) comes with what was typed.
    EXPECT_EQ(readThrough(store, {keyOf("kept"), typed}),
              (Values{Found{"cs_kept", true}, Found{"cs_typed", false}}));

    // A refused store counts for the run.
    calls->refuseStores = true;
    store.writeBoundLater(keyOf("refused"), "cs_refused");
    ASSERT_TRUE(store.waitForWrites(30s));
    EXPECT_EQ(store.availability(), XQCredentialStore::Availability::refused);
    store.askAgain();
    ASSERT_TRUE(store.waitForWrites(30s));
    EXPECT_EQ(calls->opens(), 2) << "a keyring that refused was asked again";
}

// Once the keyring refused a secret, a secret handed over after is not kept, also while its write
// still waits in the queue: the quit's question must not count it as kept.
TEST(QueuedCredentialStore, ASecretHandedOverAfterARefusalIsNotKeptWhileItsWriteWaits) {
    auto calls = std::make_shared<SteeredKeyring>();
    calls->refuseStores = true;
    xq::XQQueuedCredentialStore store(calls, true);
    store.writeBoundLater(keyOf("a"), "cs_a");
    ASSERT_TRUE(store.waitForWrites(30s));
    ASSERT_EQ(store.availability(), XQCredentialStore::Availability::refused);

    // A read whose answer waits holds the queue.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> reading;
    store.readBoundLater({keyOf("a")}, [&, released](Values) {
        reading.set_value();
        released.wait();
    });
    reading.get_future().wait();
    for (const char* shop : {"b", "c"}) {
        store.writeBoundLater(keyOf(shop), std::string("cs_") + shop);
        EXPECT_FALSE(store.keeps(shop, Kind::ConsumerSecret));
    }
    release.set_value();
    ASSERT_TRUE(store.waitForWrites(30s));
    for (const char* shop : {"b", "c"}) {
        EXPECT_FALSE(store.keeps(shop, Kind::ConsumerSecret));
        EXPECT_EQ(store.boundSecret(keyOf(shop)), (Found{std::string("cs_") + shop, false}));
    }
}

// Against the GNOME Keyring that scripts/with-services starts in a private D-Bus session.
class SecretServiceTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("XQ_TEST_KEYRING"))
            GTEST_SKIP() << "needs the private keyring of scripts/with-services";
    }
    void TearDown() override {
        if (!std::getenv("XQ_TEST_KEYRING"))
            return;
        for (Kind kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
            store.removeSecret(shop, kind);
    }

    xq::SecretServiceCredentialStore store{"session"};
    const std::string shop = uniqueShopId();
};

TEST_F(SecretServiceTest, KeepsReplacesAndRemovesSecrets) {
    const std::string secret = "cs_0123 \"quoted\" ünïcode €";
    EXPECT_FALSE(store.secret(shop, Kind::ConsumerSecret));
    ASSERT_TRUE(store.setSecret(shop, Kind::ConsumerSecret, "first"));
    ASSERT_TRUE(store.setSecret(shop, Kind::ConsumerSecret, secret));
    ASSERT_TRUE(store.setSecret(shop, Kind::WordPressPassword, "wp app pass"));

    EXPECT_EQ(store.secret(shop, Kind::ConsumerSecret), secret);
    EXPECT_EQ(store.secret(shop, Kind::WordPressPassword), "wp app pass");
    EXPECT_FALSE(store.secret(shop + "-other", Kind::ConsumerSecret));
    // The service itself holds the item, one per shop and kind.
    EXPECT_EQ(secretToolLookup(shop, "consumer-secret"), secret);

    EXPECT_TRUE(store.removeSecret(shop, Kind::ConsumerSecret));
    EXPECT_TRUE(store.removeSecret(shop, Kind::ConsumerSecret)) << "nothing left to remove is no failure";
    EXPECT_FALSE(store.secret(shop, Kind::ConsumerSecret));
    EXPECT_EQ(store.secret(shop, Kind::WordPressPassword), "wp app pass");
}

// A read handed over after writes is made after them, off the caller's thread, and sees what
// they wrote: the start-up's reads never hold the window, and never miss a secret just handed over.
TEST_F(SecretServiceTest, AReadHandedOverAfterWritesIsMadeAfterThemOffTheCallersThread) {
    store.writeBoundLater(keyOf(shop), "cs_first");
    store.writeBoundLater(keyOf(shop), "cs_last");
    std::promise<std::pair<Values, std::thread::id>> answered;
    store.readBoundLater({keyOf(shop), keyOf(shop, Kind::WordPressPassword)}, [&](Values values) {
        answered.set_value({std::move(values), std::this_thread::get_id()});
    });
    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    const auto [values, thread] = answer.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], (Found{"cs_last", false}));
    EXPECT_EQ(values[1], std::nullopt);
    // The service itself holds the item.
    EXPECT_EQ(secretToolLookup(shop, "consumer-secret"), "cs_last");
    EXPECT_TRUE(store.persistent());
    EXPECT_TRUE(store.keeps(shop, Kind::ConsumerSecret));
}

TEST_F(SecretServiceTest, TheChoiceFindsTheServiceAndItsCollection) {
    ScopedEnv collection("XQ_SECRET_COLLECTION", "session");
    const auto chosen = xq::makeCredentialStore(10s);
    auto* service = dynamic_cast<xq::SecretServiceCredentialStore*>(chosen.get());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->collection(), "session");
    EXPECT_TRUE(chosen->setSecret(shop, Kind::WordPressPassword, "chosen"));
    EXPECT_EQ(store.secret(shop, Kind::WordPressPassword), "chosen");
}

TEST_F(SecretServiceTest, AShopListSurvivesARestartWithoutSecretsInTheFile) {
    auto inMemory =
        nlohmann::ordered_json::parse(R"([{"id": "", "title": "T", "serverUrl": "https://t.example",
        "user": {"user": "ck", "hidden": "cs_real"}, "wpUser": {"user": "me", "hidden": "wp_real"}}])");
    inMemory[0]["id"] = shop;

    ASSERT_TRUE(store.setSecret(shop, Kind::ConsumerSecret, "cs_real"));
    ASSERT_TRUE(store.setSecret(shop, Kind::WordPressPassword, "wp_real"));
    const std::string file = xq::withoutSecrets(inMemory).dump();
    EXPECT_EQ(file.find("_real"), std::string::npos);

    xq::SecretServiceCredentialStore nextRun("session");
    EXPECT_EQ(nextRun.secret(shop, Kind::ConsumerSecret), "cs_real");
    EXPECT_EQ(nextRun.secret(shop, Kind::WordPressPassword), "wp_real");
}

// A D-Bus session bus of the test's own (a dbus-daemon in a folder of its own) that knows no
// service to start: no Secret Service answers on it, as on a machine whose keyring is not running,
// until startKeyring() starts a GNOME Keyring on it. Both end, and the folder goes, with the object.
class BusWithoutAKeyring {
public:
    BusWithoutAKeyring() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "xq-late-keyring.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        // Only the bus's socket: no service directory, so nothing is activated for a name asked for.
        std::ofstream(m_folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
            << m_folder.string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        int address[2];
        if (pipe2(address, O_CLOEXEC) != 0)
            return;
        const std::string config = "--config-file=" + (m_folder / "bus.conf").string();
        m_bus = spawn({"dbus-daemon", "--nofork", config.c_str(), "--print-address=1"}, environ, address[1]);
        close(address[1]);
        // The daemon writes its address once it listens.
        std::string line;
        char c = 0;
        pollfd in{address[0], POLLIN, 0};
        while (m_bus > 0 && poll(&in, 1, 60'000) > 0 && read(address[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(address[0]);
        if (c == '\n')
            m_address = line;
    }
    ~BusWithoutAKeyring() {
        for (pid_t pid : {m_keyring, m_bus})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    // The bus's address; empty when it did not start.
    const std::string& address() const { return m_address; }

    // Starts the GNOME Keyring on the bus, its session collection in memory, its files in the bus's
    // folder; true once it owns the Secret Service's name.
    bool startKeyring() {
        namespace fs = std::filesystem;
        const fs::path home = m_folder / "home", runtime = m_folder / "runtime";
        std::error_code ignored;
        fs::create_directories(home, ignored);
        fs::create_directories(runtime, ignored);
        fs::permissions(runtime, fs::perms::owner_all, ignored);
        std::vector<std::string> settings = {
            "DBUS_SESSION_BUS_ADDRESS=" + m_address,         "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),     "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
        };
        if (const char* path = std::getenv("PATH"))
            settings.push_back(std::string("PATH=") + path);
        std::vector<char*> environment;
        for (std::string& setting : settings)
            environment.push_back(setting.data());
        environment.push_back(nullptr);
        m_keyring =
            spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, environment.data(), -1);
        return m_keyring > 0 && std::system(("DBUS_SESSION_BUS_ADDRESS='" + m_address +
                                             "' gdbus wait --session --timeout 60 org.freedesktop.secrets")
                                                .c_str()) == 0;
    }

private:
    // Starts the program with its standard output to `output` (else, and its errors always, nowhere).
    static pid_t spawn(std::vector<const char*> arguments, char* const* environment, int output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (output >= 0)
            posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        arguments.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments.data()),
                         environment) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::filesystem::path m_folder;
    std::string m_address;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

// The real Secret Service, not running when the run starts (its bus answers, but no keyring is on
// it, as on a machine whose keyring has not started yet): it is not opened, the line it says names
// why, what is typed is kept for the run, and asked again once a keyring is there, it opens, takes
// what was typed and gives the secrets that keyring kept. The child process starts afresh (no
// connection made before) on a bus of its own, and the test itself talks to the keyring through
// libsecret's command-line tool only.
// The child's part of the test below: 0 when every step went as it should, else the step that
// did not (1: the bus or the keyring did not start, 2: the keyring counted as opened before it was
// there, 5: the line said no reason, 3: it did not open when asked again, 4: what was typed did not
// reach it).
int lateKeyringOutcome() {
    BusWithoutAKeyring bus;
    if (bus.address().empty())
        return 1;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const int outcome = [&] {
        const std::string shop = uniqueShopId();
        // The probe's bound is the waits' own: on a machine whose every core is busy, the keyring's
        // answer to a fresh connection may take longer than the application's 10 s. A bus without
        // the service answers at once that it has none.
        testing::internal::CaptureStdout();
        xq::SecretServiceCredentialStore late("session", 60s);
        late.writeBoundLater(keyOf(shop, Kind::WordPressPassword), "wp_typed");
        const bool notOpened = late.waitForWrites(60s) &&
                               late.availability() == XQCredentialStore::Availability::notOpened &&
                               !late.persistent() && !late.boundSecret(keyOf(shop));
        const std::string said = testing::internal::GetCapturedStdout();
        // The line names the reason the bus gave: no such service.
        const bool told =
            said.find("No Secret Service answered: shop credentials are kept for this run only (") !=
                std::string::npos &&
            said.find("org.freedesktop.secrets") != std::string::npos;
        if (!notOpened || !told) {
            std::fprintf(stderr, "said: %s\n", said.c_str());
            return !notOpened ? 2 : 5;
        }
        // The keyring starts, holding a secret of the shop, as a person's starts once asked for.
        const bool seeded =
            bus.startKeyring() &&
            std::system(("printf %s cs_kept | secret-tool store --label=test --collection=session xdg:schema "
                         "org.xqwootest.Credential shop-id '" +
                         shop + "' kind consumer-secret")
                            .c_str()) == 0;
        if (!seeded)
            return 1;
        late.askAgain();
        const bool waited = late.waitForWrites(60s);
        const bool opened = waited && late.availability() == XQCredentialStore::Availability::answering &&
                            late.persistent() && late.keeps(shop, Kind::WordPressPassword) &&
                            late.boundSecret(keyOf(shop)) == (Found{"cs_kept", true});
        const bool typedKept = secretToolLookup(shop, "wordpress-password") == "wp_typed";
        return !opened ? 3 : !typedKept ? 4 : 0;
    }();
    // The bus ends with this function, before the process does.
    xq::test::keepTheProcessWhenTheSessionBusEnds();
    return outcome;
}

// The real Secret Service, not running when the run starts (its bus answers, but no keyring is on
// it, as on a machine whose keyring has not started yet): it is not opened, the line it says names
// why, what is typed is kept for the run, and asked again once a keyring is there, it opens, takes
// what was typed and gives the secrets that keyring kept. The child process starts afresh (no
// connection made before) on a bus of its own, and the test itself talks to the keyring through
// libsecret's command-line tool only.
TEST(SecretServiceNotOpened, IsAskedAgainAndOpens) {
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "gdbus", "secret-tool"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << "needs " << tool << " (scripts/install-deps installs it)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(lateKeyringOutcome()), testing::ExitedWithCode(0), "");
}

// The real Secret Service with a login keyring that is locked, and whose unlock prompt is dismissed
// (tests/locked-keyring-session): a secret stored then is kept for the run, and the keyring counts
// as not opened, not as refusing: asked again once it is unlocked, it takes the secret.
TEST(LockedKeyring, AStoreWhosePromptIsDismissedIsMadeOnceTheKeyringIsAskedAgain) {
    const char* password = std::getenv("XQ_LOCKED_KEYRING_PASSWORD");
    if (!password)
        GTEST_SKIP() << "needs the locked keyring of tests/locked-keyring-session";
    const std::string login = "/org/freedesktop/secrets/collection/login";
    const std::string shop = uniqueShopId();
    xq::SecretServiceCredentialStore store("", 10s);
    ASSERT_TRUE(store.waitForWrites(60s));
    ASSERT_EQ(store.availability(), XQCredentialStore::Availability::notOpened)
        << "the locked keyring was opened without its password";

    // Unlocked by its owner, asked again, then locked again before the secret is stored.
    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    store.askAgain();
    ASSERT_TRUE(store.waitForWrites(60s));
    ASSERT_EQ(store.availability(), XQCredentialStore::Availability::answering);
    ASSERT_TRUE(xq::test::lockLoginKeyring());

    store.writeBoundLater(keyOf(shop), "cs_typed");
    ASSERT_TRUE(store.waitForWrites(60s));
    EXPECT_EQ(store.availability(), XQCredentialStore::Availability::notOpened);
    EXPECT_FALSE(store.refused());
    EXPECT_FALSE(store.keeps(shop, Kind::ConsumerSecret));
    EXPECT_EQ(store.boundSecret(keyOf(shop)), (Found{"cs_typed", false}));

    ASSERT_TRUE(xq::test::unlockWithPassword(login, password));
    store.askAgain();
    ASSERT_TRUE(store.waitForWrites(60s));
    EXPECT_EQ(store.availability(), XQCredentialStore::Availability::answering);
    EXPECT_TRUE(store.keeps(shop, Kind::ConsumerSecret));
    EXPECT_EQ(secretToolLookup(shop, "consumer-secret"), "cs_typed");
}

} // namespace
