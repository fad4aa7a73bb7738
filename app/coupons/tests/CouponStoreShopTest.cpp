// The coupon store against the local test shop: real HTTP through XQNet, real cache files.
#include "StoreTestSupport.h"
#include "TestShop.h"
#include "XQBase64.h"
#include "XQSaveable.h"
#include "XQText.h"
#include "XQWooFootprint.h"

#include <algorithm>
#include <set>

using xq::testshop::Fault;
using xq::testshop::Json;
using xq::testshop::RecordedRequest;
using xq::testshop::Route;
using xq::testshop::TestShop;

namespace {

const std::string kKey = "ck_4f1c0ffee4f1c0ffee4f1c0ffee4f1c0ffee0001";
const std::string kSecret = "cs_9d5ecre79d5ecre79d5ecre79d5ecre79d5e0002";
const std::string kEndpoint = "/wp-json/wc/v3/coupons";
// The tests compare these two texts byte for byte with what the store reports, so the curly
// apostrophe (U+2019) has to stay; a straight one would fail every comparison that uses them.
const std::string kCannotRead = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
const std::string kMissing = "The data couldn\u2019t be read because it is missing.";

// The amount is a JSON string on purpose: the store's decoder refuses a page whose coupon has a
// numeric amount, so a bare 5 here would make the downloads of the tests that use this helper
// fail.
Json couponJson(int64_t id, const std::string& code, const std::string& amount = "5") {
    return Json{{"id", id},
                {"code", code},
                {"amount", amount},
                {"discount_type", "fixed_cart"},
                {"date_created", "2024-01-01T00:00:00"}};
}

// Each test gets its own shop and its own shop record. The tests alter m_woo (address, secret, id)
// before they make the store that should see the change. A store starts a download as soon as it
// is made, so faults and holds meant for that first request must be in place before makeStore(),
// and those meant for a later one must come after settledStore().
class CouponStoreShop : public ConfigHomeFixture {
protected:
    void SetUp() override {
        ConfigHomeFixture::SetUp();
        ASSERT_TRUE(m_shop.start());
        m_shop.setCredentials(kKey, kSecret);
        // The shop's address is known only once it has started, which is why m_woo is declared
        // with an empty serverUrl and filled in here.
        m_woo.serverUrl = m_shop.baseUrl();
    }

    std::unique_ptr<XQWooCouponStore> makeStore() { return std::make_unique<XQWooCouponStore>(m_woo); }

    // A store that has finished its first download.
    std::unique_ptr<XQWooCouponStore> settledStore() {
        auto store = makeStore();
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(settle(*store));
        return store;
    }

    // Runs one of the store's reporting operations to its end.
    static std::optional<bool> finish(const std::function<void(XQWooCouponStore::Completion)>& start) {
        std::optional<bool> result;
        start([&](bool ok) { result = ok; });
        if (!waitFor([&] { return result.has_value(); }))
            return std::nullopt;
        return result;
    }

    // The match is on the start of the target, so it takes in the list with its query as well as
    // single coupons such as the endpoint followed by /12.
    std::vector<RecordedRequest> couponRequests() const {
        std::vector<RecordedRequest> result;
        for (const RecordedRequest& r : m_shop.requests())
            if (r.target.starts_with(kEndpoint))
                result.push_back(r);
        return result;
    }

    // Follows m_woo.id at the moment of the call, so a test that changes the id gets the path of
    // the other shop's file from then on.
    std::filesystem::path cachePath() const { return xq::saveablePath({"XQWooTest", "Coupons", m_woo.id}); }

    TestShop m_shop;
    XQWoo m_woo{"shop-7", "Test Shop", "", kKey, kSecret, std::nullopt, std::nullopt};
};

// Header names are case-insensitive in HTTP, so they are lowered before comparing. The order of
// arrival is kept, because the caller checks which header came first.
std::vector<std::string> headerNames(const RecordedRequest& r) {
    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers) {
        std::string lower = name;
        // The parameter is an unsigned char because std::tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        names.push_back(lower);
    }
    return names;
}

} // namespace

