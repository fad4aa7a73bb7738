// The REST door (XQWooRequest.h): every kind of answer, sent to the local test shop with its
// scripted faults, and the URL every request is sent to.

#include "ShopFixture.h"
#include "XQWoo.h"
#include "XQWooRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace woostoretest {
namespace {

using Kind = XQWooAnswerKind;
const std::string kCannotRead = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
const std::string kMissing = "The data couldn\u2019t be read because it is missing.";

class WooDoor : public ShopFixture {};

TEST_F(WooDoor, EachKindOfAnswer) {
    addProduct(5, "Five");
    struct Case {
        const char* what;
        std::function<void(XQWoo&, XQWooRequest&)> setUp; // the shop record, the request, the faults
        Kind kind;
        long status;
        std::string reason;
        bool sent;
        XQWooRefusal refusal = XQWooRefusal::none;
    };
    const auto fault = [this](Fault f) {
        return [this, f](XQWoo&, XQWooRequest&) {
            shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), f, false);
        };
    };
    // A request the shop takes and never answers: only its time-out can end it.
    HoldHandle held;
    const auto silent = [this, &held](XQWoo&, XQWooRequest& r) {
        r.timeoutSeconds = 1;
        held = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/products"));
    };
    const Case cases[] = {
        {"not a URL", [](XQWoo& w, XQWooRequest&) { w.serverUrl = "shop.example.com"; }, Kind::refused, 0,
         "unsupported URL", false, XQWooRefusal::unsupportedUrl},
        {"an ftp URL", [](XQWoo& w, XQWooRequest&) { w.serverUrl = "ftp://shop.example.com"; }, Kind::refused,
         0, "unsupported URL", false, XQWooRefusal::unsupportedUrl},
        {"no consumer key", [](XQWoo& w, XQWooRequest&) { w.user.user = ""; }, Kind::refused, 0,
         "The shop's consumer key is empty or cannot be sent.", false, XQWooRefusal::unusableCredential},
        {"a key with a colon", [](XQWoo& w, XQWooRequest&) { w.user.user = "ck:1"; }, Kind::refused, 0,
         "The shop's consumer key is empty or cannot be sent.", false, XQWooRefusal::unusableCredential},
        {"the key over plain http", [](XQWoo& w, XQWooRequest&) { w.serverUrl = "http://shop.example.com"; },
         Kind::refused, 0, "The shop's key is sent only over a secure (https) connection.", false,
         XQWooRefusal::insecureCredential},
        {"a header with a line break",
         [](XQWoo&, XQWooRequest& r) { r.headers.emplace_back("X-Note", "a\r\nX-Injected: 1"); },
         Kind::refused, 0, "A header of the request holds a line break or another control character.", false,
         XQWooRefusal::unsafeHeader},
        {"a body that is no UTF-8",
         [](XQWoo&, XQWooRequest& r) {
             r = XQWooRequest::json("PUT", "/wp-json/wc/v3/products/5", {{"name", "\xff"}});
         },
         Kind::refused, 0, "The data couldn\u2019t be written because it isn\u2019t in the correct format.",
         false, XQWooRefusal::unwritableBody},
        {"closed connection", fault(Fault::closeConnection()), Kind::noAnswer, 0,
         "Could not connect to the server.", true},
        {"reset connection", fault(Fault::resetConnection()), Kind::noAnswer, 0,
         "Could not connect to the server.", true},
        {"a shop that keeps silent", silent, Kind::noAnswer, 0, "The request timed out.", true},
        {"wrong secret", [](XQWoo& w, XQWooRequest&) { w.user.hidden = "cs_wrong"; }, Kind::httpStatus, 401,
         "HTTP 401: Consumer secret is invalid.", true},
        {"401 with an error body",
         fault(Fault::error(401, "woocommerce_rest_cannot_view", "Sorry, you cannot list resources.")),
         Kind::httpStatus, 401, "HTTP 401: Sorry, you cannot list resources.", true},
        {"401 without a body", fault(Fault::respond(401, "")), Kind::httpStatus, 401,
         "HTTP 401 without a body", true},
        {"500 with an error body", fault(Fault::error(500, "internal_error", "Database gone.")),
         Kind::httpStatus, 500, "HTTP 500: Database gone.", true},
        {"500 without a body", fault(Fault::respond(500, "")), Kind::httpStatus, 500,
         "HTTP 500 without a body", true},
        {"404 with an HTML page", fault(Fault::respond(404, "<html>gone</html>", "text/html")),
         Kind::httpStatus, 404, "HTTP 404", true},
        {"500 whose message holds a line break", fault(Fault::error(500, "x", "one\ntwo")), Kind::httpStatus,
         500, "HTTP 500", true},
        {"malformed JSON", fault(Fault::malformedJson()), Kind::undecodable, 200, kCannotRead, true},
        {"JSON null", fault(Fault::jsonNull()), Kind::undecodable, 200, kCannotRead, true},
        {"an object for a list", fault(Fault::objectInsteadOfArray()), Kind::undecodable, 200, kCannotRead,
         true},
        {"a record without its name", fault(Fault::respond(200, R"([{"id":1,"images":[]}])")),
         Kind::undecodable, 200, kMissing, true},
        {"a good answer", [](XQWoo&, XQWooRequest&) {}, Kind::decoded, 200, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        XQWoo shopRecord = woo();
        XQWooRequest request = XQWooRequest::get("/wp-json/wc/v3/products", {{"page", "1"}});
        c.setUp(shopRecord, request);
        const auto reply = request.fetch<std::vector<XQWooProduct>>(shopRecord);
        const XQWooAnswer& answer = reply.answer;
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.refusal, c.refusal);
        EXPECT_EQ(reply.value.has_value(), c.kind == Kind::decoded);
        if (c.kind == Kind::decoded) {
            ASSERT_EQ(reply.value->size(), 1u);
            EXPECT_EQ(reply.value->front().id, 5);
        }
        if (c.kind != Kind::decoded) {
            EXPECT_FALSE(answer.detail.empty());
        }
        // Nothing of the key or the secret in what the answer tells.
        EXPECT_EQ(answer.detail.find(consumerSecret), std::string::npos);
        EXPECT_EQ(requests().empty(), !c.sent);
        clearFaults();
        held.release();
    }
}

