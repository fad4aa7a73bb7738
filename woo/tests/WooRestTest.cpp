// The shop record's REST operations against the local test shop: the exact requests they send
// (taken from the shop's request log) and what they make of the answers.

#include "ShopFixture.h"
#include "XQBase64.h"
#include "XQWoo.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace woostoretest {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The header value HTTP Basic authentication expects. The first colon ends the user name, so a
// name can't hold one itself, while a password may.
std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + xq::base64Encode(user + ":" + password);
}

class WooRead : public ShopFixture {};

// The empty first page ends the reading at once. The result is a list with nothing in it, which is
// not the same as no list: that would mean the read had failed.
TEST_F(WooRead, AShopWithoutProductsTakesOneRequest) {
    auto products = woo().productList();
    ASSERT_TRUE(products);
    EXPECT_TRUE(products->empty());
    auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products?page=1&per_page=25");
    EXPECT_EQ(log[0].header("Authorization"), basic(consumerKey, consumerSecret));
}

// 75 products fill three pages of 25 exactly. A full page doesn't tell whether more follow, so a
// fourth request is needed, and its empty answer ends the loop.
TEST_F(WooRead, ThreeFullPagesAndAnEmptyFourthTakeFourRequests) {
    for (int i = 1; i <= 75; ++i)
        addProduct(i, "Product " + std::to_string(i));
    auto products = woo().productList();
    ASSERT_TRUE(products);
    ASSERT_EQ(products->size(), 75u);
    // In the shop's own listing order, page after page.
    auto listed = shop.products();
    // Compared with the shop's own list and not with 1 to 75, because the shop decides the order;
    // the client must only string the pages together.
    for (size_t i = 0; i < 75; ++i)
        ASSERT_EQ((*products)[i].id, listed[i]["id"].get<int64_t>());
    auto log = requests();
    ASSERT_EQ(log.size(), 4u);
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(log[page - 1].target,
                  "/wp-json/wc/v3/products?page=" + std::to_string(page) + "&per_page=25");
}

// 60 products make pages of 25, 25 and 10, so the third page would have been a good one. When it
// fails the caller gets no list at all, not the 50 products already read, which could be taken for
// the whole shop.
TEST_F(WooRead, AFailingThirdPageDropsTheGoodOnes) {
    for (int i = 1; i <= 60; ++i)
        addProduct(i, "Product");
    // One of each sort of failure: an error status with and without a body, a 200 whose body can't
    // be read as a list, and a connection that breaks off. All must end the same way.
    const std::vector<std::pair<const char*, Fault>> faults = {
        {"status 500", Fault::respond(500, R"({"code":"x","message":"x","data":{"status":500}})")},
        {"status 404 without body", Fault::respond(404, "")},
        {"malformed JSON", Fault::respond(200, "[{\"id\":")},
        {"null", Fault::respond(200, "null")},
        {"an object", Fault::respond(200, R"({"id":1,"name":"A","images":[]})")},
        {"closed connection", Fault::closeConnection()},
    };
    for (const auto& [what, fault] : faults) {
        clearLog();
        failProductsPage(3, fault);
        EXPECT_FALSE(woo().productList()) << what;
        // Three requests: the failed page isn't asked for again and the fourth isn't tried.
        EXPECT_EQ(requests().size(), 3u) << what;
        clearFaults();
    }
}

// The query starts with an empty item, hence "?&". Each call makes two requests, as the one order
// is on page 1 and only the empty page 2 ends the reading; the two calls give the four log
// entries.
TEST_F(WooRead, OrderUrlsStartWithQuestionAmpersandAndNameTheProductOnlyWhenGiven) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    auto all = woo().orderList(std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);
    // The product's id is added to every page's query and not just the first; otherwise page 2
    // would list the orders of other products too.
    auto one = woo().orderList(5);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    auto log = requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/orders?&page=1");
    EXPECT_EQ(log[1].target, "/wp-json/wc/v3/orders?&page=2");
    EXPECT_EQ(log[2].target, "/wp-json/wc/v3/orders?&page=1&product=5");
    EXPECT_EQ(log[3].target, "/wp-json/wc/v3/orders?&page=2&product=5");
    for (const auto& r : log) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), basic(consumerKey, consumerSecret));
    }
}

