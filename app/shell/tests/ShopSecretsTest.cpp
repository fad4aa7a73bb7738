#include "XQShopSecrets.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using xq::XQCredentialStore;
using Kind = XQCredentialStore::Kind;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Records every call; can refuse writes and can pretend to forget at exit.
class FakeCredentialStore final : public XQCredentialStore {
public:
    std::map<std::pair<std::string, Kind>, std::string> secrets;
    int sets = 0;
    int removes = 0;
    bool refuseWrites = false;
    bool keepsForGood = true;

    std::optional<std::string> secret(const std::string& shopId, Kind kind) override {
        const auto it = secrets.find({shopId, kind});
        if (it == secrets.end())
            return std::nullopt;
        return it->second;
    }
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override {
        ++sets;
        if (refuseWrites)
            return false;
        secrets[{shopId, kind}] = value;
        return true;
    }
    bool removeSecret(const std::string& shopId, Kind kind) override {
        ++removes;
        secrets.erase({shopId, kind});
        return true;
    }
    bool persistent() const override { return keepsForGood; }
    // Bound secrets are not what these functions keep.
    std::optional<Found> boundSecret(const BoundKey&) override { return std::nullopt; }
    bool setBoundSecret(const BoundKey&, const std::string&) override { return false; }
    bool removeBoundSecret(const BoundKey&) override { return false; }
};

// Two shops: one with both pairs, one without a WordPress user and with an empty secret.
ordered_json shopsInMemory() {
    return ordered_json::parse(R"([
        {"id": "shop-a", "title": "Alpha", "serverUrl": "https://a.example",
         "user": {"user": "ck_alpha", "hidden": "cs_alpha_secret"},
         "wpUser": {"user": "admin", "hidden": "wp pass word"}},
        {"id": "shop-b", "title": "Beta", "serverUrl": "https://b.example",
         "user": {"user": "ck_beta", "hidden": ""}}
    ])");
}

TEST(ShopSecrets, SavingMovesEverySecretOutOfTheList) {
    FakeCredentialStore store;
    const auto saved = xq::separateSecretsForSaving(shopsInMemory(), store);

    EXPECT_TRUE(saved.allSecretsKept);
    const std::string text = saved.list.dump();
    EXPECT_EQ(text.find("cs_alpha_secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("wp pass word"), std::string::npos) << text;
    EXPECT_EQ(saved.list[0]["user"]["hidden"], "");
    EXPECT_EQ(saved.list[0]["wpUser"]["hidden"], "");
    // Public halves and the rest of the record stay, in their order.
    EXPECT_EQ(saved.list[0]["user"]["user"], "ck_alpha");
    EXPECT_EQ(saved.list[0]["wpUser"]["user"], "admin");
    EXPECT_EQ(saved.list[0].begin().key(), "id");
    EXPECT_FALSE(saved.list[1].contains("wpUser"));

    EXPECT_EQ(store.secret("shop-a", Kind::ConsumerSecret), "cs_alpha_secret");
    EXPECT_EQ(store.secret("shop-a", Kind::WordPressPassword), "wp pass word");
    // The empty secret of shop-b is not stored, and nothing is removed.
    EXPECT_EQ(store.sets, 2);
    EXPECT_EQ(store.removes, 0);
    EXPECT_FALSE(store.secret("shop-b", Kind::ConsumerSecret).has_value());
}

TEST(ShopSecrets, ARefusedSecretIsReportedAndStillNotWritten) {
    FakeCredentialStore store;
    store.refuseWrites = true;
    const auto saved = xq::separateSecretsForSaving(shopsInMemory(), store);

    EXPECT_FALSE(saved.allSecretsKept);
    EXPECT_EQ(saved.list.dump().find("cs_alpha_secret"), std::string::npos);
    EXPECT_EQ(saved.list[0]["user"]["hidden"], "");
}

TEST(ShopSecrets, MalformedEntriesAreLeftAlone) {
    FakeCredentialStore store;
    const auto odd = json::parse(R"([
        42,
        {"title": "no id", "user": {"user": "u", "hidden": "orphan"}},
        {"id": "c", "user": "not an object"},
        {"id": "d", "user": {"user": "u"}}
    ])");
    const auto saved = xq::separateSecretsForSaving(odd, store);
    EXPECT_FALSE(saved.allSecretsKept) << "a secret without a shop id cannot be kept";
    EXPECT_EQ(saved.list.dump().find("orphan"), std::string::npos);
    EXPECT_EQ(saved.list[0], 42);
    EXPECT_EQ(saved.list[2]["user"], "not an object");
    EXPECT_FALSE(saved.list[3]["user"].contains("hidden"));

    EXPECT_TRUE(xq::separateSecretsForSaving(json::object(), store).list.is_object());
}

TEST(ShopSecrets, RemovedShopsLoseTheirSecrets) {
    FakeCredentialStore store;
    xq::separateSecretsForSaving(shopsInMemory(), store);
    auto after = shopsInMemory();
    after.erase(0);

    xq::forgetSecretsOfRemovedShops(shopsInMemory(), after, store);

    EXPECT_FALSE(store.secret("shop-a", Kind::ConsumerSecret).has_value());
    EXPECT_FALSE(store.secret("shop-a", Kind::WordPressPassword).has_value());
    EXPECT_EQ(store.removes, 2) << "shop-b is still listed";
}

} // namespace
