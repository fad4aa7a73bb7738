// The REST door (XQWooRequest.h): every kind of answer, sent to the local test shop with its
// scripted faults, and the URL every request is sent to.

#include "ShopFixture.h"
#include "XQWoo.h"
#include "XQWooRequest.h"

#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <zlib.h>

namespace woostoretest {
namespace {

using Kind = XQWooAnswerKind;
// The expected text holds U+2019, the curly apostrophe, and reasons are compared byte for byte, so
// a plain ' in either place fails the test. It stands for an answer of the wrong shape, while
// kMissing stands for a list whose record lacks a field.
const std::string kCannotRead = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
const std::string kMissing = "The data couldn\u2019t be read because it is missing.";

class WooDoor : public ShopFixture {};

// Each row starts from a working shop record and a plain product read, spoils one thing through
// setUp, and runs the same fetch. What differs between the rows is therefore only the cause, and
// the loop can hold all of them to the same checks.
TEST_F(WooDoor, EachKindOfAnswer) {
    addProduct(5, "Five");
    struct Case {
        const char* what;
        // Runs after the default record and request are made, so it may change a field, replace
        // the whole request or only add a fault to the shop.
        std::function<void(XQWoo&, XQWooRequest&)> setUp; // the shop record, the request, the faults
        Kind kind;
        long status;
        std::string reason;
        // Whether the shop's log must show a request. The refused rows say false, since such a
        // request has to be stopped before it goes out; a connection the shop closes or leaves
        // silent still counts as sent.
        bool sent;
        XQWooRefusal refusal = XQWooRefusal::none;
    };
    // Makes a setUp that leaves the record and the request alone. The fault is captured by value
    // because the returned function runs later, in the loop, when the parameter f is long gone.
    const auto fault = [this](Fault f) {
        return [this, f](XQWoo&, XQWooRequest&) {
            shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), f, false);
        };
    };
    // A request the shop takes and never answers: only its time-out can end it.
    HoldHandle held;
    // The hold is kept in `held`, outside the function, because it must last through the fetch
    // that follows setUp; the loop releases it once the answer is checked. The one-second time-out
    // keeps the row short.
    const auto silent = [this, &held](XQWoo&, XQWooRequest& r) {
        r.timeoutSeconds = 1;
        held = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/products"));
    };
    // Status is 0 wherever no HTTP status came back. An error answer gives "HTTP 500: " and the
    // shop's message on one line, so "one\ntwo" becomes "one two"; "HTTP 404" alone when the body
    // yields no message; and "without a body" when it was empty. A 200 can still fail, as
    // undecodable, when its body is no list of whole products.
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
             // The byte 0xff occurs in no UTF-8 text. Building the request with it must still
             // work, because the refusal is expected later, as the answer of fetch().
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
         500, "HTTP 500: one two", true},
        {"400 whose message holds a byte that is no UTF-8",
         fault(Fault::respond(400, "{\"code\":\"rest_invalid_param\",\"message\":\"Preis ung\xfc"
                                   "ltig\",\"data\":{\"status\":400}}")),
         Kind::httpStatus, 400, "HTTP 400: Preis ung\uFFFDltig", true},
        {"400 whose message is markup only", fault(Fault::error(400, "x", "<br/>")), Kind::httpStatus, 400,
         "HTTP 400", true},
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
        // The check on `sent` looks at the whole log, so a request left from the row before would
        // make a refused row look as if it had been sent.
        clearLog();
        XQWoo shopRecord = woo();
        // Made anew for each row, so a changed time-out, header or method doesn't reach the next
        // one. The faults are set on a path prefix, which this target with its ?page=1 still
        // matches.
        XQWooRequest request = XQWooRequest::get("/wp-json/wc/v3/products", {{"page", "1"}});
        c.setUp(shopRecord, request);
        const auto reply = request.fetch<std::vector<XQWooProduct>>(shopRecord);
        const XQWooAnswer& answer = reply.answer;
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.refusal, c.refusal);
        // The value is there exactly when the kind is decoded; a caller may test either one.
        EXPECT_EQ(reply.value.has_value(), c.kind == Kind::decoded);
        if (c.kind == Kind::decoded) {
            // Has to be an ASSERT: front() on an empty list is undefined behaviour.
            ASSERT_EQ(reply.value->size(), 1u);
            EXPECT_EQ(reply.value->front().id, 5);
        }
        if (c.kind != Kind::decoded) {
            EXPECT_FALSE(answer.detail.empty());
        }
        // Nothing of the key or the secret in what the answer tells.
        EXPECT_EQ(answer.detail.find(consumerSecret), std::string::npos);
        // Compares only whether something was logged, not how many requests there were.
        EXPECT_EQ(requests().empty(), !c.sent);
        clearFaults();
        // Runs for every row, also for those that took no hold, so release() has to work on an
        // empty handle. It comes after the fetch, as an earlier release would let the shop answer
        // before the time-out.
        held.release();
    }
}