// No per_page is sent, so the shop chooses the size: 25 orders come as 10, 10, 5 and 0. The page
// of 5 doesn't end the reading either, because the client can't know what a full page is; only an
// empty one does.
TEST_F(WooRead, OrderPagesFollowTheServersDefaultPageSize) {
    addProduct(5, "Five");
    for (int i = 1; i <= 25; ++i)
        addOrder(order(i, "a@example.com", {{5, 1}}));
    auto orders = woo().orderList(5);
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->size(), 25u);
    // Default page of 10: three pages and an empty fourth.
    EXPECT_EQ(requests().size(), 4u);
}

// The address is put in front of the path without any tidying: a closing slash gives a double one,
// and a shop in a subfolder keeps its folder. The lists returned are ignored, because only the
// logged targets matter.
TEST_F(WooRead, TheServerUrlIsAPlainPrefix) {
    XQWoo slash = woo();
    slash.serverUrl += "/";
    slash.productList();
    slash.orderList(std::nullopt);
    XQWoo path = woo();
    path.serverUrl += "/shop";
    path.productList();
    auto log = requests();
    // The first two calls must have made one request each for the positions below to fit. How many
    // the last call makes is left open, so this asks for at least three.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].target, "//wp-json/wc/v3/products?page=1&per_page=25");
    EXPECT_EQ(log[1].target, "//wp-json/wc/v3/orders?&page=1");
    EXPECT_EQ(log[2].target, "/shop/wp-json/wc/v3/products?page=1&per_page=25");
}

// Product 5 adds up to 2 + 3 from the two lines of order 1 and 1 from the refunded order 2, which
// is 6. Product 6 has 7 + 4 = 11, and an id that no order names gives 0.
TEST_F(WooRead, UnitsCountEveryLineOfTheProductWhateverTheStatus) {
    addProduct(5, "Five");
    addProduct(6, "Six");
    addOrder(order(1, "a@example.com", {{5, 2}, {5, 3}, {6, 7}}));
    addOrder(order(2, "b@example.com", {{5, 1}}, "refunded"));
    addOrder(order(3, "c@example.com", {{6, 4}}));
    EXPECT_EQ(woo().orderCount(5), 6);
    EXPECT_EQ(woo().orderCount(6), 11);
    EXPECT_EQ(woo().orderCount(99), 0);
}

// The sum would be twice the largest value plus one. Signed overflow is undefined behaviour in
// C++, so the count has to stop at the maximum and stay there while further lines are added.
TEST_F(WooRead, UnitsNearSixtyFourBitsHoldAtTheLargestCount) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, most}}));
    addOrder(order(2, "b@example.com", {{5, 1}, {5, most}}));
    EXPECT_EQ(woo().orderCount(5), most);
}

// Addresses are compared after lower-casing, so orders 1 and 2 count as one, and the first one met
// keeps its place. The É checks that letters beyond ASCII are lowered too, and the order without
// an address adds nothing.
TEST_F(WooRead, EmailsAreLowerCasedAndRepeatsDropped) {
    addProduct(5, "Five");
    addOrder(order(1, "Anna@Example.COM", {{5, 1}}));
    addOrder(order(2, "anna@example.com", {{5, 1}}));
    addOrder(order(3, "ÉLISE@example.com", {{5, 1}}));
    addOrder(order(4, std::nullopt, {{5, 1}}));
    // An order for another product only: its address must not turn up in the result for product 5.
    addOrder(order(5, "zed@example.com", {{6, 1}}));
    // The shop lists the newest order first: 4 (no e-mail), 3, 2, 1.
    EXPECT_EQ(woo().email(5), (std::vector<std::string>{"élise@example.com", "anna@example.com"}));
}

// An empty key is stopped before sending. The lists then report failure as no value, but
// orderCount gives 0 and email an empty list, the same as for a product without orders; only the
// lists let a caller tell the two apart.
TEST_F(WooRead, WithoutAnAuthorizationValueNothingIsSent) {
    addProduct(5, "Five");
    // With a real order in the shop, the 0 and the empty list below can't come from there being
    // nothing to find.
    addOrder(order(1, "a@example.com", {{5, 1}}));
    XQWoo noKey = woo();
    noKey.user.user = "";
    EXPECT_FALSE(noKey.productList());
    EXPECT_FALSE(noKey.orderList(5));
    EXPECT_EQ(noKey.orderCount(5), 0);
    EXPECT_TRUE(noKey.email(5).empty());
    EXPECT_TRUE(requests().empty());
}

class WooWrite : public ShopFixture {};

