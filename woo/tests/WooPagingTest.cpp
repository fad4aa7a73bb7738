// The paging loop on its own, with pages made up in memory; the requests it makes against a real
// shop are covered by WooRestTest.

#include "XQWooPaging.h"
#include "XQWooProduct.h"

#include <gtest/gtest.h>
#include <map>

namespace xq {
namespace {

// One page's answer made from its body as the door would make it; nothing stands for no answer.
XQWooPageAnswer reply(const std::optional<std::string>& body, std::optional<int64_t> perPage = std::nullopt) {
    XQWooAnswer answer;
    if (body) {
        answer.kind = XQWooAnswerKind::decoded;
        answer.status = 200;
        answer.body = *body;
    }
    return {std::move(answer), perPage};
}

// The records of the pages whose bodies `bodies(page)` gives, read until the first empty page.
template <class Bodies> std::optional<std::vector<XQWooProduct>> readBodies(Bodies bodies) {
    return xqWooReadPages<XQWooProduct>([&](int64_t page) { return reply(bodies(page)); }).records;
}

std::string productPage(int64_t firstId, int count) {
    std::string page = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            page += ",";
        page += R"({"id":)" + std::to_string(firstId + i) + R"(,"name":"P","images":[]})";
    }
    return page + "]";
}

TEST(WooPaging, StopsAtTheFirstEmptyPageAndKeepsThePagesInOrder) {
    std::vector<int64_t> asked;
    auto result = readBodies([&](int64_t page) -> std::optional<std::string> {
        asked.push_back(page);
        return page <= 3 ? productPage(page * 100, 2) : "[]";
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(asked, (std::vector<int64_t>{1, 2, 3, 4}));
    std::vector<int64_t> ids;
    for (const auto& p : *result)
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{100, 101, 200, 201, 300, 301}));
}

TEST(WooPaging, AnEmptyFirstPageIsAnEmptyListNotNothing) {
    int requests = 0;
    auto result = readBodies([&](int64_t) -> std::optional<std::string> {
        ++requests;
        return "[]";
    });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(requests, 1);
}

TEST(WooPaging, ABadPageAfterGoodOnesGivesNothing) {
    const std::map<std::string, std::optional<std::string>> badPages = {
        {"no body", std::nullopt},
        {"JSON null", "null"},
        {"an object", R"({"id":1,"name":"P","images":[]})"},
        {"not JSON", "[{"},
        {"a NUL and more after the array", productPage(3, 1) + std::string("\0NOT JSON AT ALL {{{", 20)},
        {"a number beyond a double", R"([{"id":1,"name":"P","images":[],"x":1e999}])"},
        {"one record that does not decode",
         R"([{"id":1,"name":"P","images":[]},{"id":"2","name":"Q","images":[]}])"},
    };
    for (const auto& [what, bad] : badPages) {
        auto result = readBodies([&](int64_t page) -> std::optional<std::string> {
            return page < 3 ? std::optional<std::string>(productPage(page, 1)) : bad;
        });
        EXPECT_FALSE(result) << what;
    }
}

// A page may hold the per_page its request asked for, or WooCommerce's largest page (100) when it
// asked none; one record more and the page is refused there: its reading stops before that record.
TEST(WooPaging, APageIsHeldToThePageSizeItsRequestAsked) {
    const struct {
        std::optional<int64_t> perPage;
        int count;
        bool read;
    } cases[] = {{3, 3, true},
                 {3, 4, false},
                 {25, 25, true},
                 {25, 26, false},
                 {std::nullopt, 100, true},
                 {std::nullopt, 101, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.perPage.value_or(0)) + " asked, " + std::to_string(c.count) + " sent");
        int decoded = 0;
        const auto decode = [&](const coding::Json& element) {
            ++decoded;
            return XQWooDecodeRecord<XQWooProduct>()(element);
        };
        auto pages = xqWooReadPages<XQWooProduct>(
            [&](int64_t page) { return reply(page == 1 ? productPage(1, c.count) : "[]", c.perPage); }, {},
            decode);
        EXPECT_EQ(pages.records.has_value(), c.read);
        EXPECT_EQ(pages.tooManyRecords, !c.read);
        EXPECT_EQ(decoded, c.read ? c.count : c.perPage.value_or(100));
        if (!c.read) {
            EXPECT_EQ(pages.lastAnswer.reason,
                      c.perPage
                          ? "The list is too large: the shop sent more than the " +
                                std::to_string(*c.perPage) + " records a page that were asked for."
                          : std::string("The list is too large: the shop sent more than 100 records in a "
                                        "page, more than WooCommerce ever sends."));
        }
    }
}

TEST(WooPaging, ThePageSizeIsReadFromTheRequest) {
    EXPECT_EQ(xqWooPerPage(XQWooRequest::get("/p", {{"page", "1"}, {"per_page", "25"}})), 25);
    EXPECT_EQ(xqWooPerPage(XQWooRequest::get("/p", {{"", std::nullopt}, {"page", "1"}})), std::nullopt);
    EXPECT_EQ(xqWooPerPage(XQWooRequest::get("/p", {{"per_page", "many"}})), std::nullopt);
    EXPECT_EQ(xqWooPerPage(XQWooRequest::get("/p", {{"per_page", "0"}})), std::nullopt);
}

// The records' footprint counts against the budget, and one read list's share of the shared budget
// is given back when its reading ends.
TEST(WooPaging, TheRecordsFootprintIsCountedAndGivenBack) {
    auto pages = xqWooReadPages<XQWooProduct>(
        [&](int64_t page) { return reply(page <= 2 ? productPage(page * 10, 10) : "[]"); });
    ASSERT_TRUE(pages.records);
    std::size_t footprint = 0;
    for (const auto& product : *pages.records)
        footprint += footprint::bytes(product);
    EXPECT_EQ(pages.recordBytes, footprint);
    EXPECT_EQ(XQWooPaging::bytesBeingRead(), 0u);
    EXPECT_TRUE(pages.lastAnswer.body.empty()) << "a page read gives its text up";
}

TEST(WooPaging, AServerThatIgnoresThePageEndsAfterTheLimit) {
    int64_t requests = 0;
    const std::string samePage = productPage(1, 1);
    auto result = readBodies([&](int64_t) -> std::optional<std::string> {
        ++requests;
        return samePage;
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(requests, XQWooMaxPages);
    EXPECT_EQ(XQWooMaxPages, 10000);
}

} // namespace
} // namespace xq
