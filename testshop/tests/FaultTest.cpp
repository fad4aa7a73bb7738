/*
 * Checks how a running shop misbehaves on request: scripted answers, dropped connections, stalls,
 * trickled bodies and held requests. Each test gets its own listening shop with one product,
 * registers a fault or a hold for a route, then sends requests and compares what arrives. An HTTP
 * client is used where a parsed answer is enough, a raw socket where the exact bytes or their
 * absence matter. A fault is used up by one request unless it was added with true as last
 * argument. Tests with holds wait until a request is held before they go on, which fixes the order
 * of events without sleeping.
 */
#include "ShopClient.h"
#include "TestShop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace xq::testshop;
using namespace xq::testshop::test;
using namespace std::chrono_literals;

namespace {

// A connected socket to the shop, or -1.
int connectTo(uint16_t port) {
    // The caller owns the returned descriptor and closes it. A failed socket() needs no test of
    // its own, because connect on -1 fails too.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// googletest builds a new fixture for each test, so faults, holds and log entries left by one test
// do not reach the next.
class FaultTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can rely on a
    // listening shop.
    void SetUp() override {
        shop.setCredentials("ck_f", "cs_f");
        shop.addProduct({{"id", 1}, {"name", "One"}, {"images", Json::array()}});
        ASSERT_TRUE(shop.start());
    }

    TestShop shop;
    const std::string products = "/wp-json/wc/v3/products";
};

// Runs the cases against one shop, one after the other. Each fault must be used up by its own
// request, or it would answer the check that follows and the next case as well.
TEST_F(FaultTest, AnswersWithTheScriptedBody) {
    struct Case {
        std::string name;
        Fault fault;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"status without body", Fault::respond(503), 503, ""},
        {"status with body", Fault::error(500, "internal_server_error", "Boom"), 500,
         R"({"code":"internal_server_error","message":"Boom","data":{"status":500}})"},
        {"malformed JSON", Fault::malformedJson(), 200, R"([{"id":17,"name":"Broken",)"},
        {"null", Fault::jsonNull(), 200, "null"},
        {"object instead of list", Fault::objectInsteadOfArray(), 200, R"({"id":17,"name":"Not a list"})"},
    };
    auto client = authedClient(shop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shop.addFault(Route::prefix("GET", products), c.fault);
        auto res = client.Get(products + "?page=1");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body);
        // One-shot: the next request is served normally.
        auto next = client.Get(products + "?page=1");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
        // One element is the product from SetUp, which shows that the real list is back and not
        // another scripted 200.
        EXPECT_EQ(Json::parse(next->body).size(), 1u);
    }
}

// Covers what a route can match on (method, path, query) and the difference between a fault used
// once and one that stays until clearFaults.
TEST_F(FaultTest, MatchesMethodPrefixAndRegexAndCanPersist) {
    auto client = authedClient(shop);
    shop.addFault(Route::regex("", R"(/wp-json/wc/v3/orders/?)"), Fault::respond(418, "teapot", "text/plain"),
                  true);
    shop.addFault(Route::prefix("POST", products), Fault::respond(500));
    // The fault was added with true, so three requests in a row must get the 418; a one-shot fault
    // would cover the first alone.
    for (int i = 0; i < 3; ++i) {
        // Repeated slashes are merged before matching, as for routing.
        auto res = client.Get("//wp-json/wc/v3/orders?&page=" + std::to_string(i + 1));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 418);
    }
    auto get = client.Get(products); // the POST fault leaves GETs alone
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    auto post = client.Post(products, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 500);

    // Drops the persistent 418 rule, so that the page rule below is the only fault left.
    shop.clearFaults();
    // A fault for one page of a download only.
    shop.addFault(Route::prefix("GET", products).withQuery("[?&]page=3(&|$)"), Fault::respond(502), true);
    // The (&|$) after the 3 keeps "?page=30" out, and [?&] before page keeps per_page out.
    // "?&page=3&per_page=25" matches through the &, "?page=3" through the end of the text.
    for (const std::string query :
         {"?page=1&per_page=25", "?page=2&per_page=25", "?page=30", "?&page=3&per_page=25", "?page=3"}) {
        auto res = client.Get(products + query);
        ASSERT_TRUE(res);
        // Works out the expected status without the regex: "page=3&" is found in the fourth query,
        // the fifth is compared whole, and the other three expect 200.
        EXPECT_EQ(res->status, query.find("page=3&") != std::string::npos || query == "?page=3" ? 502 : 200)
            << query;
    }

    shop.clearFaults();
    // Orders answered 418 earlier in this test, so a 200 shows that clearing removed the
    // persistent rule.
    auto orders = client.Get("/wp-json/wc/v3/orders");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->status, 200);
}

