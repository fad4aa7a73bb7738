/*
 * Checks the REST interface of the shop over real connections: paging, credentials, products,
 * coupons, media uploads, order filters and the request log. The fixture starts a shop with known
 * credentials and a fixed clock. Tests put records in directly or create them through requests,
 * then compare status, headers and JSON of the answers, and often look into the shop itself to see
 * what was stored or left alone. Refusals are told apart by their error code and not by status
 * alone, because several of them share a status.
 */
#include "TestShop.h"

#include "ShopClient.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace xq::testshop;
using namespace xq::testshop::test;

namespace {

// Holds one shop per test. It starts without records, so counts and totals in a test come from
// what that test adds.
class ShopTest : public ::testing::Test {
protected:
    void SetUp() override {
        shop.setCredentials("ck_test", "cs_test");
        // Records created through requests take their date from this clock, which lets a test
        // compare the date exactly.
        shop.setFixedNow("2026-03-05T14:07:09");
        ASSERT_TRUE(shop.start());
    }

    // Adds products with ids 1 to n, dated by the second: product 7 gets a date ending in :07, so
    // a higher id is a newer product.
    void addProducts(int n) {
        for (int i = 1; i <= n; ++i)
            shop.addProduct({{"id", i},
                             {"name", "P" + std::to_string(i)},
                             {"date_created",
                              "2025-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60)},
                             {"images", Json::array()}});
    }

    // Reads through the result, so callers first assert that a response came. A body that is not
    // JSON makes the parser throw and fails the test.
    static Json body(const httplib::Result& res) { return Json::parse(res->body); }

    TestShop shop;
};

// Product i is dated i seconds past midnight, so the list runs from id 25 down to 1 and the first
// id of a page tells how many records were skipped.
TEST_F(ShopTest, ListsPageByPageWithTotalsInHeaders) {
    // 25 products, dated one second apart: newest first.
    for (int i = 1; i <= 25; ++i)
        shop.addProduct(
            {{"id", i},
             {"name", "P" + std::to_string(i)},
             {"date_created", "2025-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i)},
             {"images", Json::array()}});
    auto client = authedClient(shop);

    struct Case {
        std::string query;
        size_t count;
        int64_t firstId;
        std::string totalPages;
    };
    // With 7 per page, page 2 skips 25 to 19 and starts at 18, and 25 products need 4 pages. Page
    // 999999999999999999 times 10 is beyond a signed 64-bit number; the answer must still be an
    // empty list and not a page from a wrapped offset.
    const Case cases[] = {
        {"", 10, 25, "3"},      // default page size 10
        {"?page=3", 5, 5, "3"}, // the short last page
        {"?page=4", 0, 0, "3"}, // past the end: an empty list, not an error
        {"?page=999999999999999999", 0, 0, "3"},
        {"?page=1&per_page=25", 25, 25, "1"},
        {"?per_page=100", 25, 25, "1"},      // the maximum
        {"?&page=2&per_page=7", 7, 18, "4"}, // a query that starts with "?&"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = client.Get("/wp-json/wc/v3/products" + c.query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // The total stays 25 on every page, including the empty ones past the end.
        EXPECT_EQ(res->get_header_value("X-WP-Total"), "25");
        EXPECT_EQ(res->get_header_value("X-WP-TotalPages"), c.totalPages);
        Json list = body(res);
        ASSERT_TRUE(list.is_array());
        ASSERT_EQ(list.size(), c.count);
        // An empty page has no first record to look at; its firstId of 0 is a filler.
        if (c.count) {
            EXPECT_EQ(list[0]["id"], c.firstId);
        }
    }
    auto middle = client.Get("/wp-json/wc/v3/products?page=2");
    ASSERT_TRUE(middle);
    const std::string link = middle->get_header_value("Link");
    // Page 2 of 3 has a neighbour on both sides, so both links must be there. The checks look at
    // the end of each URL, which leaves host and port open.
    EXPECT_NE(link.find("page=1>; rel=\"prev\""), std::string::npos) << link;
    EXPECT_NE(link.find("page=3>; rel=\"next\""), std::string::npos) << link;
}

// The values 0 and 101 lie just outside the allowed 1 to 100 for per_page. Text, fractions and
// negative numbers must be refused too, not cut down to something usable, and the three lists must
// agree on this.
TEST_F(ShopTest, RejectsBadPagingArguments) {
    auto client = authedClient(shop);
    for (const std::string query :
         {"per_page=101", "per_page=0", "page=0", "page=-1", "page=abc", "per_page=1.5"}) {
        SCOPED_TRACE(query);
        for (const std::string path :
             {"/wp-json/wc/v3/products?", "/wp-json/wc/v3/orders?", "/wp-json/wc/v3/coupons?"}) {
            auto res = client.Get(path + query);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 400);
            Json err = body(res);
            EXPECT_EQ(err["code"], "rest_invalid_param");
            EXPECT_EQ(err["data"]["status"], 400);
            EXPECT_TRUE(err["message"].is_string());
        }
    }
}

// Two kinds of refusal are told apart. A header that yields no key pair, such as "Bearer abc" or
// "Basic !!!", is treated like no header at all; a readable pair with a wrong key or secret gets
// the authentication error.
TEST_F(ShopTest, ChecksBasicAuthenticationOnEveryWooRoute) {
    addProducts(1);
    struct Case {
        std::string name;
        // nullopt sends no header at all, which differs from sending one that cannot be read.
        std::optional<std::string> auth;
        int status;
        std::string code;
    };
    const Case cases[] = {
        {"none", std::nullopt, 401, "woocommerce_rest_cannot_view"},
        {"wrong key", basicAuth("ck_other", "cs_test"), 401, "woocommerce_rest_authentication_error"},
        {"wrong secret", basicAuth("ck_test", "cs_other"), 401, "woocommerce_rest_authentication_error"},
        {"not basic", std::string("Bearer abc"), 401, "woocommerce_rest_cannot_view"},
        {"garbage", std::string("Basic !!!"), 401, "woocommerce_rest_cannot_view"},
        {"right", basicAuth("ck_test", "cs_test"), 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string path :
             {"/wp-json/wc/v3/products", "/wp-json/wc/v3/orders", "/wp-json/wc/v3/coupons"}) {
            // A plain client is used so that the header under test is the only Authorization
            // header in the request.
            auto client = plainClient(shop);
            httplib::Headers headers;
            if (c.auth)
                headers.emplace("Authorization", *c.auth);
            auto res = client.Get(path, headers);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status) << path;
            // The accepted case has an empty code and answers with a list, so there is no error
            // object to check.
            if (!c.code.empty()) {
                Json err = body(res);
                EXPECT_EQ(err["code"], c.code);
                EXPECT_EQ(err["data"]["status"], c.status);
            }
        }
    }
    // Writes without credentials are refused before anything changes.
    auto anonymous = plainClient(shop);
    auto res = anonymous.Post("/wp-json/wc/v3/products", R"({"name":"X"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // The same lack of credentials gives another code for a write than for a read: cannot_create
    // instead of cannot_view.
    EXPECT_EQ(body(res)["code"], "woocommerce_rest_cannot_create");
    // The one product is from addProducts above; the refused request added none.
    EXPECT_EQ(shop.products().size(), 1u);
}

// Follows one product from creation through an update, then sends requests that must be refused
// and checks that they left nothing behind.
TEST_F(ShopTest, CreatesAndUpdatesProducts) {
    auto client = authedClient(shop);
    auto created =
        client.Post("/wp-json/wc/v3/products",
                    R"({"name":"Blue Mug","description":"d","short_description":"s","virtual":false,)"
                    R"("regular_price":"12.50","manage_stock":true,"stock_quantity":4,"status":"draft"})",
                    "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    Json p = body(created);
    ASSERT_TRUE(p["id"].is_number_integer());
    EXPECT_EQ(p["name"], "Blue Mug");
    // The request names regular_price but not price, so the shop derives the selling price from
    // it.
    EXPECT_EQ(p["price"], "12.50");
    EXPECT_EQ(p["regular_price"], "12.50");
    EXPECT_EQ(p["stock_quantity"], 4);
    EXPECT_EQ(p["status"], "draft");
    EXPECT_EQ(p["date_created"], "2026-03-05T14:07:09");
    // No images were sent, yet the member must be an array, so that a client can loop over it
    // without a check.
    EXPECT_TRUE(p["images"].is_array());
    const int64_t id = p["id"];

    // The update keeps what it does not name; without stock management the quantity goes.
    auto updated =
        client.Put("/wp-json/wc/v3/products/" + std::to_string(id),
                   R"({"name":"Red Mug","manage_stock":false,"regular_price":"9"})", "application/json");
    ASSERT_TRUE(updated);
    ASSERT_EQ(updated->status, 200);
    Json u = body(updated);
    EXPECT_EQ(u["id"], id);
    EXPECT_EQ(u["name"], "Red Mug");
    // The description comes from the first request; the update did not mention it and must not
    // blank it.
    EXPECT_EQ(u["description"], "d");
    EXPECT_EQ(u["price"], "9");
    EXPECT_TRUE(u["stock_quantity"].is_null());
    // Still one product: the PUT changed the stored record instead of adding a second one.
    ASSERT_EQ(shop.products().size(), 1u);
    EXPECT_EQ(shop.products()[0]["name"], "Red Mug");

    struct Bad {
        std::string method, path, body;
        int status;
        std::string code;
    };
    // An unknown id is a 400 for PUT but a 404 for GET, under the same code. Types are strict:
    // "maybe" is no boolean, and a price must be a string, so 12 is refused. Broken JSON has a
    // code of its own, and DELETE on the whole collection matches no route.
    const Bad bad[] = {
        {"PUT", "/wp-json/wc/v3/products/999999", R"({"name":"x"})", 400,
         "woocommerce_rest_product_invalid_id"},
        {"GET", "/wp-json/wc/v3/products/999999", "", 404, "woocommerce_rest_product_invalid_id"},
        {"POST", "/wp-json/wc/v3/products", R"({"name":"x","virtual":"maybe"})", 400, "rest_invalid_param"},
        {"POST", "/wp-json/wc/v3/products", R"({"name":"x","regular_price":12})", 400, "rest_invalid_param"},
        {"POST", "/wp-json/wc/v3/products", R"({"name":"x","images":[{"id":424242}]})", 400,
         "woocommerce_product_invalid_image_id"},
        {"POST", "/wp-json/wc/v3/products", R"({"name":)", 400, "rest_invalid_json"},
        {"DELETE", "/wp-json/wc/v3/products", "", 404, "rest_no_route"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.method + " " + b.path + " " + b.body);
        // The client has one method per HTTP verb, so the verb in the table picks the call.
        // Anything other than PUT, POST and GET is sent as DELETE.
        httplib::Result res = b.method == "PUT"    ? client.Put(b.path, b.body, "application/json")
                              : b.method == "POST" ? client.Post(b.path, b.body, "application/json")
                              : b.method == "GET"  ? client.Get(b.path)
                                                   : client.Delete(b.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, b.status);
        EXPECT_EQ(body(res)["code"], b.code);
    }
    EXPECT_EQ(shop.products().size(), 1u);
}

// Takes one coupon through creation, a rejected duplicate, reading, updating and deletion. The
// steps build on each other: the id from the first answer is used until the coupon is gone.
TEST_F(ShopTest, CouponLifecycle) {
    auto client = authedClient(shop);
    // A new coupon from a client carries id 0, which means "not yet in the shop".
    auto created = client.Post(
        "/wp-json/wc/v3/coupons",
        R"({"id":0,"code":"Spring25","amount":"25","discount_type":"percent","product_ids":[],"individual_use":true})",
        "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    Json c = body(created);
    const int64_t id = c["id"];
    // The 0 that was sent must be replaced by an id of the shop's own, or the path built from it
    // below would lead nowhere.
    EXPECT_GT(id, 0);
    // Codes are stored in lower case. That is why "SPRING25" below counts as a duplicate of
    // "Spring25".
    EXPECT_EQ(c["code"], "spring25");
    // Amounts come back with two decimals: "25" becomes "25.00", and "30.5" in the update below
    // becomes "30.50".
    EXPECT_EQ(c["amount"], "25.00");
    EXPECT_EQ(c["individual_use"], true);
    EXPECT_TRUE(c["usage_limit"].is_null());
    EXPECT_EQ(c["product_ids"], Json::array());

    auto dup = client.Post("/wp-json/wc/v3/coupons", R"({"code":"SPRING25"})", "application/json");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->status, 400);
    EXPECT_EQ(body(dup)["code"], "woocommerce_rest_coupon_code_already_exists");

    auto missing = client.Post("/wp-json/wc/v3/coupons", R"({"amount":"5"})", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    // A coupon cannot be made without a code, although the amount alone would be valid.
    EXPECT_EQ(body(missing)["code"], "rest_missing_callback_param");

    const std::string path = "/wp-json/wc/v3/coupons/" + std::to_string(id);
    auto one = client.Get(path);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(body(one)["code"], "spring25");

    // The body repeats the coupon's own code. The duplicate check must not count the coupon
    // against itself, or a client that sends back the full record could never save it.
    auto updated = client.Put(
        path, R"({"id":)" + std::to_string(id) + R"(,"code":"spring25","amount":"30.5","usage_limit":5})",
        "application/json");
    ASSERT_TRUE(updated);
    ASSERT_EQ(updated->status, 200);
    EXPECT_EQ(body(updated)["amount"], "30.50");
    EXPECT_EQ(body(updated)["usage_limit"], 5);

    auto list = client.Get("/wp-json/wc/v3/coupons");
    ASSERT_TRUE(list);
    EXPECT_EQ(body(list).size(), 1u);
    EXPECT_EQ(list->get_header_value("X-WP-Total"), "1");

    // Coupons cannot go to the trash: without force the shop refuses and keeps the coupon.
    auto trash = client.Delete(path);
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->status, 501);
    EXPECT_EQ(body(trash)["code"], "woocommerce_rest_trash_not_supported");
    EXPECT_EQ(shop.coupons().size(), 1u);

    auto gone = client.Delete(path + "?force=true");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 200);
    // A deletion answers with the coupon it removed, so the client can still see what is gone.
    EXPECT_EQ(body(gone)["id"], id);
    EXPECT_EQ(shop.coupons().size(), 0u);

    // After the deletion, reading and deleting again must both report an unknown id; a second
    // delete does not count as done.
    for (const std::string method : {"GET", "DELETE"}) {
        auto res = method == "GET" ? client.Get(path) : client.Delete(path + "?force=true");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(body(res)["code"], "woocommerce_rest_shop_coupon_invalid_id");
    }
}

// WooCommerce skips members sent as null; an empty expiry, a usage limit of 0 and an empty spend
// limit clear the field.
TEST_F(ShopTest, CouponFieldsClearAsInWooCommerce) {
    auto client = authedClient(shop);
    // Put straight into the shop with the fields filled, so that a later null or empty value shows
    // whether it was kept or cleared.
    const int64_t id = shop.addCoupon(Json{{"code", "clear-me"},
                                           {"date_expires", "2026-12-31T00:00:00"},
                                           {"usage_limit", 5},
                                           {"usage_limit_per_user", 2},
                                           {"minimum_amount", "50.00"}});
    const std::string path = "/wp-json/wc/v3/coupons/" + std::to_string(id);
    auto kept = client.Put(path, R"({"date_expires":null,"usage_limit":null,"minimum_amount":null})",
                           "application/json");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->status, 200);
    // The nulls in the request must change nothing: the three values are those the coupon was
    // added with.
    EXPECT_EQ(body(kept)["date_expires"], "2026-12-31T00:00:00");
    EXPECT_EQ(body(kept)["usage_limit"], 5);
    EXPECT_EQ(body(kept)["minimum_amount"], "50.00");

