// The shop list while it cannot be written and at the manager's end: the secrets go to the keyring
// whatever becomes of the list, a save held back is made at the end or told there, and what the
// keyring answered last (a removal made, a secret it keeps) reaches the file at the end. Against a
// fake keyring, a slow one, and the real Secret Service of scripts/with-services.
#include "SecretServiceCredentialStore.h"
#include "ShellTestSupport.h"
#include "XQFileWriter.h"
#include "XQId.h"
#include "XQQueuedCredentialStore.h"

#include <algorithm>
#include <cerrno>

using namespace shelltest;
using namespace std::chrono_literals;
using Kind = xq::XQCredentialStore::Kind;

namespace {

// At a test's end, however it ends: writes are the system's again.
struct WritesRefused {
    WritesRefused() {
        xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                              errno = ENOSPC;
                                              return -1;
                                          },
                                          {}});
    }
    ~WritesRefused() { lift(); }
    void lift() { xq::setFileWriteFaultsForTesting({}); }
};

class ShopListEndTest : public KeeperFixture {
protected:
    void TearDown() override {
        credentials->waitForWrites(30s);
        for (const auto& id : {idA(), idB(), idC()})
            for (auto kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
                credentials->removeSecret(id, kind);
        ManagerFixture::TearDown();
    }

    std::string idA() const { return "a-" + suffix; }
    std::string idB() const { return "b-" + suffix; }
    std::string idC() const { return "c-" + suffix; }
    static std::string secretOf(const std::string& id) { return "cs_" + id; }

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

    std::vector<std::string> savedIds() const { return savedShopIds(savedFile()); }
};

// While every write of the list fails (a full disk), a secret typed reaches the keyring all the
// same; the end tries the save once more and, failing, says in one line what was not saved.
TEST_P(ShopListEndTest, TheSecretsReachTheKeyringWhenTheListCannotBeSavedAndTheEndSaysSo) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    WritesRefused refused;
    manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
    EXPECT_TRUE(manager->savePending());
    EXPECT_EQ(kept(idB()), secretOf(idB()));

    testing::internal::CaptureStdout();
    manager.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("The shop list could not be saved before the end: No space left on device."),
              std::string::npos)
        << said;
    refused.lift();
    EXPECT_EQ(savedIds(), std::vector<std::string>{idA()});
    EXPECT_EQ(kept(idB()), secretOf(idB()));
}

// A save the disk refused, the disk taking writes again before the retry came: the manager's end
// makes it, with the list as it then stands, and says nothing of a save not made.
TEST_P(ShopListEndTest, AHeldBackSaveIsMadeAtTheEnd) {
    auto manager = makeManager();
    manager->appendStore(shop(idA(), "Shop A", secretOf(idA())));
    {
        WritesRefused refused;
        manager->appendStore(shop(idB(), "Shop B", secretOf(idB())));
        manager->appendStore(shop(idC(), "Shop C", secretOf(idC())));
        ASSERT_TRUE(manager->savePending());
    }
    testing::internal::CaptureStdout();
    manager.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
    EXPECT_EQ(savedIds(), (std::vector<std::string>{idA(), idB(), idC()}));
    EXPECT_EQ(kept(idC()), secretOf(idC()));
}

INSTANTIATE_TEST_SUITE_P(Keepers, ShopListEndTest, ::testing::Values(Keeper::fake, Keeper::keyring),
                         [](const auto& info) {
                             return info.param == Keeper::fake ? "FakeKeyring" : "GnomeKeyring";
                         });

class ShopListSlowKeyringTest : public ManagerFixture {
protected:
    static nlohmann::json namedIn(const nlohmann::json& saved, const char* field) {
        return saved.value(field, nlohmann::json::array());
    }
    static bool names(const nlohmann::json& entries, const std::string& id, const std::string& address,
                      const std::string& key) {
        return std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& entry) {
            return entry.value("id", "") == id && entry.value("serverUrl", "") == address &&
                   entry.value("consumerKey", "") == key;
        });
    }
};