// One row of the body test: the optional arguments and the complete JSON they must lead to. For
// each optional, absent and empty are different cases: no status leaves the member out, while ""
// is sent as it is.
struct BodyCase {
    const char* what;
    // Decides two members at once: without a value manage_stock is false and stock_quantity is
    // left out; with one, manage_stock is true. 0 is a real quantity, so a test for truth in place
    // of presence would lose it.
    std::optional<int64_t> stockQuantity;
    // Sent as a list with one object, so 42 becomes "images": [{"id": 42}]; without a value the
    // member is left out.
    std::optional<int64_t> imageId;
    std::optional<std::string> status;
    // Passed on as text and not checked: "ten" and the empty price go out as typed, and judging
    // them is left to the shop.
    std::string price;
    json expected;
};

TEST_F(WooWrite, TheProductBodyFollowsTheArguments) {
    const BodyCase cases[] = {
        {"nothing optional",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "19.90",
         {{"name", "N"},
          {"description", "D"},
          {"short_description", "S"},
          {"virtual", true},
          {"regular_price", "19.90"},
          {"manage_stock", false}}},
        {"stock 0, image 42, empty status, empty price",
         0,
         42,
         "",
         "",
         {{"name", "N"},
          {"description", "D"},
          {"short_description", "S"},
          {"virtual", true},
          {"regular_price", ""},
          {"manage_stock", true},
          {"stock_quantity", 0},
          {"images", json::array({{{"id", 42}}})},
          {"status", ""}}},
        {"a price that is no number",
         5,
         std::nullopt,
         "draft",
         "ten",
         {{"name", "N"},
          {"description", "D"},
          {"short_description", "S"},
          {"virtual", true},
          {"regular_price", "ten"},
          {"manage_stock", true},
          {"stock_quantity", 5},
          {"status", "draft"}}},
    };
    for (const auto& c : cases) {
        // Each row creates a product in the same shop, so the log has to be emptied for the count
        // of one to hold.
        clearLog();
        // The shop may refuse an unknown image or status; only the request matters here.
        woo().createProduct({"N", "D", "S", true, c.price, c.stockQuantity, c.imageId, c.status});
        auto log = requests();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].method, "POST");
        EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products");
        EXPECT_EQ(log[0].header("Content-Type"), "application/json");
        EXPECT_EQ(log[0].header("Authorization"), basic(consumerKey, consumerSecret));
        // Parsed before comparing, so the order of the members doesn't matter, but a missing,
        // extra or differently typed one fails the row.
        EXPECT_EQ(json::parse(log[0].body), c.expected) << c.what;
    }
}

TEST_F(WooWrite, ACreatedProductComesBackAsTheShopAnswersIt) {
    // The values stand in a fixed order: name, description, short description, virtual, price,
    // stock, image and status. Several neighbours share a type, so two swapped ones would still
    // compile.
    auto product = woo().createProduct({"Mug", "Big", "A mug", false, "9.50", 3, std::nullopt, "publish"});
    ASSERT_TRUE(product);
    EXPECT_EQ(product->name, "Mug");
    // The id is given by the shop and isn't known beforehand. The list read afterwards shows that
    // the answer describes the stored product and not just an echo of what was sent.
    EXPECT_GT(product->id, 0);
    EXPECT_EQ(product->regular_price, "9.50");
    auto listed = woo().productList();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, product->id);
}

