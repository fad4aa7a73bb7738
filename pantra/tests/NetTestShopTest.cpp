// XQNet against the local test shop: what a shop's client actually meets.
#include "TestShop.h"
#include "XQNet.h"

#include <gtest/gtest.h>

using namespace xq;
using namespace xq::testshop;
using namespace std::chrono_literals;

namespace {

// Googletest builds a new fixture for each test, so every test starts its own shop with one
// product and an empty request log. A failed assertion in SetUp keeps the test body from running.
class NetAgainstShop : public ::testing::Test {
protected:
    void SetUp() override {
        shop.setCredentials("ck_test", "cs_test");
        shop.addProduct({{"id", 7}, {"name", "Mug"}, {"price", "9.50"}});
        ASSERT_TRUE(shop.start());
        products = shop.baseUrl() + "/wp-json/wc/v3/products?page=1&per_page=25";
    }

    TestShop shop;
    std::string products;
    XQNet::User consumer{"ck_test", "cs_test"};
};

TEST_F(NetAgainstShop, SourceReturnsTheBodyAndSendsTheBasicHeader) {
    auto body = XQNet::source(products, consumer, 180, std::nullopt);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("\"Mug\""), std::string::npos);
    auto log = shop.requests();
    // This is an assertion because log[0] below needs an entry. Exactly one request also shows
    // that the header goes out at once, with no unauthenticated first try.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products?page=1&per_page=25");
    // The expected value comes from the same fieldValue() that the test user offers, so this
    // proves the header was sent, not that its encoding is right.
    EXPECT_EQ(log[0].header("Authorization"), consumer.fieldValue()->value);
}

TEST_F(NetAgainstShop, FailuresGiveNoBody) {
    struct Case {
        const char* name;
        // Empty means that no fault is added, so the refusal has to come from the shop's own check
        // of the credentials.
        std::optional<Fault> fault;
        XQNet::User user;
    };
    const Case cases[] = {
        {"wrong secret", std::nullopt, {"ck_test", "cs_wrong"}},
        {"500 with a body", Fault::error(500, "internal_error", "Boom"), {"ck_test", "cs_test"}},
        {"500 without a body", Fault::respond(500), {"ck_test", "cs_test"}},
        {"closed connection", Fault::closeConnection(), {"ck_test", "cs_test"}},
        {"reset connection", Fault::resetConnection(), {"ck_test", "cs_test"}},
    };
    for (const auto& c : cases) {
        // Faults from the row before must go first, or they could answer in place of this row's.
        shop.clearFaults();
        if (c.fault)
            shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), *c.fault);
        EXPECT_FALSE(XQNet::source(products, c.user, 180, std::nullopt)) << c.name;
    }
}

TEST_F(NetAgainstShop, UrlsOutsideHttpSendNothing) {
    const std::string path = "/wp-json/wc/v3/products?page=1";
    // The scheme is cut off so that the URLs below still name the running shop. A client that
    // wrongly accepted one over HTTP would then show up in the request log.
    const std::string hostPort = shop.baseUrl().substr(std::string("http://").size());
    for (const std::string& url : {"file://" + hostPort + path, "ftp://" + hostPort + path, hostPort + path,
                                   "//" + hostPort + path, std::string()})
        EXPECT_FALSE(XQNet::source(url, consumer, 180, std::nullopt)) << url;
    EXPECT_TRUE(shop.requests().empty());
}

TEST_F(NetAgainstShop, AStalledAnswerIsCutOffByTheIdleTimeOut) {
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), Fault::stallAfterHead(30s));
    const auto started = std::chrono::steady_clock::now();
    // The third argument is the idle limit: 1 here, against 180 in the other tests, so the 30 s
    // stall outlasts it by far.
    EXPECT_FALSE(XQNet::source(products, consumer, 1, std::nullopt));
    // Far less than the stall: the transfer was ended for idling, not finished.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    shop.releaseAll();
}

} // namespace
