#include "XQShopSecrets.h"
#include "XQWoo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The shop records' own coding, saved without secrets and read back with every public half.
TEST(ShopRecordSecrets, RecordsRoundTripThroughTheirCodingWithoutSecretsOnDisk) {
    const std::vector<XQWoo> records{
        XQWoo("id-1", "Shop one", "https://one.example", "ck_1", "cs_one", "admin", "wp one"),
        XQWoo("id-2", "Shop two", "https://two.example", "ck_2", "cs_two", std::nullopt, std::nullopt),
    };
    nlohmann::ordered_json encoded = nlohmann::ordered_json::array();
    for (const auto& record : records)
        encoded.push_back(record);

    const std::string file = xq::withoutSecrets(encoded).dump();
    for (const char* secret : {"cs_one", "wp one", "cs_two"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    // The file still decodes: the secret halves are there, empty.
    const auto back = nlohmann::json::parse(file).get<std::vector<XQWoo>>();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].user.user, "ck_1");
    EXPECT_EQ(back[0].user.hidden, "");
    ASSERT_TRUE(back[0].wpUser.has_value());
    EXPECT_EQ(back[0].wpUser->user, "admin");
    EXPECT_EQ(back[0].wpUser->hidden, "");
    EXPECT_EQ(back[1].user.hidden, "");
    EXPECT_FALSE(back[1].wpUser.has_value());
    EXPECT_EQ(back[1].title, "Shop two");
    EXPECT_EQ(back[1].serverUrl, "https://two.example");
}

} // namespace