    auto dated = client.Put(path, R"({"date_expires":"2027-01-15"})", "application/json");
    ASSERT_TRUE(dated);
    // A date without a time is taken as midnight of that day.
    EXPECT_EQ(body(dated)["date_expires"], "2027-01-15T00:00:00");

    auto cleared = client.Put(
        path, R"({"date_expires":"","usage_limit":0,"usage_limit_per_user":0,"minimum_amount":""})",
        "application/json");
    ASSERT_TRUE(cleared);
    ASSERT_EQ(cleared->status, 200);
    EXPECT_TRUE(body(cleared)["date_expires"].is_null());
    // The GMT twin of the expiry was not in the request, yet it has to follow, or the two dates
    // would contradict each other.
    EXPECT_TRUE(body(cleared)["date_expires_gmt"].is_null());
    EXPECT_TRUE(body(cleared)["usage_limit"].is_null());
    EXPECT_TRUE(body(cleared)["usage_limit_per_user"].is_null());
    // A cleared spend limit reads "0.00", unlike the expiry and the usage limits, which become
    // null.
    EXPECT_EQ(body(cleared)["minimum_amount"], "0.00");
}
// Tries both ways to sign in for an upload, an application password and the shop's consumer pair,
// then uses the stored image in products.
TEST_F(ShopTest, UploadsMediaWithEitherCredentialKind) {
    shop.setWordPressUser("editor", "abcd EFGH ijkl MNOP qrst UVWX");
    // The eight bytes of the PNG signature followed by plain text. The uploads must succeed with
    // it, so the shop does not insist on a picture that can be decoded.
    const std::string png = "\x89PNG\r\n\x1a\nnot really an image";
    struct Case {
        std::string name;
        std::string auth;
        int status;
        std::string code;
    };
    // The application password is accepted with or without its blanks. A wrong password and an
    // unknown user have codes of their own, so a client can tell which half of the pair is wrong.
    const Case cases[] = {
        {"application password", basicAuth("editor", "abcd EFGH ijkl MNOP qrst UVWX"), 201, ""},
        {"application password without blanks", basicAuth("editor", "abcdEFGHijklMNOPqrstUVWX"), 201, ""},
        {"consumer pair", basicAuth("ck_test", "cs_test"), 201, ""},
        {"wrong password", basicAuth("editor", "nope"), 401, "incorrect_password"},
        {"unknown user", basicAuth("someone", "abcdEFGHijklMNOPqrstUVWX"), 401, "invalid_username"},
        {"none", "", 401, "rest_cannot_create"},
    };
    int created = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = plainClient(shop);
        httplib::Headers headers = {{"Content-Disposition", "attachment; filename=\"My Photo.png\""}};
        // An empty auth stands for no header; sending an empty one would be another case.
        if (!c.auth.empty())
            headers.emplace("Authorization", c.auth);
        auto res = client.Post("/wp-json/wp/v2/media", headers, png, "image/png");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, c.status);
        Json j = body(res);
        if (c.status != 201) {
            EXPECT_EQ(j["code"], c.code);
            // A refused upload has no media record, so the checks below do not apply to it.
            continue;
        }
        ++created;
        ASSERT_TRUE(j["id"].is_number_integer());
        EXPECT_EQ(j["mime_type"], "image/png");
        EXPECT_EQ(j["media_type"], "image");
        const std::string url = j["source_url"];
        // The address must start with this shop's own base URL, because the base is cut off below
        // to get the path for the client.
        ASSERT_EQ(url.rfind(shop.baseUrl() + "/wp-content/uploads/", 0), 0u) << url;
        // The uploaded bytes come back from the source URL.
        auto file = client.Get(url.substr(shop.baseUrl().size()));
        ASSERT_TRUE(file);
        // The length is compared as well, so a body cut short or changed on the way would show.
        EXPECT_EQ(file->body, png);
    }
    // Three of the six uploads are accepted; the refused ones must not have left a file behind.
    EXPECT_EQ(shop.media().size(), static_cast<size_t>(created));

    // A product can then use the uploaded image by id.
    const int64_t mediaId = shop.media()[0]["id"];
    auto client = authedClient(shop);
    auto p = client.Post("/wp-json/wc/v3/products",
                         R"({"name":"With image","images":[{"id":)" + std::to_string(mediaId) + "}]}",
                         "application/json");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->status, 201);
    Json images = body(p)["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["id"], mediaId);
    // The request gave the id alone, and the shop filled in the address from the media record.
    EXPECT_EQ(images[0]["src"], shop.media()[0]["source_url"]);

    // An update may name the image a product already has, uploaded or not.
    shop.addProduct(
        {{"id", 500},
         {"name", "Seeded"},
         {"images", Json::array({Json{{"id", 77}, {"src", "http://x/a.png"}, {"name", "a"}, {"alt", ""}}})}});
    // Image 77 was never uploaded, so it is not among the media. It is accepted because product
    // 500 already carries it; an id known to neither is refused, as the test of product creation
    // shows.
    auto keep = client.Put("/wp-json/wc/v3/products/500", R"({"name":"Seeded","images":[{"id":77}]})",
                           "application/json");
    ASSERT_TRUE(keep);
    ASSERT_EQ(keep->status, 200);
    // The request had no src, so the address has to come from the image the product already had.
    EXPECT_EQ(body(keep)["images"][0]["src"], "http://x/a.png");

    auto noDisposition = client.Post("/wp-json/wp/v2/media", png, "image/png");
    ASSERT_TRUE(noDisposition);
    // The client sends a valid consumer pair here, so the 400 is due to the missing header and not
    // to the sign-in.
    EXPECT_EQ(noDisposition->status, 400);
    EXPECT_EQ(body(noDisposition)["code"], "rest_upload_no_content_disposition");
}

