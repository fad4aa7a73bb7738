#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQShopSecrets.h"

#include <QUuid>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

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
            const bool kept = store->setSecret("a", Kind::ConsumerSecret, "for the run");
            const bool forTheRun = probed && !store->persistent() && !kept &&
                                   store->secret("a", Kind::ConsumerSecret) == "for the run";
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
    store.writeLater(shop, Kind::ConsumerSecret, "cs_first");
    store.writeLater(shop, Kind::ConsumerSecret, "cs_last");
    std::promise<std::pair<std::vector<std::optional<std::string>>, std::thread::id>> answered;
    store.readLater({{shop, Kind::ConsumerSecret}, {shop, Kind::WordPressPassword}},
                    [&](std::vector<std::optional<std::string>> values) {
                        answered.set_value({std::move(values), std::this_thread::get_id()});
                    });
    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    const auto [values, thread] = answer.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "cs_last");
    EXPECT_EQ(values[1], std::nullopt);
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
    auto inMemory = nlohmann::json::parse(R"([{"id": "", "title": "T", "serverUrl": "https://t.example",
        "user": {"user": "ck", "hidden": "cs_real"}, "wpUser": {"user": "me", "hidden": "wp_real"}}])");
    inMemory[0]["id"] = shop;

    const std::string file = xq::separateSecretsForSaving(inMemory, store).list.dump();
    EXPECT_EQ(file.find("_real"), std::string::npos);

    xq::SecretServiceCredentialStore nextRun("session");
    EXPECT_EQ(nextRun.secret(shop, Kind::ConsumerSecret), "cs_real");
    EXPECT_EQ(nextRun.secret(shop, Kind::WordPressPassword), "wp_real");
}

} // namespace