TEST_F(WooDoor, TheStatusAndWhetherABodyCame) {
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), Fault::respond(503, ""), false);
    auto empty = XQWooRequest::get("/wp-json/wc/v3/orders").send(woo());
    EXPECT_EQ(empty.status, 503);
    EXPECT_FALSE(empty.hasBody());
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), Fault::error(403, "x", "No."), false);
    auto withBody = XQWooRequest::get("/wp-json/wc/v3/orders").send(woo());
    EXPECT_EQ(withBody.status, 403);
    EXPECT_TRUE(withBody.hasBody());
    // send() reads nothing: a 2xx answer is done, its body kept for the caller.
    auto good = XQWooRequest::get("/wp-json/wc/v3/orders").send(woo());
    EXPECT_EQ(good.kind, Kind::decoded);
    EXPECT_EQ(good.body, "[]");
}

TEST_F(WooDoor, QueryValuesArePercentEncodedInTheTarget) {
    const std::string typed = "Anna+Lee @example.com&x=1/é";
    auto request = XQWooRequest::get("/wp-json/wc/v3/orders", {{"search", typed}, {"per_page", "100"}});
    auto reply = request.fetch<std::vector<XQWooOrder>>(woo());
    EXPECT_EQ(reply.answer.kind, Kind::decoded);
    auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target,
              "/wp-json/wc/v3/orders?search=Anna%2BLee%20%40example.com%26x%3D1%2F%C3%A9&per_page=100");
}

