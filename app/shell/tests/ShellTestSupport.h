#pragma once

// Store factories and a fixture for the store manager's tests: a configuration folder of the
// test's own, coupon downloads that wait until the test lets them answer, and a way to let the
// background work and the main thread's queued steps finish.

#include "XQCredentialStore.h"
#include "XQQueue.h"
#include "XQShopStoreFactory.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>

namespace shelltest {

// Holds the coupon requests until opened, then answers them all alike.
class Gate {
public:
    xq::XQNet::Response pass(const xq::XQNet::Request&) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
        return m_answer;
    }
    void open(long status = 200, std::string body = "[]") {
        std::lock_guard lock(m_mutex);
        m_answer = {status, std::move(body), {}};
        m_open = true;
        m_changed.notify_all();
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    xq::XQNet::Response m_answer{200, "[]", {}};
};

// A credential store that outlives the "runs" of one test, as a desktop keyring outlives the
// application.
class FakeKeyring final : public xq::XQCredentialStore {
public:
    std::optional<std::string> secret(const std::string& shopId, Kind kind) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_secrets.find({shopId, kind});
        if (it == m_secrets.end())
            return std::nullopt;
        return it->second;
    }
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override {
        std::lock_guard lock(m_mutex);
        m_secrets[{shopId, kind}] = value;
        return true;
    }
    bool removeSecret(const std::string& shopId, Kind kind) override {
        std::lock_guard lock(m_mutex);
        m_secrets.erase({shopId, kind});
        return true;
    }
    bool persistent() const override { return true; }

private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, Kind>, std::string> m_secrets;
};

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
            woo, [gate](const xq::XQNet::Request& request) -> std::optional<xq::XQNet::Response> {
                return gate->pass(request);
            });
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<XQWoo> wooRecords;
    std::vector<XQWoo> couponRecords;
};

// Runs what the main thread was handed, including the steps those queued in turn. Background
// work is not waited for: a gated coupon download may be holding its worker.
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
    return QTest::qWaitFor(done, 60000);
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

    std::shared_ptr<xq::XQCredentialStore> credentials = std::make_shared<FakeKeyring>();
    std::shared_ptr<GatedStoreFactory> factory = std::make_shared<GatedStoreFactory>();

private:
    QTemporaryDir m_configHome;
};

} // namespace shelltest
