// The store's own rules (paging, texts, which download wins) with a scripted transport in place
// of the network; CouponStoreShopTest.cpp runs the same store against the local test shop.
#include "StoreTestSupport.h"
#include "XQSaveable.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

using Request = xq::XQNet::Request;
using Response = xq::XQNet::Response;

namespace {

Response reply(long status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Serves as the network for a store: it records each request and lets the current handler answer
// it. The transport captures this object by pointer, so the shop must outlive the store using it;
// the tests declare the server first, which destroys it last.
class ScriptedShop {
public:
    using Handler = std::function<std::optional<Response>(const Request&)>;

    explicit ScriptedShop(Handler handler) : m_handler(std::move(handler)) {}

    XQWooTransport transport() {
        return xqWooAnsweringTransport([this](const Request& request) {
            // The handler is copied under the lock but run outside it. A handler may block, as in
            // OnlyTheNewestDownloadIsApplied, and holding the lock meanwhile would stop the other
            // requests, log() and setHandler(). A call already running keeps the handler it
            // started with.
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_log.push_back(request);
                handler = m_handler;
            }
            return handler(request);
        });
    }

    void setHandler(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    // Returns a copy, so a test can walk the log while worker threads may still be appending to
    // it.
    std::vector<Request> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    std::mutex m_mutex;
    Handler m_handler;
    std::vector<Request> m_log;
};

// Builds a JSON array of coupons with the ids first to first + count - 1; a count of 0 gives "[]".
std::string couponsJson(int64_t first, int64_t count) {
    nlohmann::json list = nlohmann::json::array();
    for (int64_t id = first; id < first + count; ++id)
        list.push_back({{"id", id}, {"code", "c" + std::to_string(id)}, {"amount", "1.00"}});
    return list.dump();
}

// A list endpoint over `total` coupons that honours page and per_page.
ScriptedShop::Handler pagedList(int64_t total) {
    return [total](const Request& request) -> std::optional<Response> {
        // Plain text work: this runs on the store's worker threads.
        auto number = [&](const std::string& name) -> int64_t {
            // A search for "page=" would also match the tail of "per_page=", so this relies on
            // page coming first in the query. The conversion stops at the first character that is
            // no digit, so the "&" after a number does no harm.
            const auto at = request.url.find(name + "=", request.url.find('?'));
            return at == std::string::npos ? 0 : std::stoll(request.url.substr(at + name.size() + 1));
        };
        const int64_t page = number("page");
        const int64_t perPage = number("per_page");
        const int64_t first = (page - 1) * perPage + 1;
        // With a total of 230, page 3 starts at 201 and gets 30 coupons; page 4 would start at
        // 301, where the -70 left over is clamped to 0 and gives an empty list.
        const int64_t count = std::clamp<int64_t>(total - first + 1, 0, perPage);
        return reply(200, couponsJson(first, count));
    };
}

XQWoo shop(std::string serverUrl) {
    return XQWoo("shop-unit", "Unit Shop", std::move(serverUrl), "ck_key", "cs_secret", std::nullopt,
                 std::nullopt);
}

class CouponStoreUnit : public ConfigHomeFixture {};

} // namespace

TEST_F(CouponStoreUnit, ReadsPageAfterPageUntilAShortOne) {
    // The totals lie around the page size of 100: 99 ends on a short first page, while 100 and 300
    // fill their last page exactly and need one more, empty page to show the end.
    for (int64_t total : {0, 1, 99, 100, 230, 300}) {
        ScriptedShop server(pagedList(total));
        XQWooCouponStore store(shop("http://127.0.0.1:9/"), server.transport());
        ASSERT_TRUE(settle(store));
        ASSERT_EQ(int64_t(store.couponList().size()), total);
        if (total > 0) {
            EXPECT_EQ(store.couponList().front().id, 1);
            EXPECT_EQ(store.couponList().back().id, total);
        }
        const auto log = server.log();
        // The integer division counts the full pages and the 1 is the short or empty page that
        // ends the reading: 230 gives 3 requests, 300 gives 4 and 0 gives 1.
        ASSERT_EQ(int64_t(log.size()), total / 100 + 1) << total;
        for (size_t i = 0; i < log.size(); ++i)
            EXPECT_EQ(log[i].url, "http://127.0.0.1:9/wp-json/wc/v3/coupons?page=" + std::to_string(i + 1) +
                                      "&per_page=100");
    }
}

TEST_F(CouponStoreUnit, StopsAtThePageCap) {
    // Each page is full and holds the same ids, so no short page ever ends the reading and only
    // the cap can. The repeated ids all stay in the list, and reaching the cap is not reported as
    // an error.
    ScriptedShop server([](const Request&) { return reply(200, couponsJson(1, 100)); });
    XQWooCouponStore store(shop("http://127.0.0.1:9"), server.transport());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(server.log().size(), size_t(XQWooCouponStore::maxPages));
    EXPECT_EQ(store.couponList().size(), size_t(XQWooCouponStore::maxPages) * 100);
    EXPECT_FALSE(store.lastError());
}

TEST_F(CouponStoreUnit, AFailingLaterPageKeepsTheOldList) {
    ScriptedShop server(pagedList(150));
    XQWooCouponStore store(shop("http://127.0.0.1:9"), server.transport());
    ASSERT_TRUE(settle(store));
    ASSERT_EQ(store.couponList().size(), 150u);

    server.setHandler([](const Request& request) -> std::optional<Response> {
        // Page 1 is full, so the store goes on to ask for page 2. The "per_page=100" in the same
        // address does not match, since its number starts with 1.
        if (request.url.find("page=2") != std::string::npos)
            return reply(503, "");
        // These ids run from 1000 to 1099, so a list replaced by the first page alone would show
        // in both the size and the first id checked below.
        return reply(200, couponsJson(1000, 100));
    });
    bool done = false;
    store.download([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(store.lastError(), "Download: Server error 503");
    EXPECT_EQ(store.couponList().size(), 150u);
    EXPECT_EQ(store.couponList().front().id, 1);
    EXPECT_FALSE(store.isDownloading());
}

TEST_F(CouponStoreUnit, AnAnswerThatIsNoHttpStatusIsAnInvalidResponse) {
    // 42 lies below the smallest HTTP status, 100, while the body is a valid empty list, so the
    // status alone must cause the error.
    ScriptedShop server([](const Request&) { return reply(42, "[]"); });
    XQWooCouponStore store(shop("http://127.0.0.1:9"), server.transport());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(store.lastError(), "Download: Invalid response");

    std::optional<bool> result;
    XQWooCoupon coupon;
    coupon.id = 3;
    coupon.code = "X";
    // The first member of each pair is also the prefix expected in lastError().
    const std::pair<std::string, std::function<void()>> ops[] = {
        {"Create Coupon", [&] { store.createCoupon(coupon, [&](bool ok) { result = ok; }); }},
        {"Update Coupon", [&] { store.updateCoupon(coupon, [&](bool ok) { result = ok; }); }},
        {"Delete Coupon", [&] { store.deleteCoupon(3, [&](bool ok) { result = ok; }); }},
    };
    for (const auto& [name, run] : ops) {
        // Emptied before each operation, so that the wait below sees this operation's answer and
        // not the false left by the one before.
        result.reset();
        run();
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        EXPECT_EQ(store.lastError(), name + ": Invalid response");
    }
}

TEST_F(CouponStoreUnit, AddressesThatAreNotSentTo) {
    struct Case {
        std::string serverUrl;
        std::optional<std::string> lastError;
    };
    const Case cases[] = {
        // No address, or no URL at all: nothing happens and nothing is said.
        {"", std::nullopt},
        {"http://[::1", std::nullopt},
        // A URL the network layer does not take.
        {"shop.example.com", "Download: unsupported URL"},
        {"ftp://shop.example.com", "Download: unsupported URL"},
        // The key never travels in the clear beyond this machine.
        {"http://shop.example.com",
         "Download: The shop's key is sent only over a secure (https) connection."},
    };
    for (const Case& c : cases) {
        // This shop would answer with one coupon, so a request let through by mistake would show
        // in the log.
        ScriptedShop server(pagedList(1));
        XQWooCouponStore store(shop(c.serverUrl), server.transport());
        ASSERT_TRUE(settle(store));
        // Gives events already posted a turn, so that a late message is seen before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(store.lastError(), c.lastError) << c.serverUrl;
        EXPECT_TRUE(server.log().empty()) << c.serverUrl;
        EXPECT_TRUE(store.couponList().empty());
    }
}

TEST_F(CouponStoreUnit, OnlyTheNewestDownloadIsApplied) {
    // The second request's answer (coupons 1 to 3) is held until the third one (coupon 1 alone,
    // as after a delete) has been applied.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int calls = 0;
    // Runs on worker threads, hence the mutex around calls and release. Each answer is a short
    // page, so one download makes one request and the call number tells the downloads apart.
    ScriptedShop server([&](const Request&) -> std::optional<Response> {
        std::unique_lock lock(mutex);
        const int call = ++calls;
        if (call == 2)
            released.wait(lock, [&] { return release; });
        return reply(200, couponsJson(1, call == 3 ? 1 : 3));
    });
    XQWooCouponStore store(shop("http://127.0.0.1:9"), server.transport());
    ASSERT_TRUE(settle(store));
    ASSERT_EQ(ids(store), (std::vector<int64_t>{1, 2, 3}));

    bool olderDone = false, newerDone = false;
    store.download([&] { olderDone = true; });
    // The second request must have reached the handler before the next download starts; otherwise
    // the two could arrive in the other order and the older download would get the one-coupon
    // answer.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return calls == 2;
    }));
    store.download([&] { newerDone = true; });
    ASSERT_TRUE(waitFor([&] { return newerDone; }));
    EXPECT_EQ(ids(store), (std::vector<int64_t>{1}));
    // The older request is still held here, yet the store no longer counts as downloading once the
    // newest one is done.
    EXPECT_FALSE(store.isDownloading());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // An overtaken download still calls its completion, but its three coupons must not replace the
    // newer list.
    ASSERT_TRUE(waitFor([&] { return olderDone; }));
    EXPECT_EQ(ids(store), (std::vector<int64_t>{1}));
    EXPECT_FALSE(store.isDownloading());
    EXPECT_FALSE(store.lastError());
}