TEST_F(CouponStoreShop, DecodesTheShopsListStrictly) {
    struct Case {
        const char* name;
        Json extraCoupon;
        std::optional<std::string> lastError; // nothing: the download succeeds
    };
    // These rows fix how strict decoding is. Unknown members are skipped and a null member reads
    // as an absent one, but a known member of the wrong type fails the whole download: amount "5"
    // is read, amount 5 is not. A missing code has its own text, different from the one for a
    // wrong type. A null extraCoupon means that only the coupon made through the store is listed.
    const Case cases[] = {
        {"the shop's own full record", Json(), std::nullopt},
        {"unknown members",
         Json{{"id", 50}, {"code", "odd"}, {"meta_data", {{{"id", 1}}}}, {"status", "publish"}},
         std::nullopt},
        {"null members", Json{{"id", 51}, {"code", "blank"}, {"amount", nullptr}, {"usage_limit", nullptr}},
         std::nullopt},
        {"amount as a number", Json{{"id", 52}, {"code", "num"}, {"amount", 5}}, "Download: " + kCannotRead},
        {"usage limit as a string", Json{{"id", 53}, {"code", "str"}, {"usage_limit", "5"}},
         "Download: " + kCannotRead},
        {"flag as a number", Json{{"id", 54}, {"code", "flag"}, {"free_shipping", 1}},
         "Download: " + kCannotRead},
        {"no code", Json{{"id", 55}, {"amount", "1.00"}}, "Download: " + kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shop.clearData();
        m_shop.clearRequests();
        // All cases share one cache path, so without this the new store would begin with the list
        // saved by the case before it.
        std::filesystem::remove(cachePath());
        // One coupon the shop makes itself, with every member a real shop sends.
        auto prior = settledStore();
        ASSERT_TRUE(finish([&](auto done) {
            XQWooCoupon made;
            made.code = "made";
            made.amount = "3";
            made.discount_type = "percent";
            made.individual_use = false;
            made.free_shipping = false;
            made.exclude_sale_items = false;
            prior->createCoupon(made, done);
        }));
        // The created coupon gets into the list through the download after the save, so one entry
        // here shows that the shop's full record was decoded.
        ASSERT_EQ(prior->couponList().size(), 1u);
        // Added only after the store has settled, so the explicit download below is the first to
        // meet it and a failure leaves a known list of one coupon to compare with.
        if (!c.extraCoupon.is_null())
            m_shop.addCoupon(c.extraCoupon);

        bool done = false;
        // The callback runs for a failed download as well, so the wait ends in every case and
        // lastError() tells the outcome.
        prior->download([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(prior->lastError(), c.lastError);
        EXPECT_FALSE(prior->isDownloading());
        if (c.lastError) {
            // The list stays as it was.
            ASSERT_EQ(prior->couponList().size(), 1u);
            EXPECT_EQ(prior->couponList().front().code, "made");
        } else {
            EXPECT_EQ(prior->couponList().size(), c.extraCoupon.is_null() ? 1u : 2u);
            // Members the record does not know are neither kept nor cached.
            const std::string cached = readFile(cachePath());
            EXPECT_EQ(cached.find("meta_data"), std::string::npos);
            EXPECT_EQ(cached.find("_links"), std::string::npos);
            // Unset members are left out of the file instead of being written as null. The "null
            // members" case depends on this: its amount and usage_limit arrive as null and must
            // not come back out that way.
            EXPECT_EQ(cached.find("null"), std::string::npos);
        }
    }
}

// Walks one coupon through create, update and delete and then compares the shop's whole request
// log with the expected one, so an extra, missing or reordered request fails the test.
TEST_F(CouponStoreShop, RequestsTheShopSees) {
    m_shop.addCoupon(couponJson(12, "twelve"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 1u);

    XQWooCoupon fresh;
    fresh.code = "NEW10";
    fresh.amount = "10";
    fresh.discount_type = "percent";
    fresh.description = "ten off";
    fresh.individual_use = true;
    // Set but empty, in contrast to members left unset such as usage_limit, which must not appear
    // in the body at all.
    fresh.product_ids = std::vector<int64_t>{};
    fresh.free_shipping = false;
    fresh.exclude_sale_items = false;
    ASSERT_EQ(finish([&](auto done) { store->createCoupon(fresh, done); }), true);
    // The last coupon is only a starting value; the loop then picks coupon 12 by its id, so the
    // test does not rely on where the new coupon lands in the list.
    XQWooCoupon changed = store->couponList().back();
    for (const XQWooCoupon& c : store->couponList())
        if (c.id == 12)
            changed = c;
    changed.description = "changed";
    ASSERT_EQ(finish([&](auto done) { store->updateCoupon(changed, done); }), true)
        << store->lastError().value_or("");
    ASSERT_EQ(finish([&](auto done) { store->deleteCoupon(12, done); }), true);

    const std::string basic = "Basic " + xq::base64Encode(kKey + ":" + kSecret);
    EXPECT_EQ(store->authHeader(), basic);
    struct Expected {
        std::string method;
        std::string target;
        std::optional<std::string> contentType;
        std::optional<std::string> body;
    };
    const std::string list = kEndpoint + "?page=1&per_page=100";
    // Each successful change is followed by one download. With the first download that makes 1 + 3
    // x 2 = 7 requests. One GET per download is enough here because the list is shorter than a
    // page of 100.
    const Expected expected[] = {
        {"GET", list, std::nullopt, std::nullopt},
        {"POST", kEndpoint, "application/json", fresh.toJson().dump()},
        {"GET", list, std::nullopt, std::nullopt},
        {"PUT", kEndpoint + "/12", "application/json", changed.updateJson().dump()},
        {"GET", list, std::nullopt, std::nullopt},
        {"DELETE", kEndpoint + "/12?force=true", std::nullopt, std::nullopt},
        {"GET", list, std::nullopt, std::nullopt},
    };
    const auto requests = couponRequests();
    // An ASSERT, because the loop and the checks after it index requests by position.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < requests.size(); ++i) {
        const RecordedRequest& r = requests[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.method + " " + e.target);
        EXPECT_EQ(r.method, e.method);
        EXPECT_EQ(r.target, e.target);
        EXPECT_EQ(r.header("Authorization"), basic);
        EXPECT_EQ(r.hasHeader("Content-Type"), e.contentType.has_value());
        if (e.contentType) {
            EXPECT_EQ(r.header("Content-Type"), *e.contentType);
            const auto names = headerNames(r);
            // Authorization must be sent before Content-Type. If it were absent, find would return
            // end(), which is not less than any position, so that fails too.
            EXPECT_LT(std::find(names.begin(), names.end(), "authorization"),
                      std::find(names.begin(), names.end(), "content-type"));
        }
        // For GET and DELETE the expected body is empty; for POST and PUT it must match the
        // record's own JSON to the byte, including member order.
        EXPECT_EQ(r.body, e.body.value_or(""));
    }
    // A new coupon goes out with id 0 and without a single null.
    EXPECT_NE(requests[1].body.find(R"("id":0,)"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("null"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("usage_limit"), std::string::npos);
    // The shop's version of the new coupon (with its new id) arrived through the download.
    ASSERT_EQ(store->couponList().size(), 1u);
    EXPECT_EQ(store->couponList().front().code, "new10");
    EXPECT_GT(store->couponList().front().id, 0);
    EXPECT_FALSE(store->lastError());
}

// Runs each kind of failure through one store. The text is built from the operation's name, then
// the status or cause, then the shop's message if the answer has one: a bare 500 gives "Server
// error 500", and so does a body with a code but no message.
TEST_F(CouponStoreShop, ErrorTexts) {
    m_shop.addCoupon(couponJson(1, "one"));
    m_shop.addCoupon(couponJson(2, "two"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 2u);
    const std::vector<int64_t> before = ids(*store);

    const std::string noAnswer = "Could not connect to the server.";
    enum class Op { Download, Create, Update, Delete };
    struct Case {
        Op op;
        // Empty means the shop answers for itself; those rows depend on there being no coupon 999.
        std::optional<Fault> fault; // on the operation's own request
        std::string lastError;
    };
    const Case cases[] = {
        {Op::Download, Fault::error(401, "woocommerce_rest_cannot_view", "Sorry, you cannot list resources."),
         "Download: Server error 401: Sorry, you cannot list resources."},
        {Op::Download, Fault::error(404, "rest_no_route", "No route was found."),
         "Download: Server error 404: No route was found."},
        {Op::Download, Fault::error(500, "internal", "Boom"), "Download: Server error 500: Boom"},
        {Op::Download, Fault::respond(500), "Download: Server error 500"},
        {Op::Download, Fault::closeConnection(), "Download: " + noAnswer},
        {Op::Download, Fault::malformedJson(), "Download: " + kCannotRead},
        {Op::Download, Fault::jsonNull(), "Download: " + kCannotRead},
        {Op::Download, Fault::objectInsteadOfArray(), "Download: " + kCannotRead},
        {Op::Create, Fault::error(401, "woocommerce_rest_cannot_create", "No."),
         "Create Coupon: Server error 401: No."},
        {Op::Create, Fault::error(500, "internal", "Boom"), "Create Coupon: Server error 500: Boom"},
        // The shop's words are shown as one plain line.
        {Op::Create, Fault::error(400, "rest_invalid_param", "Invalid parameter(s): <b>amount</b>\n"),
         "Create Coupon: Server error 400: Invalid parameter(s): amount"},
        {Op::Create, Fault::respond(500), "Create Coupon: Server error 500"},
        {Op::Create, Fault::closeConnection(), "Create Coupon: " + noAnswer},
        // A 2xx answer that is not the saved coupon saved nothing the store can tell.
        {Op::Create, Fault::respond(201), "Create Coupon: Invalid response"},
        {Op::Create, Fault::respond(200, "<html><body>Log in</body></html>", "text/html"),
         "Create Coupon: Invalid response"},
        {Op::Create, Fault::malformedJson(), "Create Coupon: Invalid response"},
        {Op::Update, Fault::jsonNull(), "Update Coupon: Invalid response"},
        {Op::Update, Fault::objectInsteadOfArray(), "Update Coupon: Invalid response"}, // no "code"
        {Op::Update, Fault::respond(200, "[]"), "Update Coupon: Invalid response"},
        {Op::Update, Fault::error(401, "woocommerce_rest_cannot_edit", "No."),
         "Update Coupon: Server error 401: No."},
        {Op::Update, std::nullopt, "Update Coupon: Server error 400: Invalid ID."}, // no coupon 999
        {Op::Update, Fault::respond(500), "Update Coupon: Server error 500"},
        {Op::Update, Fault::closeConnection(), "Update Coupon: " + noAnswer},
        {Op::Delete, Fault::error(401, "woocommerce_rest_cannot_delete", "No."),
         "Delete Coupon: Server error 401: No."},
        {Op::Delete, std::nullopt, "Delete Coupon: Server error 404: Invalid ID."}, // no coupon 999
        {Op::Delete, Fault::respond(500, "{\"code\":\"x\"}"), "Delete Coupon: Server error 500"},
        {Op::Delete, Fault::closeConnection(), "Delete Coupon: " + noAnswer},
    };
    // Used for creating too. Each Create row has a fault, so the shop answers with that fault and
    // the listed ids can be compared with the same starting list throughout.
    XQWooCoupon missing;
    missing.id = 999;
    missing.code = "ghost";
    int failures = 0;
    QObject::connect(store.get(), &XQWooCouponStore::downloadFailed, store.get(), [&] { ++failures; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastError);
        // A fault added this way serves one request and is then used up, so it cannot leak into
        // the next case. It matches by prefix because updates and deletes add an id to the
        // endpoint and downloads add a query.
        if (c.fault)
            m_shop.addFault(Route::prefix(c.op == Op::Download ? "GET"
                                          : c.op == Op::Create ? "POST"
                                          : c.op == Op::Update ? "PUT"
                                                               : "DELETE",
                                          kEndpoint),
                            *c.fault);
        // The log is emptied before each operation so that the count of one request below covers
        // this operation alone.
        m_shop.clearRequests();
        testing::internal::CaptureStdout();
        std::optional<bool> result;
        switch (c.op) {
        case Op::Download: {
            bool done = false;
            const int failed = failures;
            store->download([&] { done = true; });
            // Waits for both the callback and the signal, in whichever order they come, and the
            // count must have gone up by exactly one: a second downloadFailed for the same
            // download would make the wait fail.
            ASSERT_TRUE(waitFor([&] { return done && failures == failed + 1; }));
            break;
        }
        case Op::Create:
            result = finish([&](auto done) { store->createCoupon(missing, done); });
            break;
        case Op::Update:
            result = finish([&](auto done) { store->updateCoupon(missing, done); });
            break;
        case Op::Delete:
            result = finish([&](auto done) { store->deleteCoupon(999, done); });
            break;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(store->lastError(), c.lastError);
        EXPECT_FALSE(store->isDownloading());
        EXPECT_EQ(ids(*store), before);
        if (c.op != Op::Download) {
            // Compared with false, not just tested for not being true, so a completion that was
            // never called does not pass as a reported failure.
            EXPECT_EQ(result, false);
            EXPECT_EQ(couponRequests().size(), 1u); // no download after a failure
            EXPECT_EQ(printed, "");
        } else {
            // A send or decoding failure prints one line; a status only sets the text.
            const bool prints = c.lastError.find("Server error") == std::string::npos;
            EXPECT_EQ(printed.starts_with("XQWooCouponStore: Download error: "), prints) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), prints ? 1 : 0) << printed;
        }
    }
    // Wrong credentials: the shop's own refusal, and the secret is nowhere in the text.
    m_woo.user.hidden = "cs_wrong";
    // This store has the same shop id as the first, so it starts from that store's cached list,
    // and the refused download leaves it in place. The two texts differ: lastError() names the
    // operation and says "Server error", lastFailureReason() says "HTTP" and leaves the operation
    // out.
    auto refused = settledStore();
    EXPECT_EQ(refused->lastError(), "Download: Server error 401: Consumer secret is invalid.");
    EXPECT_EQ(refused->lastFailureReason(), "HTTP 401: Consumer secret is invalid.");
    EXPECT_EQ(ids(*refused), before); // the cached list of this shop
}

// A hostile page as large as an answer may be fails as any page that is no JSON, and the one line
// it prints quotes a few hundred bytes of it, whatever the parser was reading when it stopped.
TEST_F(CouponStoreShop, AHostilePageOfAnAnswersSizePrintsOneShortLine) {
    auto store = settledStore();
    const auto before = ids(*store);
    // Keeps each body just inside the size limit for JSON text, so it is the parser that refuses
    // it and not the limit. The JSON around the long run adds at most 31 bytes (in the amount
    // case), well within the 64 held back.
    const std::size_t huge = xq::maxJsonTextBytes - 64;
    // The bodies stop the parser in different places: in a bare number, at a raw control character
    // that ends a huge string, and in a number inside a record.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"one number of 32 MiB", std::string(huge, '9')},
        {"a fault at the end of a 32 MiB code", R"([{"id":1,"code":")" + std::string(huge, 'x') + "\x01\"}]"},
        {"a 32 MiB amount", R"([{"id":1,"code":"a","amount":)" + std::string(huge, '9') + "}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_shop.addFault(Route::prefix("GET", kEndpoint), Fault::respond(200, c.body));
        testing::internal::CaptureStdout();
        bool done = false;
        store->download([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(store->lastError(), "Download: " + kCannotRead);
        EXPECT_EQ(ids(*store), before);
        // The failure messages print only the first few hundred bytes, so a failing run does not
        // write 32 MiB to the log.
        ASSERT_TRUE(printed.starts_with("XQWooCouponStore: Download error: page 1: not JSON: "))
            << printed.substr(0, 300);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
        // The limit covers the whole line, prefix and newline included. The "bytes left out" mark
        // shows that the quote was shortened knowingly, so a reader does not take it for the full
        // answer.
        EXPECT_LE(printed.size(), 600u) << printed.substr(0, 600);
        EXPECT_NE(printed.find("bytes left out"), std::string::npos) << printed.substr(0, 600);
    }
}

TEST_F(CouponStoreShop, ASuccessfulChangeFollowedByAFailingDownloadKeepsTrueAndTheDownloadsText) {
    auto store = settledStore();
    // Added after the first download has settled, so the request it hits is the download that
    // follows the create; the POST itself goes through.
    m_shop.addFault(Route::prefix("GET", kEndpoint), Fault::respond(503));
    XQWooCoupon fresh;
    fresh.code = "later";
    fresh.amount = "1";
    fresh.discount_type = "fixed_cart";
    fresh.individual_use = false;
    fresh.free_shipping = false;
    fresh.exclude_sale_items = false;
    // The result speaks for the save alone. The coupon is in the shop although the list could not
    // be refreshed, so a caller must not take the download's text as a sign that the save failed.
    EXPECT_EQ(finish([&](auto done) { store->createCoupon(fresh, done); }), true);
    EXPECT_EQ(store->lastError(), "Download: Server error 503");
    EXPECT_TRUE(store->couponList().empty());
    // The next success clears the text.
    EXPECT_EQ(
        finish([&](auto done) { store->deleteCoupon(m_shop.coupons().at(0).at("id").get<int64_t>(), done); }),
        true);
    EXPECT_FALSE(store->lastError());
}

// Without an address nothing is sent. A download says nothing (a shop just added has none yet);
// a change the user asked for says why it was not made and where the address goes.
TEST_F(CouponStoreShop, AnEmptyServerAddressSendsNothing) {
    const std::string noAddress =
        ": This store has no address. Add its Server URL with the Settings button of its row in the sidebar.";
    // An address of blanks only counts as no address. The last one has an opening bracket for an
    // IPv6 host and no closing one, so it cannot be parsed as a URL, and the message quotes it to
    // show what to correct.
    const std::pair<std::string, std::string> cases[] = {
        {"", noAddress},
        {" \t ", noAddress},
        {"http://[::1",
         ": This store's address (http://[::1) is not a valid URL. Correct its Server URL with "
         "the Settings button of its row in the sidebar."},
    };
    for (const auto& [address, reason] : cases) {
        SCOPED_TRACE("address \"" + address + "\"");
        m_woo.serverUrl = address;
        auto store = makeStore();
        bool done = false;
        store->download([&] { done = true; });
        // The callback still comes although nothing is sent, so a caller waiting for a download is
        // not left hanging.
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(store->isDownloading());
        EXPECT_FALSE(store->lastError());

        XQWooCoupon coupon;
        coupon.code = "x";
        EXPECT_EQ(finish([&](auto done) { store->createCoupon(coupon, done); }), false);
        EXPECT_EQ(store->lastError(), "Create Coupon" + reason);
        EXPECT_EQ(finish([&](auto done) { store->updateCoupon(coupon, done); }), false);
        EXPECT_EQ(store->lastError(), "Update Coupon" + reason);
        EXPECT_EQ(finish([&](auto done) { store->deleteCoupon(1, done); }), false);
        EXPECT_EQ(store->lastError(), "Delete Coupon" + reason);
        // Covers the store's own first download too, since the log is not cleared between the
        // cases.
        EXPECT_TRUE(m_shop.requests().empty());
    }
}

TEST_F(CouponStoreShop, TheCacheHoldsNoCredential) {
    m_shop.addCoupon(couponJson(3, "three"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 1u);
    const std::string cached = readFile(cachePath());
    // Proves first that the file was written and holds the coupon; on an empty file the searches
    // for credentials would pass without meaning anything.
    ASSERT_NE(cached.find("three"), std::string::npos);
    EXPECT_EQ(cached.find(kSecret), std::string::npos);
    EXPECT_EQ(cached.find(kKey), std::string::npos);
    // The encoded pair is what goes into the Authorization header and can be turned back into key
    // and secret, so it must stay out of the file as well.
    EXPECT_EQ(cached.find(xq::base64Encode(kKey + ":" + kSecret)), std::string::npos);
    EXPECT_EQ(cached.find(m_shop.baseUrl()), std::string::npos);
    EXPECT_EQ(Json::parse(cached).size(), 1u); // couponList only
    EXPECT_TRUE(Json::parse(cached).contains("couponList"));
    // The file sits under the shop's own name and nothing else was saved.
    EXPECT_EQ(cachePath().parent_path(), configHome() / "XQWooTest" / "Coupons");
    // Counts the entries in the folder, so a leftover temporary file or a second saved file would
    // show up here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cachePath().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(CouponStoreShop, ARestartShowsTheCachedListBeforeTheDownloadEnds) {
    m_shop.addCoupon(couponJson(1, "one"));
    m_shop.addCoupon(couponJson(2, "two"));
    // Makes a store, lets it save its list and destroys it, leaving only the file for the next
    // store to start from.
    settledStore().reset();

    m_shop.clearData();
    m_shop.addCoupon(couponJson(3, "three"));
    // Must be in place before the store is made, because making it already sends the request.
    // While the answer is held, the list can have come only from the cache.
    auto hold = m_shop.hold(Route::prefix("GET", kEndpoint));
    testing::internal::CaptureStdout();
    auto store = makeStore();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "XQWooCouponStore initialized for Test Shop\n");
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{2, 1}));
    ASSERT_TRUE(hold.waitUntilHeld());
    // Gives events already queued a chance to run; the cached list must survive them while the
    // answer is still outstanding.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->isDownloading());
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{2, 1}));
    hold.release();
    ASSERT_TRUE(settle(*store));
    // The downloaded list replaces the cached one and is not merged with it: coupons 1 and 2 are
    // no longer in the shop, so they go.
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{3}));
    // Another shop does not see this shop's cache.
    m_woo.id = "shop-8";
    auto other = std::make_unique<XQWooCouponStore>(m_woo);
    EXPECT_TRUE(other->couponList().empty());
    ASSERT_TRUE(settle(*other));
}