TEST(WooDoorUrl, PathsJoinTheShopsAddressAsAsked) {
    struct Case {
        std::string serverUrl;
        XQWooRequest::Join join;
        std::vector<XQWooQueryItem> query;
        std::string url;
    };
    using Join = XQWooRequest::Join;
    const Case cases[] = {
        {"https://s.example", Join::prefix, {}, "https://s.example/wp-json/x"},
        {"https://s.example/", Join::prefix, {}, "https://s.example//wp-json/x"},
        {"https://s.example/shop", Join::prefix, {}, "https://s.example/shop/wp-json/x"},
        {"https://s.example", Join::oneSlash, {}, "https://s.example/wp-json/x"},
        {"https://s.example/", Join::oneSlash, {}, "https://s.example/wp-json/x"},
        {"https://s.example//", Join::oneSlash, {}, "https://s.example//wp-json/x"},
        {"https://s.example",
         Join::prefix,
         {{"", std::nullopt}, {"page", "2"}},
         "https://s.example/wp-json/x?&page=2"},
        {"https://s.example", Join::prefix, {{"force", "true"}}, "https://s.example/wp-json/x?force=true"},
        {"https://s.example",
         Join::prefix,
         {{"a b", ""}, {"flag", std::nullopt}},
         "https://s.example/wp-json/x?a%20b=&flag"},
    };
    for (const Case& c : cases) {
        XQWoo shop("id", "t", c.serverUrl, "ck", "cs", std::nullopt, std::nullopt);
        XQWooRequest request = XQWooRequest::get("/wp-json/x", c.query);
        request.join = c.join;
        EXPECT_EQ(request.url(shop), c.url);
    }
    EXPECT_EQ(xq::woo::percentEncoded("AZaz09-._~ !*'();:@&=+$,/?#[]%"),
              "AZaz09-._~%20%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%25");
}

TEST(WooDoorTransport, AnInjectedTransportIsUsedAndItsOddAnswersSorted) {
    XQWoo shop("id", "t", "https://shop.example", "ck", "cs", std::nullopt, std::nullopt);
    std::vector<std::string> urls;
    struct Case {
        const char* what;
        std::function<std::optional<xq::XQNet::Response>()> answer;
        Kind kind;
        long status;
        std::string reason;
    };
    const Case cases[] = {
        {"no response", [] { return std::nullopt; }, Kind::noAnswer, 0, "Could not connect to the server."},
        {"status 0", [] { return xq::XQNet::Response{}; }, Kind::noAnswer, 0,
         "Could not connect to the server."},
        {"timed out",
         [] {
             xq::XQNet::Response response;
             response.timedOut = true;
             return response;
         },
         Kind::noAnswer, 0, "The request timed out."},
        {"a transport that throws",
         []() -> std::optional<xq::XQNet::Response> { throw std::runtime_error("x"); }, Kind::noAnswer, 0,
         "Could not connect to the server."},
        {"status 42",
         [] {
             return xq::XQNet::Response{42, "[]", {}};
         },
         Kind::httpStatus, 42, "Invalid response"},
        {"status 1000",
         [] {
             return xq::XQNet::Response{1000, "[]", {}};
         },
         Kind::httpStatus, 1000, "Invalid response"},
        {"204",
         [] {
             return xq::XQNet::Response{204, "", {}};
         },
         Kind::decoded, 204, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XQWooTransport transport = [&](const xq::XQNet::Request& request) {
            urls.push_back(request.url);
            EXPECT_TRUE(request.user);
            return c.answer();
        };
        auto answer = XQWooRequest::get("/wp-json/wc/v3/coupons", {{"page", "1"}}).send(shop, transport);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
    }
    EXPECT_EQ(urls.size(), std::size(cases));
    EXPECT_EQ(urls.front(), "https://shop.example/wp-json/wc/v3/coupons?page=1");
}

} // namespace
} // namespace woostoretest