TEST_F(CouponStoreUnit, AListChangeAnnouncesBeforeAndAfterAndSaves) {
    ScriptedShop server(pagedList(0));
    // Without an address nothing is downloaded, so the assignment below is the only change to the
    // list.
    XQWooCouponStore store(shop(""), server.transport());
    QCoreApplication::processEvents();
    int announcements = 0;
    // Starts at a size the list never has here, so a handler that did not run cannot pass for one
    // that saw an empty list.
    size_t sizeSeenAtFirst = 99;
    QObject::connect(&store, &XQWooCouponStore::objectWillChange, [&] {
        if (++announcements == 1)
            sizeSeenAtFirst = store.couponList().size();
    });
    XQWooCoupon coupon;
    coupon.id = 5;
    coupon.code = "FIVE";
    store.setCouponList({coupon});
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(sizeSeenAtFirst, 0u); // heard before the change
    // Saved before the assignment returns.
    EXPECT_EQ(nlohmann::json::parse(readFile(cacheFile("shop-unit"))),
              nlohmann::json::parse(R"({"couponList":[{"id":5,"code":"FIVE"}]})"));
    // The second announcement comes only once the event loop runs, after the assignment has
    // returned. The further round of events below would bring out a third.
    ASSERT_TRUE(waitFor([&] { return announcements == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(announcements, 2);
}

TEST_F(CouponStoreUnit, EndpointAddresses) {
    struct Case {
        std::string serverUrl;
        std::string endpoint;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9", "http://127.0.0.1:9/wp-json/wc/v3/coupons"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/wp-json/wc/v3/coupons"},
        {"http://127.0.0.1:9//", "http://127.0.0.1:9//wp-json/wc/v3/coupons"},
        {"https://shop.example/store", "https://shop.example/store/wp-json/wc/v3/coupons"},
        {"https://shop.example/store/", "https://shop.example/store/wp-json/wc/v3/coupons"},
    };
    for (const Case& c : cases) {
        // An update is answered with the saved coupon, a list with no coupon.
        ScriptedShop server([](const Request& r) {
            // The delete also gets "[]", so a 200 without a coupon in the body is enough for it to
            // succeed.
            return r.method == "PUT" ? reply(200, R"({"id":12,"code":"twelve"})") : reply(200, "[]");
        });
        XQWooCouponStore store(shop(c.serverUrl), server.transport());
        EXPECT_EQ(store.baseURL(), c.endpoint);
        ASSERT_TRUE(settle(store));
        std::optional<bool> updated, deleted;
        XQWooCoupon coupon;
        coupon.id = 12;
        coupon.code = "TWELVE";
        store.updateCoupon(coupon, [&](bool ok) { updated = ok; });
        ASSERT_TRUE(waitFor([&] { return updated.has_value(); }));
        store.deleteCoupon(12, [&](bool ok) { deleted = ok; });
        ASSERT_TRUE(waitFor([&] { return deleted.has_value(); }));
        EXPECT_TRUE(*updated && *deleted);
        const auto log = server.log();
        // The requests are the first list, the update, the list read again, the delete and one
        // more request after it. The store reads the list again before it reports a change as
        // done.
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0].url, c.endpoint + "?page=1&per_page=100");
        EXPECT_EQ(log[1].url, c.endpoint + "/12");
        EXPECT_EQ(log[2].url, c.endpoint + "?page=1&per_page=100");
        EXPECT_EQ(log[3].url, c.endpoint + "/12?force=true");
    }
    ScriptedShop server([](const Request&) { return reply(200, "[]"); });
    XQWooCouponStore store(shop("https://shop.example"), server.transport());
    // The Basic scheme encodes the key and the secret that shop() passes in, joined by a colon.
    EXPECT_EQ(store.authHeader(), "Basic Y2tfa2V5OmNzX3NlY3JldA==");
    ASSERT_TRUE(settle(store));
    ASSERT_EQ(server.log().size(), 1u);
    ASSERT_TRUE(server.log()[0].user);
    EXPECT_EQ(server.log()[0].user->fieldValue()->value, store.authHeader());
}

TEST_F(CouponStoreUnit, AnUnusableConsumerKeyIsNotSent) {
    // A colon ends the user name in Basic credentials, so a key containing one would be split in
    // the wrong place, and a line break cannot stand in a header value. The address is https, so
    // only the key can be the reason for refusing.
    for (const std::string key : {"", "ck:1", "ck\n1"}) {
        ScriptedShop server(pagedList(1));
        XQWoo woo = shop("https://shop.example");
        woo.user.user = key;
        XQWooCouponStore store(woo, server.transport());
        ASSERT_TRUE(settle(store));
        EXPECT_EQ(store.lastError(), "Download: The shop's consumer key is empty or cannot be sent.");
        EXPECT_TRUE(server.log().empty());
    }
}

TEST_F(CouponStoreUnit, ACacheThatDoesNotDecodeIsMovedAsideNotOverwritten) {
    // These parts must lead to the file the store itself reads; the last one is the id given in
    // shop().
    const std::filesystem::path file = xq::saveablePath({"XQWooTest", "Coupons", "shop-unit"});
    std::filesystem::create_directories(file.parent_path());
    // Valid JSON, but the amount is a number where the coupon holds a text, so the decoding fails
    // and not the parsing.
    const std::string damaged = R"({"couponList":[{"id":1,"code":"A","amount":5}]})";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store is built.
    std::ofstream(file) << damaged;

    ScriptedShop server(pagedList(2));
    XQWooCouponStore store(shop("http://127.0.0.1:9"), server.transport());
    EXPECT_TRUE(store.couponList().empty());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(store.couponList().size(), 2u);
    int asideCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        // Matches by prefix, so anything after ".unreadable" in the name is accepted.
        if (name.starts_with(file.filename().string() + ".unreadable")) {
            ++asideCount;
            EXPECT_EQ(readFile(entry.path()), damaged);
        }
    }
    EXPECT_EQ(asideCount, 1);
}