TEST_F(CouponStoreShop, EveryPageOfALongList) {
    // 230 coupons make pages of 100, 100 and 30. The third page is not full, which ends the
    // download without a fourth request.
    for (int64_t id = 1; id <= 230; ++id)
        m_shop.addCoupon(couponJson(id, "c" + std::to_string(id)));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 230u);
    std::set<int64_t> seen;
    for (const XQWooCoupon& c : store->couponList())
        seen.insert(c.id);
    // 230 different ids with lowest 1 and highest 230 mean that each coupon arrived exactly once,
    // with none lost or repeated where pages meet.
    EXPECT_EQ(seen.size(), 230u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 230);
    // The store keeps the shop's order.
    std::vector<int64_t> shopOrder;
    for (const Json& c : m_shop.coupons())
        shopOrder.push_back(c.at("id").get<int64_t>());
    EXPECT_EQ(ids(*store), shopOrder);
    const auto requests = couponRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].target, kEndpoint + "?page=3&per_page=100");
}

TEST_F(CouponStoreShop, OverlappingDownloadsTheNewestWins) {
    m_shop.addCoupon(couponJson(1, "keep"));
    m_shop.addCoupon(couponJson(2, "gone"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 2u);

    // A refresh whose answer was made before the delete but arrives after it.
    m_shop.addFault(Route::prefix("GET", kEndpoint), Fault::respond(200, m_shop.coupons().dump()));
    // Holds the first GET only; the download that follows the delete passes while this one waits.
    auto hold = m_shop.hold(Route::prefix("GET", kEndpoint));
    bool refreshDone = false;
    store->download([&] { refreshDone = true; });
    ASSERT_TRUE(hold.waitUntilHeld());

    EXPECT_EQ(finish([&](auto done) { store->deleteCoupon(2, done); }), true);
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{1}));
    // The older request is still open, but the newer download has ended and its result counts, so
    // the store no longer reports that it is downloading.
    EXPECT_FALSE(store->isDownloading());

    hold.release();
    // The overtaken download still calls its callback, but its answer, which lists coupon 2,
    // changes neither the list nor the error text nor the file.
    ASSERT_TRUE(waitFor([&] { return refreshDone; }));
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{1}));
    EXPECT_FALSE(store->isDownloading());
    EXPECT_FALSE(store->lastError());
    // The cache agrees.
    EXPECT_EQ(XQWooCouponStore::couponListFromPersisted(Json::parse(readFile(cachePath())))->size(), 1u);
}

