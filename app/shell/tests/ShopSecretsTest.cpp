#include "XQShopSecrets.h"

#include <gtest/gtest.h>

namespace {

using ordered_json = nlohmann::ordered_json;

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

// The form that reaches the file: every secret blanked, the public halves and the rest of each
// record kept in their order.
TEST(ShopSecrets, TheSavedFormBlanksEverySecretAndKeepsTheRest) {
    const ordered_json saved = xq::withoutSecrets(shopsInMemory());
    const std::string text = saved.dump();
    EXPECT_EQ(text.find("cs_alpha_secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("wp pass word"), std::string::npos) << text;
    EXPECT_EQ(saved[0]["user"]["hidden"], "");
    EXPECT_EQ(saved[0]["wpUser"]["hidden"], "");
    EXPECT_EQ(saved[0]["user"]["user"], "ck_alpha");
    EXPECT_EQ(saved[0]["wpUser"]["user"], "admin");
    EXPECT_EQ(saved[0].begin().key(), "id");
    EXPECT_FALSE(saved[1].contains("wpUser"));
}

TEST(ShopSecrets, MalformedEntriesAreLeftAlone) {
    const auto odd = ordered_json::parse(R"([
        42,
        {"title": "no id", "user": {"user": "u", "hidden": "orphan"}},
        {"id": "c", "user": "not an object"},
        {"id": "d", "user": {"user": "u"}}
    ])");
    const ordered_json saved = xq::withoutSecrets(odd);
    EXPECT_EQ(saved.dump().find("orphan"), std::string::npos);
    EXPECT_EQ(saved[0], 42);
    EXPECT_EQ(saved[2]["user"], "not an object");
    EXPECT_FALSE(saved[3]["user"].contains("hidden"));

    EXPECT_TRUE(xq::withoutSecrets(ordered_json::object()).is_object());
}

} // namespace