// Uses send() without decoding, so only the status and the presence of a body decide. Each fault
// here serves one request: the first read meets the 503, the second the 403, and the third reaches
// the shop's own, empty order list.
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
    // For send() the kind decoded means no more than a 2xx status; whether the body fits a type is
    // found out only by fetch().
    EXPECT_EQ(good.kind, Kind::decoded);
    EXPECT_EQ(good.body, "[]");
}

TEST_F(WooDoor, QueryValuesArePercentEncodedInTheTarget) {
    // Holds the characters that would change the query if sent as they are: + can be read as a
    // space, & would start a new item, = would split name from value. The é checks that encoding
    // goes by byte: its two UTF-8 bytes become %C3%A9.
    const std::string typed = "Anna+Lee @example.com&x=1/é";
    auto request = XQWooRequest::get("/wp-json/wc/v3/orders", {{"search", typed}, {"per_page", "100"}});
    auto reply = request.fetch<std::vector<XQWooOrder>>(woo());
    EXPECT_EQ(reply.answer.kind, Kind::decoded);
    auto log = requests();
    // An ASSERT, because log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    // The target is compared as the shop received it, still encoded. A space must arrive as %20
    // and a typed plus as %2B, so the two can't be confused.
    EXPECT_EQ(log[0].target,
              "/wp-json/wc/v3/orders?search=Anna%2BLee%20%40example.com%26x%3D1%2F%C3%A9&per_page=100");
}

