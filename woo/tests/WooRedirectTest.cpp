// Redirects at the REST door, against the local test shop: a write never follows one and says
// where it pointed; a read follows them, and a loop or a change of scheme reads as what it is.

#include "ShopFixture.h"
#include "XQWoo.h"
#include "XQWooRequest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace woostoretest {
namespace {

using Kind = XQWooAnswerKind;

// Scripts redirect answers in the local shop and checks what a request reports and how many
// requests the shop logs. Each test installs a fault on a route, sends through the real client,
// then compares the answer's kind and reason with the request log. Writes must stop at the
// redirect, while reads go on to the target until a loop or a foreign scheme ends them. The one
// product added at set-up is the witness that no write got through.
class WooRedirect : public ShopFixture {
protected:
    void SetUp() override {
        ShopFixture::SetUp();
        addProduct(5, "Five");
        hostPort = shop.baseUrl().substr(std::string("http://").size());
    }

    std::string hostPort; // "127.0.0.1:<port>"
};

TEST_F(WooRedirect, AWriteNeverFollowsARedirectAndSaysWhereItPointed) {
    XQWooProductDraft draft{"Changed", "D", "S", false, "3", std::nullopt, std::nullopt, std::nullopt};
    // Built as a GET to get the path and query, then turned into a DELETE by replacing the method.
    XQWooRequest remove = XQWooRequest::get("/wp-json/wc/v3/products/5", {{"force", "true"}});
    remove.method = "DELETE";
    // One kind of write and the reason expected from it, which is reasonStart, host and port,
    // path, then reasonEnd.
    struct Write {
        const char* what;
        std::string method;
        std::string path;
        std::function<XQWooAnswer()> send;
        std::string reasonStart;
        std::string reasonEnd;
    };
    // The lambdas hold draft and remove by reference and run ten times each, so both must outlive
    // this table.
    const Write writes[] = {
        {"a product create", "POST", "/wp-json/wc/v3/products",
         [&] { return woo().createProductReply(draft).answer; },
         "The shop answered the save with a redirect to ", "; nothing was saved."},
        {"a product update", "PUT", "/wp-json/wc/v3/products/5",
         [&] { return woo().updateProductReply(5, draft).answer; },
         "The shop answered the save with a redirect to ", "; nothing was saved."},
        {"a delete", "DELETE", "/wp-json/wc/v3/products/5", [&] { return remove.send(woo()); },
         "The shop answered the delete with a redirect to ", "; nothing was deleted."},
        {"a media upload", "POST", "/wp-json/wp/v2/media",
         [&] { return woo().uploadMediaReply("\xff\xd8\xff\xe0 bytes", "a.jpg", "image/jpeg").answer; },
         "The shop answered the upload with a redirect to ", "; nothing was uploaded."},
    };
    // Four writes, five statuses and two forms of target make 40 rounds, each with its own fault
    // and an empty log.
    for (const Write& write : writes) {
        for (int status : {301, 302, 303, 307, 308}) {
            // Relative and absolute targets that lead to the same route: followed, the write
            // would reach it (without its body, or as a GET) and its answer would read as saved.
            for (const std::string& location :
                 {write.path + "?moved=1", shop.baseUrl() + write.path + "?moved=1"}) {
                SCOPED_TRACE(std::string(write.what) + ", " + std::to_string(status) + " to " + location);
                clearLog();
                shop.addFault(Route::prefix(write.method, write.path), Fault::redirect(status, location));
                const XQWooAnswer answer = write.send();
                EXPECT_EQ(answer.kind, Kind::httpStatus);
                EXPECT_EQ(answer.status, status);
                // Shown without the query: host, port and path.
                EXPECT_EQ(answer.reason, write.reasonStart + hostPort + write.path + write.reasonEnd);
                auto log = requests();
                // A followed redirect would show as a second request; the assertion also guards
                // the index below.
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].method, write.method);
                clearFaults();
            }
        }
    }
    // Nothing reached the shop's records.
    ASSERT_EQ(shop.products().size(), 1u);
    // An update that got through would have renamed it "Changed"; a create or a delete would have
    // changed the count above.
    EXPECT_EQ(shop.products()[0]["name"], "Five");
    EXPECT_TRUE(shop.media().empty());
}

// With no target to name, the reason drops its " to ..." part but still says that nothing was
// saved.
TEST_F(WooRedirect, AWriteRedirectWithoutATargetStillSaysNothingWasSaved) {
    shop.addFault(Route::prefix("PUT", "/wp-json/wc/v3/products/5"), Fault::respond(302, "", ""));
    const auto answer =
        woo()
            .updateProductReply(5, {"X", "D", "S", false, "3", std::nullopt, std::nullopt, std::nullopt})
            .answer;
    EXPECT_EQ(answer.kind, Kind::httpStatus);
    EXPECT_EQ(answer.reason, "The shop answered the save with a redirect; nothing was saved.");
}

TEST_F(WooRedirect, AReadFollowsItsRedirectsWithTheCredentialToTheSameShop) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        clearLog();
        // The anchored query matches only "?page=1", so the redirected request, which adds
        // per_page=25, misses the fault and gets the shop's own list.
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products").withQuery("^\\?page=1$"),
                      Fault::redirect(status, "/wp-json/wc/v3/products?page=1&per_page=25"));
        const auto reply = XQWooRequest::get("/wp-json/wc/v3/products", {{"page", "1"}})
                               .fetch<std::vector<XQWooProduct>>(woo());
        ASSERT_TRUE(reply.value) << reply.answer.reason;
        EXPECT_EQ(reply.value->size(), 1u);
        auto log = requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].target, "/wp-json/wc/v3/products?page=1&per_page=25");
        // The target is relative, hence the same shop, and the second request must carry the same
        // credential as the first.
        EXPECT_EQ(log[1].header("Authorization"), log[0].header("Authorization"));
        clearFaults();
    }
}

// The loop's count is the first request plus each redirect followed: a limit of 5 would log 6. A
// change of scheme ends the read after one request, and its reason shows the target without the
// query.
TEST_F(WooRedirect, ALoopAndAChangeOfSchemeSayWhatHappened) {
    const struct {
        const char* what;
        std::string location;
        std::string reason;
        size_t requests;
    } cases[] = {
        {"a loop", "/wp-json/wc/v3/products?page=1", "The shop redirected too many times.",
         size_t(xq::XQNet::maxRedirects) + 1},
        {"to ftp", "ftp://" + hostPort + "/wp-json/wc/v3/products?page=1",
         "The shop redirected to another scheme (ftp://" + hostPort + "/wp-json/wc/v3/products).", 1},
        {"to a file", "file:///etc/passwd", "The shop redirected to another scheme (file:///etc/passwd).", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        // The fault is persistent, so the loop's target, which is the request's own address, is
        // redirected again each time.
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), Fault::redirect(302, c.location),
                      true);
        const auto answer = XQWooRequest::get("/wp-json/wc/v3/products", {{"page", "1"}}).send(woo());
        // A read whose redirects fail counts as no answer, unlike a write, which keeps the
        // redirect's HTTP status.
        EXPECT_EQ(answer.kind, Kind::noAnswer);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(requests().size(), c.requests);
        clearFaults();
    }
}

} // namespace
} // namespace woostoretest