// Slashes are merged wherever they occur in the path, and one at the end is ignored, so both
// spellings reach the product list.
TEST_F(ShopTest, ServesPathsWithRepeatedSlashesAndTheFavicon) {
    addProducts(3);
    auto client = authedClient(shop);
    for (const std::string path :
         {"//wp-json/wc/v3/products?page=1&per_page=25", "///wp-json//wc/v3/products/"}) {
        SCOPED_TRACE(path);
        auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(body(res).size(), 3u);
    }
    // Asked for without credentials, as a browser would do; the icon must not be behind the
    // sign-in.
    auto icon = plainClient(shop).Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    // The first eight bytes are the PNG signature, which shows that the body fits its content
    // type.
    EXPECT_EQ(icon->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The client is signed in, so the refusal is about the path alone.
    auto unknown = client.Get("/wp-json/wc/v3/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(body(unknown)["code"], "rest_no_route");
}

TEST_F(ShopTest, FiltersOrdersByProductSearchAndStatus) {
    // Builds an order with just the members that the filters and the sort order look at. Line ids
    // are ten times the order id, so they never equal an order number used here.
    auto order = [](int64_t id, const std::string& date, const std::string& email, const std::string& last,
                    int64_t product, const std::string& status) {
        return Json{{"id", id},
                    {"status", status},
                    {"date_created", date},
                    {"billing", {{"first_name", "Ann"}, {"last_name", last}, {"email", email}}},
                    {"line_items", Json::array({Json{{"id", id * 10},
                                                     {"name", "Item " + std::to_string(product)},
                                                     {"product_id", product},
                                                     {"quantity", 1}}})}};
    };
    // Order 2 is the newest, 3 and 4 share a date, and 1 is the oldest. Product 7 is in orders 1,
    // 3 and 4, the name Rossi in 1 and 4.
    shop.addOrder(order(1, "2025-01-01T10:00:00", "ann@example.com", "Rossi", 7, "completed"));
    shop.addOrder(order(2, "2025-01-03T10:00:00", "Ann@Example.com", "Verdi", 8, "refunded"));
    shop.addOrder(order(3, "2025-01-02T10:00:00", "bob@example.org", "Bianchi", 7, "cancelled"));
    shop.addOrder(order(4, "2025-01-02T10:00:00", "carl@example.org", "Rossi", 7, "processing"));
    auto client = authedClient(shop);
    struct Case {
        std::string query;
        // The expected ids in the order of the answer, so the sorting is checked along with the
        // filter.
        std::vector<int64_t> ids;
    };
    // %40 and %20 must be decoded to @ and a blank before the search. "search=3" finds order 3
    // alone, although order 2 is dated the 3rd. Two filters in one query must both hold: product 7
    // with status completed leaves order 1.
    const Case cases[] = {
        {"", {2, 4, 3, 1}}, // newest first; equal dates: higher id first
        {"?&page=1&product=7", {4, 3, 1}},
        {"?product=8", {2}},
        {"?product=99", {}},
        {"?per_page=100&search=ann%40example.com", {2, 1}}, // e-mail match ignores case
        {"?search=rossi", {4, 1}},
        {"?search=item%208", {2}},
        {"?search=3", {3}}, // an order number
        {"?status=refunded,cancelled", {2, 3}},
        {"?product=7&status=completed", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = client.Get("/wp-json/wc/v3/orders" + c.query);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        std::vector<int64_t> ids;
        for (const auto& o : body(res))
            ids.push_back(o["id"]);
        EXPECT_EQ(ids, c.ids);
        // The total counts the matches of the filter and not all four orders, since a client works
        // out its number of pages from it.
        EXPECT_EQ(res->get_header_value("X-WP-Total"), std::to_string(c.ids.size()));
    }
}

// Written as raw bytes because a client library would choose the header order and spelling itself.
// "Connection: close" lets rawExchange end with the answer instead of waiting for its time-out.
TEST_F(ShopTest, LogsRequestsExactlyAsSent) {
    const std::string body = R"({"name":"Logged"})";
    const std::string request = "POST //wp-json/wc/v3/products?&x=1 HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Zeta: last-alphabetically-first\r\n"
                                "Authorization: " +
                                basicAuth("ck_test", "cs_test") +
                                "\r\n"
                                "content-type: application/json\r\n"
                                "Alpha: a\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) +
                                "\r\n"
                                "Connection: close\r\n\r\n" +
                                body;
    const std::string answer = rawExchange(shop.port(), request);
    ASSERT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;

    auto log = shop.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    // The double slash and the "?&" are still there, although the request was routed as if the
    // path had single slashes: the log keeps the target as it came.
    EXPECT_EQ(log[0].target, "//wp-json/wc/v3/products?&x=1");
    std::vector<std::string> names;
    for (const auto& h : log[0].headers)
        names.push_back(h.first);
    // Neither sorted nor respelled: Zeta stays before Alpha, and content-type keeps its small
    // letters.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Zeta", "Authorization", "content-type", "Alpha",
                                               "Content-Length", "Connection"}));
    // The lookup by name ignores case, as HTTP header names do; the header was sent as
    // "content-type".
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[0].body, body);

    // Empties the log so that the entries counted below start again at index 0.
    shop.clearRequests();
    EXPECT_TRUE(shop.requests().empty());
    auto client = authedClient(shop);
    client.Get("/wp-json/wc/v3/products?page=2&per_page=25");
    client.Get("/favicon.ico");
    log = shop.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products?page=2&per_page=25");
    EXPECT_EQ(log[1].target, "/favicon.ico");
}

