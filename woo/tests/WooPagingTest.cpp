// The paging loop on its own, with pages made up in memory; the requests it makes against a real
// shop are covered by WooRestTest.

#include "XQWooPaging.h"
#include "XQWooProduct.h"

#include <gtest/gtest.h>
#include <map>

namespace xq {
namespace {

// One page's reply made from its body as the door would make it; nothing stands for no answer.
XQWooReply<std::vector<XQWooProduct>> reply(const std::optional<std::string>& body) {
    XQWooAnswer answer;
    if (body) {
        answer.kind = XQWooAnswerKind::decoded;
        answer.status = 200;
        answer.body = *body;
    }
    return woo::readReply<std::vector<XQWooProduct>>(std::move(answer), {});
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
