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

// Each kind of secret is found in a record where the record's own coding puts it: the pair of the
// saved form's member, both read through the one table of the record's secrets. A record without
// the pair holds no secret of its kind, and the record store's password is no record's.
TEST(ShopRecordSecrets, EachKindIsReadWhereTheRecordsCodingKeepsIt) {
    using Kind = xq::XQCredentialStore::Kind;
    const XQWoo both("id-1", "Shop one", "https://one.example", "ck_1", "cs_one", "admin", "wp one");
    const XQWoo keyOnly("id-2", "Shop two", "https://two.example", "ck_2", "cs_two", std::nullopt,
                        std::nullopt);
    struct Case {
        Kind kind;
        const char* inBoth;
        const char* inKeyOnly; // nothing: the record has no such pair
    };
    const Case cases[] = {{Kind::ConsumerSecret, "cs_one", "cs_two"},
                          {Kind::WordPressPassword, "wp one", nullptr}};
    ASSERT_EQ(std::size(cases), xq::shopSecretKinds.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(xq::credentialKindName(c.kind));
        const xq::ShopSecretField* field = xq::shopSecretField(c.kind);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(xq::shopSecretOf(both, c.kind), nullptr);
        EXPECT_EQ(*xq::shopSecretOf(both, c.kind), c.inBoth);
        EXPECT_EQ(nlohmann::ordered_json(both).at(field->key).at("hidden"), c.inBoth);
        const std::string* inKeyOnly = xq::shopSecretOf(keyOnly, c.kind);
        EXPECT_EQ(inKeyOnly != nullptr, c.inKeyOnly != nullptr);
        EXPECT_EQ(nlohmann::ordered_json(keyOnly).contains(field->key), c.inKeyOnly != nullptr);
        if (inKeyOnly && c.inKeyOnly) {
            EXPECT_EQ(*inKeyOnly, c.inKeyOnly);
        }
    }
    EXPECT_EQ(xq::shopSecretField(Kind::RecordStorePassword), nullptr);
    EXPECT_EQ(xq::shopSecretOf(both, Kind::RecordStorePassword), nullptr);
}

} // namespace
