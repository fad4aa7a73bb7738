#pragma once

// Store factories and a fixture for the store manager's tests: a configuration folder of the
// test's own, coupon downloads that wait until the test lets them answer, and a way to let the
// background work and the main thread's queued steps finish.

#include "MemoryCredentialStore.h"
#include "Patience.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQId.h"
#include "XQQueue.h"
#include "XQQueuedCredentialStore.h"
#include "XQSecretTable.h"
#include "XQShopStoreFactory.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QtCore/qtestsupport_core.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace shelltest {

// Holds the coupon requests until opened, then answers them all alike. A held request holds no
// thread: the gate keeps its completion.
class Gate {
public:
    void pass(const xq::XQNet::Request&, XQWooTransportDone done) {
        std::unique_lock lock(m_mutex);
        if (!m_open) {
            m_held.push_back(std::move(done));
            return;
        }
        const xq::XQNet::Response answer = m_answer;
        lock.unlock();
        done(answer);
    }
    void open(long status = 200, std::string body = "[]") {
        std::vector<XQWooTransportDone> held;
        xq::XQNet::Response answer;
        {
            std::lock_guard lock(m_mutex);
            m_answer = {status, std::move(body), {}};
            m_open = true;
            held.swap(m_held);
            answer = m_answer;
        }
        for (auto& done : held)
            done(answer);
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    bool m_open = false;
    xq::XQNet::Response m_answer{200, "[]", {}};
    std::vector<XQWooTransportDone> m_held;
};

// A credential store that outlives the "runs" of one test, as a desktop keyring outlives the
// application: one in memory that keeps its secrets as a keyring would.
inline std::shared_ptr<xq::XQCredentialStore> fakeKeyring() {
    return std::make_shared<xq::MemoryCredentialStore>(true);
}

// Real stores; the coupon store asks the gate instead of the network. Counts what it made.
class GatedStoreFactory : public XQShopStoreFactory {
public:
    std::shared_ptr<XQWooStore> makeWooStore(const XQWoo& woo) override {
        wooRecords.push_back(woo);
        return XQWooStore::create(woo);
    }
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) override {
        couponRecords.push_back(woo);
        auto gate = this->gate;
        return std::make_shared<XQWooCouponStore>(
            woo, [gate](const xq::XQNet::Request& request, XQWooTransportDone done) {
                gate->pass(request, std::move(done));
            });
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<XQWoo> wooRecords;
    std::vector<XQWoo> couponRecords;
};

// Runs what the main thread was handed, including the steps those queued in turn. Background
// work is not waited for.
inline void drain() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Waits until the background work is done as well (every gate open), then drains.
inline void settle() {
    xq::Queue::waitForIdle(60000);
    drain();
}

template <class Predicate> bool waitFor(Predicate done) {
    return QTest::qWaitFor(done, xq::test::patienceMs(60000));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under the folder whose bytes contain the text.
inline std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& folder,
                                                          const std::string& text) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// The ids of the shops a saved list holds, in its order, and one shop's saved title.
inline std::vector<std::string> savedShopIds(const std::filesystem::path& file) {
    std::vector<std::string> ids;
    const auto saved = nlohmann::json::parse(readFile(file));
    for (const auto& record : saved["wooList"])
        ids.push_back(record["id"].get<std::string>());
    return ids;
}
inline std::string savedShopTitle(const std::filesystem::path& file, const std::string& id) {
    const auto saved = nlohmann::json::parse(readFile(file));
    for (const auto& record : saved["wooList"])
        if (record["id"] == id)
            return record["title"].get<std::string>();
    return {};
}

class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_configHome.isValid());
        qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    }

    void TearDown() override {
        factory->gate->open();
        settle();
    }

    std::unique_ptr<XQWooStoreManager> makeManager() {
        return std::make_unique<XQWooStoreManager>(credentials, factory);
    }

    std::filesystem::path configHome() const { return m_configHome.path().toStdString(); }
    std::filesystem::path savedFile() const {
        return configHome() / "XQWooTest" / "default" / "default.json";
    }

    // A shop nobody answers at: its product download fails at once and stays downloading.
    static XQWoo shop(const std::string& id, const std::string& title, std::string secret = "cs_secret") {
        return XQWoo(id, title, "http://127.0.0.1:1", "ck_" + id, std::move(secret), std::nullopt,
                     std::nullopt);
    }

    // The log lines without their "[time] " prefix.
    static QStringList messages(const XQWooStoreManager& manager) {
        QStringList result;
        for (const QString& line : manager.loadingLog())
            result << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        return result;
    }

    std::shared_ptr<xq::XQCredentialStore> credentials = fakeKeyring();
    std::shared_ptr<GatedStoreFactory> factory = std::make_shared<GatedStoreFactory>();