// The chunk sizes count bytes in hex: 5 for {"amo and 9 for unt":"7"}. Joined they make
// {"amount":"7"}, and the chunk of size 0 ends the body.
TEST_F(ShopTest, ReadsChunkedBodiesAndAnswersExpectContinue) {
    const std::string request = "PUT /wp-json/wc/v3/coupons/1 HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                                basicAuth("ck_test", "cs_test") +
                                "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nExpect: "
                                "100-continue\r\nConnection: close\r\n\r\n"
                                "5\r\n{\"amo\r\n9\r\nunt\":\"7\"}\r\n0\r\n\r\n";
    // Starts at "1.00", so that the "7.00" at the end can only come from the chunked body.
    shop.addCoupon(xq::testshop::Json{{"id", 1}, {"code", "x"}, {"amount", "1.00"}});
    const std::string answer = rawExchange(shop.port(), request);
    // The interim 100 must come first and the real answer follow on the same connection. The test
    // sends its body at once and does not wait for the 100.
    EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200", 0), 0u) << answer;
    // The log holds the joined body without chunk sizes, though the headers above are logged as
    // sent.
    EXPECT_EQ(shop.requests().at(0).body, R"({"amount":"7"})");
    EXPECT_EQ(shop.coupons()[0]["amount"], "7.00");
}

} // namespace

// A Qt program that runs the shop in-process takes its C locale from the environment; amounts
// must still read with a decimal point.
TEST_F(ShopTest, AmountsReadWithADecimalPointUnderACommaLocale) {
    // A null argument asks for the current locale without changing it. The name is copied because
    // a later setlocale call may overwrite the text it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8"))
        GTEST_SKIP() << "it_IT.UTF-8 is not installed";
    auto client = authedClient(shop);
    auto created =
        client.Post("/wp-json/wc/v3/coupons", R"({"code":"comma","amount":"5.50"})", "application/json");
    // Restored before the assertions: a failed one leaves the function at once, and the comma
    // locale would stay on for the tests after it.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(body(created)["amount"], "5.50");
}