// Needs no shop: url() puts the text together without sending anything, so invented addresses will
// do.
TEST(WooDoorUrl, PathsJoinTheShopsAddressAsAsked) {
    struct Case {
        std::string serverUrl;
        XQWooRequest::Join join;
        // An item with an empty value is written "a%20b=", one without a value only as its name,
        // "flag". With an empty name and no value nothing is written but the separator stays,
        // which gives the "?&page=2" that the order list sends.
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
    // Only letters, digits and - . _ ~ pass unchanged. The percent sign is encoded as well, so
    // text that is already encoded would be encoded a second time: %20 would become %2520.
    EXPECT_EQ(xq::woo::percentEncoded("AZaz09-._~ !*'();:@&=+$,/?#[]%"),
              "AZaz09-._~%20%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%25");
}

// The transport handed to send() takes the place of the network, which allows answers no real shop
// would give. send() has to sort each into a kind and must not let an exception through.
TEST(WooDoorTransport, AnInjectedTransportIsUsedAndItsOddAnswersSorted) {
    XQWoo shop("id", "t", "https://shop.example", "ck", "cs", std::nullopt, std::nullopt);
    // Filled by all rows together and counted after the loop.
    std::vector<std::string> urls;
    struct Case {
        const char* what;
        std::function<std::optional<xq::XQNet::Response>()> answer;
        Kind kind;
        long status;
        std::string reason;
    };
    // Without a response, with status 0 or after an exception the kind is noAnswer and the status
    // 0. The codes 42 and 1000 lie outside the HTTP range and are reported with their number as
    // "Invalid response". A 204 has no body and still counts as done, because send() doesn't
    // decode.
    const Case cases[] = {
        {"no response", [] { return std::nullopt; }, Kind::noAnswer, 0, "Could not connect to the server."},
        {"status 0", [] { return xq::XQNet::Response{}; }, Kind::noAnswer, 0,
         "Could not connect to the server."},
        {"timed out",
         [] {
             xq::XQNet::Response response;
             // The status stays 0, as in the row before; the flag alone turns "Could not connect"
             // into "timed out".
             response.timedOut = true;
             return response;
         },
         Kind::noAnswer, 0, "The request timed out."},
        {"a transport that throws",
         []() -> std::optional<xq::XQNet::Response> { throw std::runtime_error("x"); }, Kind::noAnswer, 0,
         "Could not connect to the server."},
        {"status 42",
         [] {
             // The body is good JSON on purpose: the status must decide before the body is looked
             // at.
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
        // Captures by reference, which is enough because the transport is used up within this pass
        // of the loop.
        XQWooTransport transport = xqWooAnsweringTransport([&](const xq::XQNet::Request& request) {
            // Noted before c.answer() is called, so that the row whose transport throws is counted
            // too.
            urls.push_back(request.url);
            EXPECT_TRUE(request.user);
            return c.answer();
        });
        auto answer = XQWooRequest::get("/wp-json/wc/v3/coupons", {{"page", "1"}}).send(shop, transport);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
    }
    // One call for each row: neither a missing answer nor a time-out nor an exception leads to a
    // second try.
    EXPECT_EQ(urls.size(), std::size(cases));
    EXPECT_EQ(urls.front(), "https://shop.example/wp-json/wc/v3/coupons?page=1");
}

// ---- budgets ----------------------------------------------------------------------------------

// `open`, `count` copies of `unit` separated by commas, and `close`, gzip-compressed while it is
// made (a short answer on the wire that inflates to the whole text).
std::string gzipped(const std::string& open, const std::string& unit, std::size_t count,
                    const std::string& close) {
    // The braces set everything to zero, which zlib needs: null allocator fields make it use its
    // own, while leftover values would be called as functions.
    z_stream z{};
    // 15 is the largest window, 32 KB, and the added 16 asks zlib for a gzip header and trailer in
    // place of its own, to match the Content-Encoding the tests send.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    // Pushes one piece through the shared stream. A completely filled buffer may mean that more
    // output is waiting, so deflate runs again until it leaves room; stopping earlier would lose
    // bytes. The cast is needed because next_in isn't const by default, though deflate only reads
    // from it.
    auto feed = [&](const std::string& piece, int flush) {
        z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(piece.data()));
        z.avail_in = unsigned(piece.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = unsigned(buffer.size());
            deflate(&z, flush);
            // Only the part deflate has filled is taken: the size of the buffer less the room left
            // in it.
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(open, Z_NO_FLUSH);
    // Each copy in the block has its comma in front, so a block can follow whatever unit was
    // written last. Feeding 4096 copies at once avoids millions of small calls.
    std::string block;
    for (std::size_t i = 0; i < 4096; ++i)
        block += "," + unit;
    std::size_t left = count;
    // The first unit goes out without a comma. For a count of 3 and the unit {} this writes {} and
    // leaves 2, for which the cut below takes 2 * 3 = 6 characters: ,{},{}
    if (left > 0) {
        feed(unit, Z_NO_FLUSH);
        --left;
    }
    for (; left >= 4096; left -= 4096)
        feed(block, Z_NO_FLUSH);
    feed(block.substr(0, left * (unit.size() + 1)), Z_NO_FLUSH);
    // Z_FINISH makes zlib write out what it still holds and the gzip trailer; without it the
    // answer would break off and couldn't be inflated whole.
    feed(close, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Restores the budgets a test shortens.
class WooDoorBudgets : public ShopFixture {
protected:
    using Transfer = XQWooRequest::Transfer;
    // saved[i] belongs to kinds[i], so both loops must go through this list in the same order. A
    // kind missing here would keep a shortened budget for the tests after it, since the budgets
    // belong to the class and not to one request.
    static constexpr Transfer kinds[] = {Transfer::download, Transfer::save, Transfer::upload};

    void SetUp() override {
        ShopFixture::SetUp();
        for (Transfer kind : kinds)
            saved.push_back(XQWooRequest::transferBudgetSeconds(kind));
    }
    void TearDown() override {
        for (size_t i = 0; i < saved.size(); ++i)
            XQWooRequest::setTransferBudgetSeconds(kinds[i], saved[i]);
        ShopFixture::TearDown();
    }

    std::vector<int64_t> saved;
};

// Checks two steps: that a request is sorted into the right kind, and that the budget of that kind
// and the common size limit really reach the transport.
TEST_F(WooDoorBudgets, EveryKindOfRequestHasAWholeTransferBudget) {
    const struct {
        const char* what;
        XQWooRequest request;
        Transfer kind;
    } cases[] = {
        {"a GET", XQWooRequest::get("/x"), Transfer::download},
        {"a JSON PUT", XQWooRequest::json("PUT", "/x", {{"a", 1}}), Transfer::save},
        {"a JSON POST", XQWooRequest::json("POST", "/x", {{"a", 1}}), Transfer::save},
        {"a DELETE",
         [] {
             auto r = XQWooRequest::get("/x");
             // Only the method differs from a plain GET, yet the request must count as a save: the
             // kind follows the method the request has when asked.
             r.method = "DELETE";
             return r;
         }(),
         Transfer::save},
        {"a media upload", XQWooRequest::upload("/x", "bytes", "a.jpg", "image/jpeg"), Transfer::upload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request.transferKind(), c.kind);
        // New for each row, so that a transport that isn't called is noticed and not hidden by the
        // request of the row before.
        std::optional<xq::XQNet::Request> sent;
        XQWooTransport transport = xqWooAnsweringTransport([&](const xq::XQNet::Request& r) {
            sent = r;
            return xq::XQNet::Response{200, "[]", {}};
        });
        (void)c.request.send(woo(), transport);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->resourceTimeout, XQWooRequest::transferBudgetSeconds(c.kind));
        EXPECT_EQ(sent->maxResponseSize, XQWooRequest::maxAnswerBytes);
    }
    // The standard budgets in seconds: 5, 2 and 10 minutes. These checks hold only as long as
    // every test that changes a budget puts it back.
    EXPECT_EQ(XQWooRequest::transferBudgetSeconds(Transfer::download), 300);
    EXPECT_EQ(XQWooRequest::transferBudgetSeconds(Transfer::save), 120);
    EXPECT_EQ(XQWooRequest::transferBudgetSeconds(Transfer::upload), 600);
}

// A shop that answers 200 and then sends a byte every half second never trips the idle time-out:
// only the whole-transfer budget of the request's kind ends it. The other kinds' budgets are an
// hour, so a request that got the wrong one would still be running when the guard gives up.
TEST_F(WooDoorBudgets, ATricklingShopIsEndedByTheBudgetOfTheRequestsKind) {
    // Gives the PUT a record it could change; the check after the loop relies on its name being
    // untouched.
    addProduct(5, "Five");
    const struct {
        const char* what;
        XQWooRequest request;
        Route route;
        Transfer kind;
    } cases[] = {
        {"a page download", XQWooRequest::get("/wp-json/wc/v3/products", {{"page", "1"}}),
         Route::prefix("GET", "/wp-json/wc/v3/products"), Transfer::download},
        {"a product save", XQWooRequest::json("PUT", "/wp-json/wc/v3/products/5", {{"name", "Changed"}}),
         Route::prefix("PUT", "/wp-json/wc/v3/products/5"), Transfer::save},
        {"a media upload", XQWooRequest::upload("/wp-json/wp/v2/media", "jpeg bytes", "a.jpg", "image/jpeg"),
         Route::prefix("POST", "/wp-json/wp/v2/media"), Transfer::upload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets all three in every row, because the kind tested in the row before still has its 2
        // seconds.
        for (Transfer kind : kinds)
            XQWooRequest::setTransferBudgetSeconds(kind, kind == c.kind ? 2 : 3600);
        shop.addFault(c.route, Fault::trickle(std::chrono::milliseconds(500)), false);
        clearLog();
        // Runs on its own thread so that this one can watch the clock. The references it captures
        // stay valid, since both ways out of this pass call get() first.
        auto pending = std::async(std::launch::async, [&] { return c.request.send(woo()); });
        // A guard against a hang only, far beyond the budget.
        if (pending.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            shop.stop(); // ends the transfer, so that the test can end
            ADD_FAILURE() << "still running long after its budget";
            (void)pending.get();
            // The shop is stopped by now, so the remaining rows would tell nothing.
            return;
        }
        const XQWooAnswer answer = pending.get();
        // A 200 had already begun to arrive, but an answer that isn't complete counts as none.
        EXPECT_EQ(answer.kind, Kind::noAnswer);
        EXPECT_EQ(answer.reason, "The request timed out.");
        // Exactly one: a save or an upload that ran out of time must not be sent again by itself.
        EXPECT_EQ(requests().size(), 1u);
    }
    // The shop carried out none of them.
    EXPECT_EQ(shop.products()[0]["name"], "Five");
    EXPECT_TRUE(shop.media().empty());
}

// A 61 KB gzipped answer of empty objects inflates to 60 MiB and once cost 2 GB to refuse: the
// door stops it at its size and the JSON reader at its count of values, before either builds it.
TEST_F(WooDoorBudgets, WideAnswersAreRefusedBeforeAnythingIsBuilt) {
    const std::string kTooLarge = "The data couldn\u2019t be read because it is too large.";
    // The rows part the two limits. 20 Mi units of {} with commas come to 60 MiB and 5 Mi units of
    // eight bytes to 40 MiB, both over the size limit; the latter is a single long string, which a
    // count of values wouldn't catch. 1 Mi units of three bytes are only 3 MiB, but hold over a
    // million values, and are stopped by the count even inside a member the product doesn't use.
    const struct {
        const char* what;
        std::string gzippedBody;
        Kind kind;
        std::string reason;
    } cases[] = {
        {"60 MiB of empty objects", gzipped("[", "{}", std::size_t(20) << 20, "]"), Kind::noAnswer,
         "The shop's answer is too large."},
        {"a 40 MiB member nobody reads",
         gzipped(R"([{"id":1,"name":"A","images":[],"ignored":")", "xxxxxxx", std::size_t(5) << 20, R"("}])"),
         Kind::noAnswer, "The shop's answer is too large."},
        {"3 MiB of empty arrays", gzipped("[", "[]", std::size_t(1) << 20, "]"), Kind::undecodable,
         kTooLarge},
        {"3 MiB of empty objects in an ignored member",
         gzipped(R"([{"id":1,"name":"A","images":[],"ignored":[)", "{}", std::size_t(1) << 20, "]}]"),
         Kind::undecodable, kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The header makes the client inflate the body; without it the compressed bytes themselves
        // would be read as the answer.
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"),
                      Fault::respond(200, c.gzippedBody).withHeader("Content-Encoding", "gzip"), false);
        const auto reply =
            XQWooRequest::get("/wp-json/wc/v3/products").fetch<std::vector<XQWooProduct>>(woo());
        // Proves the premise of the test: what travels is under 200 KiB, so the refusal must come
        // from the inflated size or the count.
        EXPECT_LT(c.gzippedBody.size(), std::size_t(200) << 10);
        EXPECT_EQ(reply.answer.kind, c.kind);
        EXPECT_EQ(reply.answer.reason, c.reason);
        EXPECT_FALSE(reply.value);
        EXPECT_FALSE(reply.answer.detail.empty());
    }
}

// A real large page, 100 orders of 30 line items each, stays far within both budgets.
TEST_F(WooDoorBudgets, ALargeRealPageIsWellWithinTheBudget) {
    shop.generate(20, 100, 7);
    // Copied before clearData() empties the shop; the loop then puts the orders back in a larger
    // form.
    const Json generated = shop.orders();
    shop.clearData();
    for (Json order : generated) {
        // A copy as well, since line_items is replaced on the next line. Each generated order
        // needs at least one line for this.
        const Json line = order["line_items"][0];
        order["line_items"] = Json::array();
        for (int i = 0; i < 30; ++i) {
            Json copy = line;
            // Keeps the line ids apart across orders: order 7 gets 700 to 729 and order 8 gets 800
            // to 829, which works while an order has no more than 100 lines.
            copy["id"] = order["id"].get<int64_t>() * 100 + i;
            order["line_items"].push_back(copy);
        }
        shop.addOrder(order);
    }
    const auto page = XQWooRequest::get("/wp-json/wc/v3/orders", {{"per_page", "100"}})
                          .fetch<std::vector<XQWooOrder>>(woo());
    ASSERT_EQ(page.answer.kind, Kind::decoded) << page.answer.detail;
    ASSERT_EQ(page.value->size(), 100u);
    EXPECT_EQ(page.value->front().line_items->size(), 30u);
    EXPECT_LT(page.answer.body.size(), xq::maxJsonTextBytes / 10);
    // Its values (the root, every element and member), as the readers count them.
    std::size_t values = 0;
    // Only the callback matters here; the parsed value itself isn't used.
    [[maybe_unused]] const auto parsed = nlohmann::json::parse(
        page.answer.body, [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
            // An object or array is counted once, at its end, and keys aren't counted: {"a":[1,2]}
            // makes 4, the two numbers, the array and the object.
            values += event == nlohmann::json::parse_event_t::value ||
                      event == nlohmann::json::parse_event_t::object_end ||
                      event == nlohmann::json::parse_event_t::array_end;
            // Returning false would discard the element, and the contents of a discarded container
            // wouldn't be reported, so the count would come out too low.
            return true;
        });
    // Leaves a factor of ten between a large but ordinary page and the limit, so that lowering the
    // limit too far shows up here.
    EXPECT_LT(values, xq::maxJsonValues / 10);
}

} // namespace
} // namespace woostoretest