private:
    QTemporaryDir m_configHome;
};

enum class Keeper { fake, keyring };

// A manager's fixture over a fake keyring or over the real GNOME Keyring that
// scripts/with-services starts (XQ_TEST_KEYRING), with ids fresh for each test (`suffix`): the
// keyring outlives a single test.
class KeeperFixture : public ManagerFixture, public ::testing::WithParamInterface<Keeper> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        if (GetParam() == Keeper::keyring) {
            if (qEnvironmentVariableIsEmpty("XQ_TEST_KEYRING"))
                GTEST_SKIP() << "no private keyring (run under scripts/with-services)";
            credentials = std::make_shared<xq::SecretServiceCredentialStore>(
                xq::SecretServiceCredentialStore::collectionFromEnvironment());
        }
        suffix = xq::XQId::newId();
    }

    std::string suffix;
};

// A keyring whose every call takes `delay` once it is made slow, as a locked or remote one does,
// and whose every call can be made to hang until released.
class SlowKeyring final : public xq::XQCredentialCalls {
public:
    using Kind = xq::XQCredentialStore::Kind;

    std::optional<std::string> lookup(const std::string& shopId, Kind kind) override {
        pause();
        return peek(shopId, kind);
    }
    bool store(const std::string& shopId, Kind kind, const std::string& value) override {
        pause();
        std::lock_guard lock(m_mutex);
        m_secrets.setUnbound(shopId, kind, value);
        m_log.push_back(shopId + "=" + value);
        return true;
    }
    bool clear(const std::string& shopId, Kind kind) override {
        pause();
        std::lock_guard lock(m_mutex);
        m_secrets.eraseAll(shopId, kind);
        m_log.push_back(shopId + " cleared");
        return true;
    }
    std::optional<xq::XQCredentialStore::Found> lookupBound(const BoundKey& key) override {
        pause();
        std::lock_guard lock(m_mutex);
        return m_secrets.find(key);
    }
    bool storeBound(const BoundKey& key, const std::string& value) override {
        pause();
        std::lock_guard lock(m_mutex);
        m_secrets.set(key, value);
        m_log.push_back(key.shopId + "=" + value);
        return true;
    }
    bool clearBound(const BoundKey& key) override {
        pause();
        std::lock_guard lock(m_mutex);
        m_secrets.erase(key);
        m_log.push_back(key.shopId + " cleared");
        return true;
    }

    // Puts a secret into the keyring as an earlier run left it (unbound, as before secrets were
    // bound to their shop), without a call.
    void seed(const std::string& shopId, Kind kind, const std::string& value) {
        std::lock_guard lock(m_mutex);
        m_secrets.setUnbound(shopId, kind, value);
    }
    // What the keyring holds now under the id and kind, bound to any shop, without waiting.
    std::optional<std::string> peek(const std::string& shopId, Kind kind) {
        std::lock_guard lock(m_mutex);
        return m_secrets.any(shopId, kind);
    }
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int calls() const { return m_calls; }
    // Calls made on the window's thread (the one that made the keyring), which must never wait on
    // the keyring.
    int callsOnWindowThread() const { return m_callsOnWindowThread; }