// A change answered with a redirect is not sent on: followed, a PUT would reach the coupon again
// without its body and its answer would read as saved.
TEST_F(CouponStoreShop, AChangeAnsweredWithARedirectSavesNothingAndSaysWhere) {
    m_shop.addCoupon(couponJson(1, "one"));
    auto store = settledStore();
    const std::string shopBefore = m_shop.coupons().dump();
    // The message names the target by host and port without the scheme, so the scheme is cut off
    // the base address.
    const std::string hostPort = m_shop.baseUrl().substr(std::string("http://").size());
    XQWooCoupon changed = store->couponList().front();
    // Gives the coupon a value the shop does not have, so an update that got through would show in
    // the comparison of the shop's data.
    changed.amount = "99";
    struct Change {
        const char* method;
        std::string path;
        std::function<void(XQWooCouponStore::Completion)> start;
        std::string lastError;
    };
    const Change changes[] = {
        {"POST", kEndpoint, [&](auto done) { store->createCoupon(changed, done); },
         "Create Coupon: The shop answered the save with a redirect to " + hostPort + kEndpoint +
             "; nothing was saved."},
        {"PUT", kEndpoint + "/1", [&](auto done) { store->updateCoupon(changed, done); },
         "Update Coupon: The shop answered the save with a redirect to " + hostPort + kEndpoint +
             "/1; nothing was saved."},
        {"DELETE", kEndpoint + "/1", [&](auto done) { store->deleteCoupon(1, done); },
         "Delete Coupon: The shop answered the delete with a redirect to " + hostPort + kEndpoint +
             "/1; nothing was deleted."},
    };
    for (const Change& change : changes) {
        // HTTP clients treat these differently: after 303, and commonly after 301 and 302, the
        // request is repeated as GET, while 307 and 308 keep the method. For a change the store
        // must refuse all five alike.
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::string(change.method) + " " + std::to_string(status));
            m_shop.clearRequests();
            // The redirect target carries a query and the expected text does not, so this also
            // checks that the message leaves the query out.
            m_shop.addFault(Route::prefix(change.method, kEndpoint),
                            Fault::redirect(status, change.path + "?moved=1"));
            EXPECT_EQ(finish(change.start), false);
            EXPECT_EQ(store->lastError(), change.lastError);
            // One request means the redirect was not followed, not even to be refused afterwards.
            EXPECT_EQ(couponRequests().size(), 1u);
            EXPECT_EQ(m_shop.coupons().dump(), shopBefore);
        }
    }
    // A download is a read: it follows a redirect, and a loop says so.
    m_shop.addFault(Route::prefix("GET", kEndpoint), Fault::redirect(302, kEndpoint + "?page=1&per_page=100"),
                    true);
    testing::internal::CaptureStdout();
    bool done = false;
    store->download([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(store->lastError(), "Download: The shop redirected too many times.");
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{1}));
}

