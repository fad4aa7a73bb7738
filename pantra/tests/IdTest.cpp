/*
 * Checks that an id is the prefix, 32 lowercase hex digits and the suffix, in that order, and that
 * the digits do not repeat between calls, with or without the counter.
 */
#include "XQId.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

TEST(XQId, NewIdPutsPrefixAndSuffixAroundFreshDigits) {
    const struct {
        xq::XQIdOptions options;
        const char* pattern;
    } cases[] = {
        {{}, "[0-9a-f]{32}"},
        {{.suffix = "xqcl"}, "[0-9a-f]{32}xqcl"},
        {{.prefix = "img-"}, "img-[0-9a-f]{32}"},
        {{.prefix = "a", .suffix = ".png"}, "a[0-9a-f]{32}\\.png"},
        {{.useCounter = false}, "[0-9a-f]{32}"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const std::string id = xq::XQId::newId(c.options);
        EXPECT_TRUE(std::regex_match(id, std::regex(c.pattern))) << id << " against " << c.pattern;
        // The digits begin right after the prefix, at index 4 for "img-".
        EXPECT_TRUE(seen.insert(id.substr(c.options.prefix.size(), 32)).second) << "digits repeated: " << id;
    }
}

} // namespace
