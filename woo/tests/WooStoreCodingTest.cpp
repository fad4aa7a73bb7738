// Coding of the store, its status and its cached order lists.

#include "XQWooStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// Encoders write ordered JSON, decoders read plain JSON.
template <class T> json recoded(const T& value) {
    // Going through text matters because the encoder's and the decoder's JSON types differ. The
    // value read back is what a reader of stored text would get, and the keys have lost their
    // written order.
    return json::parse(ordered(value).dump());
}

TEST(WooStoreStatus, RawTextsAreExactAndOthersFail) {
    using S = XQWooStoreStatus;
    for (auto status : {S::none, S::downloading, S::done}) {
        json coded = recoded(status);
        EXPECT_TRUE(coded.is_string());
        EXPECT_EQ(coded.get<S>(), status);
        // The raw text functions and the JSON coding are checked side by side, so a status renamed
        // in one of them but not in the other shows up here.
        EXPECT_EQ(statusFromRawValue(rawValue(status)), status);
    }
    EXPECT_EQ(recoded(S::downloading), json("downloading"));
    // The lookup is exact to the letter case: "Done" is not "done". A miss comes back as an empty
    // optional, while the same miss in JSON throws, as does a value that is no text.
    EXPECT_FALSE(statusFromRawValue("Done"));
    EXPECT_FALSE(statusFromRawValue(""));
    EXPECT_THROW(json("Done").get<S>(), json::exception);
    EXPECT_THROW(json(1).get<S>(), json::exception);
}

// The status goes out as "done" but comes back as none, while the product id and the orders
// survive. A decoded list thus does not pass for one that was just downloaded.
TEST(WooStoreOrderList, DecodesWithStatusNoneAndKeepsIdAndOrders) {
    XQWooAsyncOrderList list{7, XQWooStoreStatus::done,
                             json::parse(R"([{"id":1},{"id":2}])").get<std::vector<XQWooOrder>>()};
    json coded = recoded(list);
    EXPECT_EQ(coded["status"], "done");
    auto decoded = coded.get<XQWooAsyncOrderList>();
    EXPECT_EQ(decoded.productId, 7);
    EXPECT_EQ(decoded.status, XQWooStoreStatus::none);
    ASSERT_EQ(decoded.list.size(), 2u);
    EXPECT_EQ(decoded.list[1].id, 2);
}

TEST(WooStoreOrderList, MisfitValuesTakeTheirDefaults) {
    struct Case {
        const char* what;
        const char* text;
        std::optional<int64_t> productId;
        size_t orders;
    };
    // A misfit costs its own field and leaves the others alone. Within the list it costs the whole
    // field: the first case has one good order and one without an id, and 0 orders are left, not
    // 1. A fraction is not cut down either, so 3.5 gives no product id instead of 3.
    const Case cases[] = {
        {"one order without an id", R"({"productId":3,"status":"done","list":[{"id":1},{"total":"2"}]})", 3,
         0},
        {"no productId", R"({"status":"done","list":[{"id":1}]})", std::nullopt, 1},
        {"productId null", R"({"productId":null,"list":[{"id":1}]})", std::nullopt, 1},
        {"productId a text", R"({"productId":"3","list":[{"id":1}]})", std::nullopt, 1},
        {"productId a fraction", R"({"productId":3.5,"list":[]})", std::nullopt, 0},
        {"list null", R"({"productId":3,"list":null})", 3, 0},
        {"list absent", R"({"productId":3})", 3, 0},
        {"list an object", R"({"productId":3,"list":{"id":1}})", 3, 0},
        {"unknown status", R"({"productId":3,"status":"later","list":[]})", 3, 0},
    };
    for (const auto& c : cases) {
        auto decoded = json::parse(c.text).get<XQWooAsyncOrderList>();
        EXPECT_EQ(decoded.productId, c.productId) << c.what;
        EXPECT_EQ(decoded.status, XQWooStoreStatus::none) << c.what;
        EXPECT_EQ(decoded.list.size(), c.orders) << c.what;
    }
    // Leniency ends at the outermost value: something other than an object has no fields to
    // default, so decoding throws.
    EXPECT_THROW(json::parse("[]").get<XQWooAsyncOrderList>(), json::exception);
}

// A missing product id is left out of the written object, not written as null, whereas the empty
// list is still written as an array.
TEST(WooStoreOrderList, WithoutProductIdEncodesNoProductId) {
    auto decoded = json::parse(R"({"list":[]})").get<XQWooAsyncOrderList>();
    json coded = recoded(decoded);
    EXPECT_FALSE(coded.contains("productId"));
    EXPECT_EQ(coded["status"], "none");
    EXPECT_EQ(coded["list"], json::array());
}