// A shop's address and key changed in its sheet, and Done, while the keyring hangs on its unlock
// prompt: the list file, which holds the new address and key already, names the item under the old
// ones for removal before the keyring answers, so that a run ended meanwhile leaves it to the next
// run; once the keyring answers, the item goes and the secret is kept under the new ones.
TEST_F(ShopListSlowKeyringTest, AnItemAMoveLeftIsNamedInTheFileBeforeTheKeyringAnswers) {
    const ReleasedSlowKeyring keyring;
    auto store = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
    auto manager = std::make_unique<XQWooStoreManager>(store, factory);
    manager->setWooList({shop("s", "Shop S", "cs_s")});
    ASSERT_TRUE(store->waitForWrites(30s));

    keyring->hang();
    manager->beginEditing("s");
    XQWoo moved = manager->wooList().front();
    moved.serverUrl = "http://127.0.0.1:2";
    moved.user.user = "ck_moved";
    manager->updateStore(moved, "s");
    manager->endEditing("s");
    ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
    const auto saved = nlohmann::json::parse(readFile(savedFile()));
    EXPECT_EQ(saved["wooList"][0]["serverUrl"], "http://127.0.0.1:2");
    EXPECT_TRUE(names(namedIn(saved, "secretsToRemove"), "s", "http://127.0.0.1:1", "ck_s")) << saved.dump();

    keyring->release();
    ASSERT_TRUE(store->waitForWrites(30s));
    manager.reset();
    EXPECT_FALSE(keyring->lookupBound({"s", Kind::ConsumerSecret, {"http://127.0.0.1:1", "ck_s"}}));
    EXPECT_EQ(keyring->lookupBound({"s", Kind::ConsumerSecret, {"http://127.0.0.1:2", "ck_moved"}}),
              (xq::XQCredentialStore::Found{"cs_s"}));
}

// The file names a removal on its way to the keyring, or a secret handed to it that it has not
// said it keeps; the keyring answers, and the manager ends before any save: the end writes the
// list once more, without the removal made or the mark of the secret kept.
TEST_F(ShopListSlowKeyringTest, TheEndWritesTheListAgainWhereTheKeyringAnsweredSinceItsLastWrite) {
    struct Case {
        const char* name;
        const char* field;
        std::function<void(XQWooStoreManager&)> change;
        // The item the file names meanwhile.
        std::string id, key;
    };
    const Case cases[] = {
        {"a shop removed", "secretsToRemove", [](XQWooStoreManager& manager) { manager.removeStores("s"); },
         "s", "ck_s"},
        {"a secret typed with Done", "secretsUnconfirmed",
         [](XQWooStoreManager& manager) {
             manager.beginEditing("t");
             XQWoo record = manager.wooList().back();
             record.user.hidden = "cs_t_new";
             manager.updateStore(record, "t");
             manager.endEditing("t");
         },
         "t", "ck_t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savedFile().parent_path());
        const ReleasedSlowKeyring keyring;
        auto store = std::make_shared<xq::XQQueuedCredentialStore>(keyring.calls(), true);
        auto manager = std::make_unique<XQWooStoreManager>(store, factory);
        manager->setWooList({shop("s", "Shop S", "cs_s"), shop("t", "Shop T", "cs_t")});
        ASSERT_TRUE(store->waitForWrites(30s));
        ASSERT_TRUE(
            waitFor([&] { return readFile(savedFile()).find("secretsUnconfirmed") == std::string::npos; }));

        keyring->hang();
        c.change(*manager);
        ASSERT_TRUE(waitFor([&] { return keyring->hanging() == 1; }));
        EXPECT_TRUE(names(namedIn(nlohmann::json::parse(readFile(savedFile())), c.field), c.id,
                          "http://127.0.0.1:1", c.key))
            << readFile(savedFile());

        // No turn of the loop from here on: only the end can write what the keyring answered.
        keyring->release();
        ASSERT_TRUE(store->waitForWrites(30s));
        manager.reset();
        const auto saved = nlohmann::json::parse(readFile(savedFile()));
        EXPECT_FALSE(saved.contains("secretsToRemove")) << saved.dump();
        EXPECT_FALSE(saved.contains("secretsUnconfirmed")) << saved.dump();
        EXPECT_EQ(keyring->peek("s", Kind::ConsumerSecret), c.field == std::string("secretsToRemove")
                                                                ? std::nullopt
                                                                : std::optional<std::string>("cs_s"));
        EXPECT_EQ(keyring->peek("t", Kind::ConsumerSecret), c.id == "t" ? "cs_t_new" : "cs_t");
    }
}

} // namespace