    std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};

    // From now on every call hangs, as with a keyring that stopped answering, until release().
    void hang() {
        std::lock_guard lock(m_gateMutex);
        m_hung = true;
    }
    void release() {
        {
            std::lock_guard lock(m_gateMutex);
            m_hung = false;
        }
        m_gate.notify_all();
    }
    // Calls that hang now.
    int hanging() const { return m_hanging; }

private:
    void pause() {
        ++m_calls;
        // Told apart without the application object, which a call on the keyring's worker may
        // outlive.
        if (std::this_thread::get_id() == m_windowThread)
            ++m_callsOnWindowThread;
        std::this_thread::sleep_for(delay.load());
        std::unique_lock lock(m_gateMutex);
        ++m_hanging;
        m_gate.wait(lock, [&] { return !m_hung; });
        --m_hanging;
    }

    const std::thread::id m_windowThread = std::this_thread::get_id();
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_hung = false;
    std::atomic<int> m_hanging{0};

    std::mutex m_mutex;
    xq::XQSecretTable m_secrets;
    std::vector<std::string> m_log;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_callsOnWindowThread{0};
};

// A slow keyring that lets its hung calls go when it goes out of scope (after the stores and
// managers declared after it), so that no test leaves a call waiting.
class ReleasedSlowKeyring {
public:
    ReleasedSlowKeyring() = default;
    ReleasedSlowKeyring(const ReleasedSlowKeyring&) = delete;
    ReleasedSlowKeyring& operator=(const ReleasedSlowKeyring&) = delete;
    ~ReleasedSlowKeyring() { m_keyring->release(); }
    SlowKeyring* operator->() const { return m_keyring.get(); }
    // What a credential store is made over.
    std::shared_ptr<xq::XQCredentialCalls> calls() const { return m_keyring; }

private:
    std::shared_ptr<SlowKeyring> m_keyring = std::make_shared<SlowKeyring>();
};

// A keyring whose prompt the user cancels: it refuses every secret handed to it, and counts the
// calls that reach it (each one would put the prompt up again).
class RefusingKeyring final : public xq::XQCredentialCalls {
public:
    std::optional<std::string> lookup(const std::string&, Kind) override {
        ++m_lookups;
        return std::nullopt;
    }
    bool store(const std::string&, Kind, const std::string&) override {
        ++m_stores;
        return false;
    }
    bool clear(const std::string&, Kind) override {
        ++m_clears;
        return true;
    }
    std::optional<xq::XQCredentialStore::Found> lookupBound(const BoundKey&) override {
        ++m_lookups;
        return std::nullopt;
    }
    bool storeBound(const BoundKey&, const std::string&) override {
        ++m_stores;
        return false;
    }
    bool clearBound(const BoundKey&) override {
        ++m_clears;
        return false;
    }
    // Its unlock prompt is cancelled too, when told so.
    bool open() override {
        ++m_opens;
        return !refuseUnlock;
    }
    bool refuseUnlock = false;
    int opens() const { return m_opens; }
    int stores() const { return m_stores; }
    int calls() const { return m_lookups + m_stores + m_clears; }

private:
    std::atomic<int> m_lookups{0};
    std::atomic<int> m_stores{0};
    std::atomic<int> m_clears{0};
    std::atomic<int> m_opens{0};
};

// Writes the shop list as an earlier run left it, the records' secrets inline where they have
// them.
inline void writeSavedList(const std::filesystem::path& file, const std::vector<XQWoo>& shops,
                           const std::optional<std::string>& current = std::nullopt) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& woo : shops)
        list.push_back(woo);
    nlohmann::ordered_json saved{{"wooList", list}};
    if (current)
        saved["currentStoreId"] = *current;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << saved.dump();
}

} // namespace shelltest