// The id goes into the path and the method is PUT; a single request is enough, with no read before
// the write.
TEST_F(WooWrite, UpdatePutsToTheProductsPath) {
    addProduct(17, "Old");
    auto product =
        woo().updateProduct(17, {"New", "D", "S", false, "1", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(product);
    EXPECT_EQ(product->id, 17);
    EXPECT_EQ(product->name, "New");
    auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products/17");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
}

// Both conditions are needed. A complete product under a 401 is still a failure, and a 200 fails
// when images is missing or the id is the text "80", as nothing is filled in or converted.
TEST_F(WooWrite, OnlyA2xxAnswerWithAWholeProductSucceeds) {
    struct Case {
        const char* what;
        Fault answer;
        bool succeeds;
    };
    const Case cases[] = {
        {"201 with a product", Fault::respond(201, R"({"id":80,"name":"X","images":[]})"), true},
        {"200 without images", Fault::respond(200, R"({"id":80,"name":"X"})"), false},
        {"200 with a text id", Fault::respond(200, R"({"id":"80","name":"X","images":[]})"), false},
        {"401 with a product", Fault::respond(401, R"({"id":80,"name":"X","images":[]})"), false},
        {"500 without body", Fault::respond(500, ""), false},
        {"closed connection", Fault::closeConnection(), false},
    };
    for (const auto& c : cases) {
        // Set for each row and removed at its end, so that every create meets exactly the answer
        // of its own row.
        failProductWrites(c.answer);
        auto product =
            woo().createProduct({"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt});
        EXPECT_EQ(product.has_value(), c.succeeds) << c.what;
        clearFaults();
    }
}

// Writes put the address in front in the same way as reads. The results are ignored, and product
// 17 needn't exist, because only the targets count.
TEST_F(WooWrite, TheServerUrlIsAPlainPrefixForWritesToo) {
    XQWoo slash = woo();
    slash.serverUrl += "/";
    slash.createProduct({"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt});
    slash.uploadMedia("bytes", "a.jpg", "image/jpeg");
    XQWoo path = woo();
    path.serverUrl += "/shop";
    path.updateProduct(17, {"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt});
    auto log = requests();
    // Exactly three can be asked for here: a write is one request, whatever the shop answers, with
    // no further pages and no second try.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "//wp-json/wc/v3/products");
    EXPECT_EQ(log[1].target, "//wp-json/wp/v2/media");
    EXPECT_EQ(log[2].target, "/shop/wp-json/wc/v3/products/17");
    EXPECT_EQ(log[2].method, "PUT");
}

// Covers the two things a request can't do without, an address and a key. The single look at the
// log at the end speaks for all the calls above it.
TEST_F(WooWrite, AnUnusableServerUrlSendsNothing) {
    XQWoo empty = woo();
    empty.serverUrl = "";
    EXPECT_FALSE(empty.createProduct({"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(empty.updateProduct(1, {"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(empty.uploadMedia("bytes", "a.jpg", "image/jpeg"));
    EXPECT_FALSE(empty.productList());
    XQWoo noKey = woo();
    noKey.user.user = "";
    EXPECT_FALSE(noKey.createProduct({"X", "", "", false, "1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(requests().empty());
}

TEST_F(WooWrite, TheUploadSendsTheBytesUnderItsFileNameAndType) {
    // The length is given because the text holds zero bytes, at which a plain literal would end: 8
    // bytes of signature, 4 of length and 4 of IHDR make 16. The line ends and zeros in it check
    // that the body is sent as raw bytes.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    auto id = woo().uploadMedia(bytes, "photo.png", "image/png");
    ASSERT_TRUE(id);
    auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/wp-json/wp/v2/media");
    EXPECT_EQ(log[0].body, bytes);
    EXPECT_EQ(log[0].header("Content-Disposition"), "attachment; filename=\"photo.png\"");
    EXPECT_EQ(log[0].header("Content-Type"), "image/png");
    // The order of the headers is fixed as well: Authorization, then Content-Disposition, then
    // Content-Type.
    EXPECT_LT(headerIndex(log[0], "Authorization"), headerIndex(log[0], "Content-Disposition"));
    EXPECT_LT(headerIndex(log[0], "Content-Disposition"), headerIndex(log[0], "Content-Type"));
}

// The media path belongs to WordPress itself, so its own user and password come first. If that
// pair can't make a header value, here because the user is empty, the upload falls back to the
// shop's key and is still sent.
TEST_F(WooWrite, TheUploadPrefersAUsableWordPressPair) {
    struct Case {
        const char* what;
        std::optional<XQWoo::User> wpUser;
        std::string expected;
    };
    const Case cases[] = {
        {"WordPress pair", XQWoo::User{"editor", "app pass"}, basic("editor", "app pass")},
        {"WordPress pair without a header value", XQWoo::User{"", "app pass"},
         basic(consumerKey, consumerSecret)},
        {"no WordPress pair", std::nullopt, basic(consumerKey, consumerSecret)},
    };
    for (const auto& c : cases) {
        clearLog();
        XQWoo shop = woo();
        shop.wpUser = c.wpUser;
        shop.uploadMedia("bytes", "a.jpg", "image/jpeg");
        auto log = requests();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].header("Authorization"), c.expected) << c.what;
    }
}

// Only a 2xx answer that is a JSON object with a whole number as id gives a media id. The text
// "1234" isn't converted and 12.5 isn't cut to 12, since a wrong id would tie a product to some
// other picture.
TEST_F(WooWrite, TheMediaIdMustBeAnIntegralNumber) {
    struct Case {
        const char* what;
        Fault answer;
        // Empty where the upload must count as failed. Comparing the two optionals below checks
        // presence and number in one step.
        std::optional<int64_t> id;
    };
    const Case cases[] = {
        {"201 with id 1234", Fault::respond(201, R"({"id":1234,"source_url":"x"})"), 1234},
        {"id as a text", Fault::respond(201, R"({"id":"1234"})"), std::nullopt},
        {"id with a fraction", Fault::respond(201, R"({"id":12.5})"), std::nullopt},
        {"no id", Fault::respond(201, R"({"media":1})"), std::nullopt},
        {"an array", Fault::respond(201, R"([{"id":1}])"), std::nullopt},
        {"not JSON", Fault::respond(201, "id=1"), std::nullopt},
        {"401 with an id", Fault::respond(401, R"({"id":1234})"), std::nullopt},
    };
    for (const auto& c : cases) {
        failMedia(c.answer);
        EXPECT_EQ(woo().uploadMedia("bytes", "a.jpg", "image/jpeg"), c.id) << c.what;
        clearFaults();
    }
}

// A line break in either value would end its header and let the rest pass as a header of its own.
// Other control characters, such as tab and the zero byte, are refused in the same way, and
// nothing is sent.
TEST_F(WooWrite, AFileNameOrTypeThatCouldBreakTheHeaderSendsNothing) {
    const std::pair<std::string, std::string> refused[] = {
        {"a.jpg\r\nX-Injected: 1", "image/jpeg"},  {"a\n.jpg", "image/jpeg"},
        {std::string("a\0.jpg", 6), "image/jpeg"}, {"a\t.jpg", "image/jpeg"},
        {"a.jpg", "image/jpeg\r\nX-Injected: 1"},
    };
    for (const auto& [filename, mimeType] : refused)
        EXPECT_FALSE(woo().uploadMedia("bytes", filename, mimeType));
    // Looked at before the accepted upload below, which puts its own request in the log.
    EXPECT_TRUE(requests().empty());

    // Quotes and backslashes are allowed in a file name but would end or alter the quoted value,
    // so each gets a backslash in front and the upload goes ahead.
    woo().uploadMedia("bytes", R"(my "best" \ shot.jpg)", "image/jpeg");
    auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Content-Disposition"), R"(attachment; filename="my \"best\" \\ shot.jpg")");
}

// Every refused write tells the shop's own words, through the same door as a refused read: the
// media upload, the product create and the product update.
TEST_F(WooWrite, ARefusedWriteCarriesTheShopsOwnWords) {
    addProduct(17, "Seventeen");
    // An empty file isn't stopped by the client; the shop refuses it. The message holds the shop's
    // words alone, and the reason puts the status in front of them.
    const auto upload = woo().uploadMediaReply("", "a.jpg", "image/jpeg");
    EXPECT_EQ(upload.answer.status, 400);
    EXPECT_EQ(upload.answer.message, "No data supplied.");
    EXPECT_EQ(upload.answer.reason, "HTTP 400: No data supplied.");
    // A price with a decimal comma goes out as typed, so the refusal and the name of the bad
    // parameter come from the shop.
    const auto create =
        woo().createProductReply({"X", "", "", false, "7,5", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(create.value);
    EXPECT_EQ(create.answer.message, "Invalid parameter(s): regular_price");
    EXPECT_EQ(create.answer.reason, "HTTP 400: Invalid parameter(s): regular_price");
    // Only 17 exists, and the price is written correctly this time, so the unknown id is the one
    // thing left to refuse.
    const auto update =
        woo().updateProductReply(999, {"X", "", "", false, "7.5", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(update.answer.reason, "HTTP 400: Invalid ID.");
    // A WordPress message with its markup, as WordPress writes some: the words alone.
    failMedia(Fault::error(401, "incorrect_password",
                           "<strong>Error:</strong> The password you entered for the username "
                           "<strong>editor</strong> is incorrect. <a href=\"https://x/lost\">Lost your "
                           "password?</a>"));
    // The tags go and the text between them stays, the link's words included. "Error:" is part of
    // the shop's message; only "HTTP 401: " is added.
    EXPECT_EQ(woo().uploadMediaReply("bytes", "a.jpg", "image/jpeg").answer.reason,
              "HTTP 401: Error: The password you entered for the username editor is incorrect. Lost your "
              "password?");
    clearFaults();
    // An answer without a WooCommerce error body has no message.
    failMedia(Fault::respond(500, "<html>Server Error</html>", "text/html"));
    // The body is there but isn't JSON, so the message stays empty and the reason is the bare
    // status. The page's text isn't quoted in its place.
    const auto plain = woo().uploadMediaReply("bytes", "a.jpg", "image/jpeg");
    EXPECT_FALSE(plain.answer.message);
    EXPECT_EQ(plain.answer.reason, "HTTP 500");
    clearFaults();
}

} // namespace
} // namespace woostoretest