TEST(WooStoreCoding, AnEmptyObjectGivesAnEmptyStoreWithAPlaceholderShop) {
    auto store = XQWooStore::decode(json::object());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->status(), XQWooStoreStatus::downloading);
    EXPECT_TRUE(store->productList().empty());
    EXPECT_TRUE(store->orderList().empty());
    EXPECT_TRUE(store->allEmails().empty());
    EXPECT_EQ(store->woo().title, "XQWoo");
    EXPECT_EQ(store->woo().serverUrl, "");
    EXPECT_FALSE(store->woo().wpUser);
    EXPECT_FALSE(store->woo().id.empty());
    // The placeholder shop gets a new id at each decoding, so two stores decoded from the same
    // empty object do not share one.
    EXPECT_NE(XQWooStore::decode(json::object())->woo().id, store->woo().id);
}

TEST(WooStoreCoding, OneBadValueSparesTheOthers) {
    auto store = XQWooStore::decode(json::parse(R"({
        "productList": [{"id":1,"name":"A","images":[]}, {"id":2,"name":"B"}],
        "orderList": [{"productId":1,"status":"done","list":[{"id":9}]}],
        "woo": {"id":"shop-1","title":"Shop","serverUrl":"https://shop.example","user":{"user":"ck","hidden":"cs"}},
        "allEmails": ["a@example.com"]
    })"));
    // Product 2 has no images, which makes it undecodable, and product 1 is lost with it: the list
    // is taken whole or not at all. The other three fields are unharmed.
    EXPECT_TRUE(store->productList().empty());
    ASSERT_EQ(store->orderList().size(), 1u);
    EXPECT_EQ(store->orderList()[0].productId, 1);
    EXPECT_EQ(store->orderList()[0].status, XQWooStoreStatus::none);
    EXPECT_EQ(store->woo().id, "shop-1");
    EXPECT_EQ(store->woo().serverUrl, "https://shop.example");
    EXPECT_EQ(store->allEmails(), std::vector<std::string>{"a@example.com"});

    // The shop is taken whole as well. An object with nothing but an id yields the placeholder,
    // and even that readable id "x" is not carried over.
    auto badWoo = XQWooStore::decode(json::parse(R"({"woo":{"id":"x"},"allEmails":[1]})"));
    EXPECT_EQ(badWoo->woo().title, "XQWoo");
    EXPECT_NE(badWoo->woo().id, "x");
    EXPECT_TRUE(badWoo->allEmails().empty());

    EXPECT_THROW(XQWooStore::decode(json::array()), json::exception);
    EXPECT_THROW(json("store").get<std::shared_ptr<XQWooStore>>(), json::exception);
}

TEST(WooStoreCoding, RoundTripKeepsListsAndShopButNotSelectionOrStatus) {
    auto store = XQWooStore::decode(json::parse(R"({
        "productList": [{"id":1,"name":"A","images":[]}],
        "orderList": [{"productId":1,"status":"done","list":[{"id":9}]}, {"list":[]}],
        "woo": {"id":"shop-1","title":"Shop","serverUrl":"https://shop.example/","user":{"user":"ck","hidden":"cs"},
                "wpUser":{"user":"wp","hidden":"pw"}},
        "allEmails": ["a@example.com", "b@example.com"]
    })"));
    // Both values are set to something other than what a decoded store starts with; otherwise
    // their loss in the round trip could not be seen.
    store->setSelectedProductId(1);
    store->setStatus(XQWooStoreStatus::done);

    ordered written = *store;
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // The ordered JSON keeps the order of insertion, so this pins the exact sequence of the keys
    // as well as the absence of the selection and the status.
    EXPECT_EQ(keys, (std::vector<std::string>{"productList", "orderList", "woo", "allEmails"}));
    json coded = json::parse(written.dump());

    auto again = coded.get<std::shared_ptr<XQWooStore>>();
    EXPECT_FALSE(again->selectedProductId());
    EXPECT_EQ(again->status(), XQWooStoreStatus::downloading);
    ASSERT_EQ(again->productList().size(), 1u);
    EXPECT_EQ(again->productList()[0].name, "A");
    ASSERT_EQ(again->orderList().size(), 2u);
    EXPECT_EQ(again->orderList()[0].list.size(), 1u);
    // An entry without a product id is kept in its place in the list, not dropped as unusable.
    EXPECT_FALSE(again->orderList()[1].productId);
    // The closing slash of the address survives as typed; decoding does not normalise it.
    EXPECT_EQ(again->woo().serverUrl, "https://shop.example/");
    ASSERT_TRUE(again->woo().wpUser);
    EXPECT_EQ(again->woo().wpUser->hidden, "pw");
    EXPECT_EQ(again->allEmails(), store->allEmails());
}

} // namespace
