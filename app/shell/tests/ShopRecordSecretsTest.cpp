#include "MemoryCredentialStore.h"
#include "XQShopSecrets.h"
#include "XQWoo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The shop records' own coding, saved without secrets and read back whole.
TEST(ShopRecordSecrets, RecordsRoundTripThroughTheirCodingWithoutSecretsOnDisk) {
    const std::vector<XQWoo> records{
        XQWoo("id-1", "Shop one", "https://one.example", "ck_1", "cs_one", "admin", "wp one"),
        XQWoo("id-2", "Shop two", "https://two.example", "ck_2", "cs_two", std::nullopt, std::nullopt),
    };
    xq::MemoryCredentialStore store;
    nlohmann::ordered_json encoded = nlohmann::ordered_json::array();
    for (const auto& record : records)
        encoded.push_back(record);

    const std::string file = xq::separateSecretsForSaving(encoded, store).list.dump();
    for (const char* secret : {"cs_one", "wp one", "cs_two"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    // The file still decodes: the secret halves are there, empty.
    const auto onDisk = nlohmann::json::parse(file).get<std::vector<XQWoo>>();
    EXPECT_EQ(onDisk[0].user.hidden, "");

    // The secrets come back from the store, each under its shop and kind.
    auto back = nlohmann::json::parse(file).get<std::vector<XQWoo>>();
    for (XQWoo& woo : back) {
        woo.user.hidden = store.secret(woo.id, xq::XQCredentialStore::Kind::ConsumerSecret).value_or("");
        if (woo.wpUser)
            woo.wpUser->hidden =
                store.secret(woo.id, xq::XQCredentialStore::Kind::WordPressPassword).value_or("");
    }
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].user.hidden, "cs_one");
    ASSERT_TRUE(back[0].wpUser.has_value());
    EXPECT_EQ(back[0].wpUser->user, "admin");
    EXPECT_EQ(back[0].wpUser->hidden, "wp one");
    EXPECT_EQ(back[1].user.hidden, "cs_two");
    EXPECT_FALSE(back[1].wpUser.has_value());
    EXPECT_EQ(back[1].title, "Shop two");
}

} // namespace