// The raw request carries no credentials. An empty answer therefore also shows that the fault
// takes effect in place of the 401 such a request normally gets.
TEST_F(FaultTest, ClosedAndResetConnectionsGiveNoAnswer) {
    for (const Fault& fault : {Fault::closeConnection(), Fault::resetConnection()}) {
        shop.addFault(Route::prefix("GET", products), fault);
        const std::string answer =
            rawExchange(shop.port(), "GET " + products + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(answer, "");
        auto res = authedClient(shop).Get(products); // served again afterwards
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // A real client sees a failed request, not an HTTP status.
    shop.addFault(Route::prefix("GET", products), Fault::closeConnection());
    auto client = authedClient(shop);
    auto res = client.Get(products);
    // A client result is false when no response was received, whatever the reason.
    EXPECT_FALSE(res);
}

TEST_F(FaultTest, StallsBetweenHeadAndBody) {
    // The stall of 30 s is far longer than the 1000 ms that rawExchange waits for more bytes, so
    // reading ends while the body is still held back.
    shop.addFault(Route::prefix("GET", products), Fault::stallAfterHead(30s));
    const std::string answer = rawExchange(shop.port(),
                                           "GET " + products + " HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                                               basicAuth("ck_f", "cs_f") + "\r\n\r\n",
                                           1000);
    // The head has arrived and promises a body that does not come.
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The 4 is the length of the blank line "\r\n\r\n" itself; an answer that ends there has no
    // body byte.
    EXPECT_EQ(answer.size(), headEnd + 4);
    EXPECT_NE(answer.find("Content-Length: "), std::string::npos);

    // A short stall ends with the complete body.
    shop.addFault(Route::prefix("GET", products), Fault::stallAfterHead(50ms));
    auto res = authedClient(shop).Get(products);
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body).size(), 1u);
    // Stopping the shop does not wait for the long stall.
}

// The PUT asks for a change of name. It gets a 200 head, yet the product must keep its old name,
// which the last lines check.
TEST_F(FaultTest, TricklesAWholeAnswerByteByByteWithoutCarryingTheRequestOut) {
    for (const std::string method : {"GET", "PUT"}) {
        SCOPED_TRACE(method);
        const std::string target = method == "GET" ? products : products + "/1";
        shop.addFault(Route::prefix(method, target), Fault::trickle(20ms));
        const std::string body = R"({"name":"Changed"})";
        const int fd = connectTo(shop.port());
        ASSERT_GE(fd, 0);
        const std::string request = method + " " + target +
                                    " HTTP/1.1\r\nHost: x\r\nAuthorization: " + basicAuth("ck_f", "cs_f") +
                                    "\r\nContent-Type: application/json\r\n" +
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, so the test
        // fails here instead of being killed by SIGPIPE.
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        // The head at once, then the body a byte at a time: read until a few bytes of it are in.
        std::string answer;
        char buffer[4096];
        // 9 is the blank line's 4 bytes plus 5 bytes of body. The npos test must come first: npos
        // + 9 wraps round to 8 and would end the loop before the head is complete.
        while (answer.find("\r\n\r\n") == std::string::npos || answer.size() < answer.find("\r\n\r\n") + 9) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 30000), 0) << answer; // a guard against a hang only
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0) << answer;
            answer.append(buffer, size_t(n));
        }
        ::close(fd);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        const size_t headEnd = answer.find("\r\n\r\n");
        // 16 is the length of "Content-Length: "; stoul then reads digits up to the line end.
        const size_t length = std::stoul(answer.substr(answer.find("Content-Length: ") + 16));
        // The promised length is above 1 MiB (1048576 bytes), so the test closes the connection
        // after a few bytes rather than read to the end.
        EXPECT_GT(length, 1u << 20);
        // The body starts with blanks, which JSON allows before a value, so a parser has nothing
        // to reject yet.
        EXPECT_EQ(answer.substr(headEnd + 4, 5), "     ");
        EXPECT_LT(answer.size(), headEnd + 4 + length);
    }
    // Nothing was carried out, and the shop answers as before.
    auto res = authedClient(shop).Get(products + "/1");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["name"], "One");
}