// A shop whose pages never end, or a list too large to hold, is cut at the list's budget; the
// list shown and the saved one stay as they were.
TEST_F(CouponStoreShop, AListPastItsBudgetKeepsTheCachedOne) {
    m_shop.addCoupon(couponJson(1, "one"));
    m_shop.addCoupon(couponJson(2, "two"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 2u);
    const std::string cached = readFile(cachePath());

    const std::size_t saved = XQWooPaging::budgetBytes();
    // The budget is shared by the whole program, not held by this store. It is put back before the
    // first ASSERT after the download, because an early return would leave 64 KiB in force for
    // later tests.
    XQWooPaging::setBudgetBytes(64 << 10);
    Json page = Json::array();
    // A full page makes the store ask for another, and the lasting fault answers each request with
    // this same page, so only the budget can end the download.
    for (int64_t id = 1; id <= XQWooCouponStore::pageSize; ++id) {
        Json coupon = couponJson(id, "c" + std::to_string(id));
        coupon["description"] = std::string(200, 'd');
        page.push_back(coupon);
    }
    const std::string pageText = page.dump();
    m_shop.addFault(Route::prefix("GET", kEndpoint), Fault::respond(200, pageText), true);
    m_shop.clearRequests();
    testing::internal::CaptureStdout();
    bool done = false;
    store->download([&] { done = true; });
    const bool ended = waitFor([&] { return done; });
    testing::internal::GetCapturedStdout();
    XQWooPaging::setBudgetBytes(saved);
    ASSERT_TRUE(ended);
    EXPECT_EQ(store->lastError(), "Download: The list is too large: it passed 64 KiB.");
    EXPECT_EQ(store->lastFailureReason(), "The list is too large: it passed 64 KiB.");
    EXPECT_EQ(ids(*store), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(readFile(cachePath()), cached);
    // Cut at the page that passed the budget by its text or by what its coupons take in memory
    // (each counted as held and once more for the pages' join), whichever came first.
    const std::size_t byText = (64u << 10) / pageText.size() + 1;
    std::size_t perCoupon = 0;
    // The coupons differ only in id and in a short code, so the figure from the last one stands
    // for all of them.
    for (const auto& coupon : decodeCouponList(std::string_view(pageText)))
        perCoupon = xq::footprint::bytes(coupon) + sizeof(XQWooCoupon);
    // Finds the coupon that passes the budget, then rounds up to the page it is on. At 500 bytes
    // each, for example, that is coupon 65536 / 500 + 1 = 132, and (132 + 99) / 100 gives page 2.
    const std::size_t byRecords =
        ((64u << 10) / perCoupon + 1 + XQWooCouponStore::pageSize - 1) / XQWooCouponStore::pageSize;
    EXPECT_EQ(couponRequests().size(), std::min(byText, byRecords));
}

// A page of more coupons than the 100 asked for is refused at the coupon past them; a page of
// exactly 100 is read (and the list goes on to the next page).
TEST_F(CouponStoreShop, APageOfMoreCouponsThanAskedIsRefused) {
    m_shop.addCoupon(couponJson(1, "one"));
    auto store = settledStore();
    ASSERT_EQ(store->couponList().size(), 1u);
    // The order matters: the page of 100 comes first and is accepted, so the two refused pages
    // must leave those 100 coupons in the list and not the single one from the start.
    for (const int64_t count : {int64_t(100), int64_t(101), int64_t(300000)}) {
        SCOPED_TRACE(count);
        // The pattern needs ? or & before "page" and & or the end after the 1, so it matches
        // neither per_page=100 nor page=10. Page 2 is therefore answered by the shop itself.
        m_shop.addFault(Route::prefix("GET", kEndpoint).withQuery("[?&]page=1(&|$)"),
                        Fault::recordPage(Fault::minimalRecord("coupons"), count));
        bool done = false;
        testing::internal::CaptureStdout();
        store->download([&] { done = true; });
        const bool ended = waitFor([&] { return done; });
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        if (count == 100) {
            EXPECT_EQ(store->lastError(), std::nullopt);
            EXPECT_EQ(store->couponList().size(), 100u); // page 1, then the shop's own (empty) page 2
        } else {
            const std::string reason =
                "The list is too large: the shop sent more than the 100 records a page that were asked for.";
            EXPECT_EQ(store->lastError(), "Download: " + reason);
            EXPECT_EQ(store->lastFailureReason(), reason);
            EXPECT_EQ(store->couponList().size(), 100u) << "the list stays as it was";
        }
    }
}