// Read over a raw socket because an HTTP client might try to unpack the body, which is plain text
// in spite of its gzip header.
TEST_F(FaultTest, AScriptedAnswerCarriesItsExtraHeaders) {
    shop.addFault(Route::prefix("GET", products),
                  Fault::respond(200, "not really gzip").withHeader("Content-Encoding", "gzip"));
    const std::string answer =
        rawExchange(shop.port(), "GET " + products + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                                     "Authorization: " + basicAuth("ck_f", "cs_f") + "\r\n\r\n");
    EXPECT_NE(answer.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Type: application/json; charset=UTF-8\r\n"), std::string::npos);
    // Includes the blank line, so the check covers the body from its first byte to the last one
    // sent.
    EXPECT_TRUE(answer.ends_with("\r\n\r\nnot really gzip")) << answer;
}

// Two holds wait on the same route, and each takes one request. Releasing them in reverse shows
// that a later request can finish while an earlier one is still blocked.
TEST_F(FaultTest, HeldRequestsFinishInTheOrderReleased) {
    auto first = shop.hold(Route::prefix("GET", products));
    auto second = shop.hold(Route::prefix("GET", products));
    std::mutex m;
    std::vector<std::string> finished;
    // Runs on both threads: each call makes its own client, and the mutex guards the shared list.
    // A bad answer changes the recorded name, so the comparisons below catch it.
    auto fetch = [&](const std::string& name, const std::string& query) {
        auto res = authedClient(shop).Get(products + query);
        std::lock_guard lock(m);
        finished.push_back(name + (res && res->status == 200 ? "" : " failed"));
    };
    std::thread a(fetch, "a", "?page=1");
    // Without this wait b could arrive first and take the first hold, and the expected order would
    // be a matter of chance.
    ASSERT_TRUE(first.waitUntilHeld());
    std::thread b(fetch, "b", "?page=2");
    ASSERT_TRUE(second.waitUntilHeld());
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(second.isHeld());

    // Other routes are not blocked by the held ones.
    auto coupons = authedClient(shop).Get("/wp-json/wc/v3/coupons");
    ASSERT_TRUE(coupons);
    EXPECT_EQ(coupons->status, 200);

    second.release();
    b.join();
    {
        // Thread a is still running here, so the list must be read under the lock. After both
        // joins below no lock is needed.
        std::lock_guard lock(m);
        EXPECT_EQ(finished, std::vector<std::string>{"b"});
    }
    first.release();
    a.join();
    EXPECT_EQ(finished, (std::vector<std::string>{"b", "a"}));

    // The log tells which request each hold took.
    auto log = shop.requests();
    ASSERT_GE(log.size(), 2u);
    // Page 1 was answered last but is logged first: the log follows arrival, not completion.
    EXPECT_EQ(log[0].target, products + "?page=1");
}

// A hold released early must not block the request that comes later, and a request still held must
// not keep stop() or its client waiting.
TEST_F(FaultTest, ReleaseBeforeArrivalLetsTheRequestThroughAndStopFreesHeldRequests) {
    auto early = shop.hold(Route::prefix("GET", products));
    early.release();
    auto res = authedClient(shop).Get(products);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    auto stuck = shop.hold(Route::prefix("GET", products));
    std::thread t([&] { authedClient(shop).Get(products); });
    ASSERT_TRUE(stuck.waitUntilHeld());
    shop.stop(); // must not hang on the held request
    t.join();
}

// Twenty requests stay blocked at once while forty others must be answered, so a held request may
// not use up what the shop needs to serve the rest.
TEST_F(FaultTest, ServesManyConcurrentRequestsWhileSomeAreHeld) {
    std::vector<HoldHandle> holds;
    std::vector<std::thread> held;
    for (int i = 0; i < 20; ++i) {
        // The hold is registered before its thread starts, so no request can slip past. Which
        // request takes which hold does not matter, as there are twenty of each.
        holds.push_back(shop.hold(Route::prefix("GET", "/wp-json/wc/v3/orders")));
        held.emplace_back([&] { authedClient(shop).Get("/wp-json/wc/v3/orders"); });
    }
    for (auto& h : holds)
        ASSERT_TRUE(h.waitUntilHeld());
    std::atomic<int> ok{0};
    std::vector<std::thread> others;
    for (int i = 0; i < 40; ++i)
        others.emplace_back([&] {
            auto res = authedClient(shop).Get(products);
            if (res && res->status == 200)
                ++ok;
        });
    for (auto& t : others)
        t.join();
    EXPECT_EQ(ok.load(), 40);
    // Must come before the joins: the held threads cannot end until their requests are let go.
    shop.releaseAll();
    for (auto& t : held)
        t.join();
}

} // namespace
