#include "XQText.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Number texts must read the same under a locale with a decimal comma and thousands dots.
class TextUnderItalianLocale : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "it_IT.UTF-8"))
            GTEST_SKIP() << "it_IT.UTF-8 is not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }
    std::string previous_;
};

void expectNumberTexts() {
    struct Case {
        double value;
        const char* one;
        const char* two;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, "0,0", "0,00"},
        {12.5, "12,5", "12,50"},
        {1234567.891, "1234567,9", "1234567,89"},
        {-3.14159, "-3,1", "-3,14"},
        {0.125, "0,1", "0,12"},  // 0.125 is exact: ties go to even, as printf does
        {2.675, "2,7", "2,67"},  // 2.675 is stored just below: no upward drift
        {-0.001, "0,0", "0,00"}, // never "-0,00"
        {-0.0, "0,0", "0,00"},
        {1e20, "100000000000000000000,0", "100000000000000000000,00"},
        {std::nan(""), "nan", "nan"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xq::fixedComma1(c.value), c.one) << c.value;
        EXPECT_EQ(xq::fixedComma2(c.value), c.two) << c.value;
    }
}

} // namespace

TEST(NumberText, FixedCommaTable) {
    expectNumberTexts();
}

TEST_F(TextUnderItalianLocale, FixedCommaIgnoresTheLocale) {
    expectNumberTexts();
    EXPECT_EQ(xq::intString(1234567), "1234567");
}

TEST(NumberText, ToIntTruncatesAndNeverOverflows) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int64_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {-0.5, 0},
        {9007199254740993.0, 9007199254740992},
        {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784}, // the largest double below 2^63
        {9223372036854775808.0, 0},                   // 2^63 no longer fits
        {-9223372036854777856.0, 0},
        {1e300, 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
    };
    for (auto [value, expected] : cases)
        EXPECT_EQ(xq::toInt(value), expected) << value;
}

TEST(NumberText, IntStringIsPlainDigits) {
    EXPECT_EQ(xq::intString(0), "0");
    EXPECT_EQ(xq::intString(-42), "-42");
    EXPECT_EQ(xq::intString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(xq::intString(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

TEST(SearchContains, IgnoresCaseInAsciiAndUnicode) {
    struct Case {
        const char* text;
        const char* query;
        bool expected;
    };
    const Case cases[] = {
        {"Summer SALE", "sale", true},
        {"summer sale", "SUMMER S", true},
        {"summer", "summers", false},
        {"abc", "", true},
        {"", "a", false},
        {"ÉTÉ 2024", "été", true},
        {"Crème brûlée", "BRÛLÉE", true},
        {"Straße", "STRASSE", false}, // simple case folding only: no expansion of ß
        {"ΣΟΦΙΑ", "σοφια", true},
        {"brulee", "brûlée", false}, // accents count
        {"Ünïcödé", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xq::xqSearchContains(c.text, c.query), c.expected) << c.text << " / " << c.query;
}

TEST(Collections, RemovingDuplicatesKeepsTheFirstInOrder) {
    EXPECT_EQ(xq::removingDuplicates(std::vector<std::string>{"b", "a", "b", "c", "a"}),
              (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(xq::removingDuplicates(std::vector<int>{}).empty());

    struct Unhashable {
        int key;
        int tag;
        bool operator==(const Unhashable& o) const { return key == o.key; }
    };
    auto kept = xq::removingDuplicates(std::vector<Unhashable>{{1, 0}, {2, 0}, {1, 1}});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].tag, 0);
}

namespace {
struct Shop {
    std::string id;
    std::string title;
};
static_assert(xq::XQIdentifiable<Shop>);
static_assert(!xq::XQIdentifiable<int>);
} // namespace

TEST(Collections, FindAndRemoveById) {
    std::vector<Shop> shops{{"a", "A"}, {"b", "B"}, {"a", "A2"}, {"c", "C"}};
    EXPECT_EQ(xq::indexOfElementWithId(shops, "a"), 0u);
    EXPECT_EQ(xq::indexOfElementWithId(shops, "c"), 3u);
    EXPECT_FALSE(xq::indexOfElementWithId(shops, "z"));
    EXPECT_EQ(xq::removeElementWithId(shops, "a"), 2u);
    EXPECT_EQ(xq::removeElement(shops, Shop{"c", "other title"}), 1u);
    ASSERT_EQ(shops.size(), 1u);
    EXPECT_EQ(shops[0].id, "b");
    EXPECT_EQ(xq::removeElementWithId(shops, "z"), 0u);
}

TEST(JsonText, IsCompactAndKeepsUtf8) {
    nlohmann::json value = {{"name", "Caffè €"}, {"list", {1, 2.5, nullptr}}, {"path", "a/b"}};
    EXPECT_EQ(xq::jsonText(value), R"({"list":[1,2.5,null],"name":"Caffè €","path":"a/b"})");
    EXPECT_EQ(xq::jsonText(nlohmann::json(std::string("bad\xff"))), "\"bad\xEF\xBF\xBD\"");
}

// Outside JSON is refused for its nesting before the parser runs: a text that is cut off deep
// inside (which the parser would report as broken only after building every level) is refused
// for its depth, so no value was built.
TEST(JsonText, ParsingRefusesDeepTextsBeforeBuildingAnything) {
    const auto nested = [](int depth, bool closed) {
        std::string text(size_t(depth), '[');
        if (closed)
            text.append(size_t(depth), ']');
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool tooDeep;
    };
    const Case cases[] = {
        {"at the limit", nested(xq::maxJsonDepth, true), false},
        {"one past it", nested(xq::maxJsonDepth + 1, true), true},
        {"100,000 deep", nested(100000, true), true},
        {"100,000 deep and cut off", nested(100000, false), true},
        {"objects 100,000 deep",
         [] {
             std::string text;
             for (int i = 0; i < 100000; ++i)
                 text += R"({"a":)";
             return text;
         }(),
         true},
        {"brackets inside a text do not count", "[\"" + nested(100000, false) + "\\\"\"]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xq::jsonTextDepthAllowed(c.text), !c.tooDeep);
        bool refused = false;
        try {
            (void)xq::parseJson(c.text);
            (void)xq::parseOrderedJson(c.text);
        } catch (const xq::JsonTooDeep&) {
            refused = true;
        } catch (const nlohmann::json::parse_error&) {
        }
        EXPECT_EQ(refused, c.tooDeep);
    }
}

namespace {

// `count` copies of `element` between `open` and `close`, separated by commas.
std::string repeated(const std::string& open, const std::string& element, std::size_t count,
                     const std::string& close) {
    std::string text = open;
    text.reserve(open.size() + count * (element.size() + 1) + close.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += element;
    }
    return text + close;
}

// `count` members "0", "1", … of the object, each holding `value`.
std::string members(std::size_t count, const std::string& value) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + value;
    return text + "}";
}

} // namespace

TEST(JsonText, ValuesAreCountedFromTheTextAlone) {
    const struct {
        const char* text;
        std::size_t values;
        int depth;
    } cases[] = {
        {"[]", 1, 1},
        {" [ ] ", 1, 1},
        {"[1,2]", 3, 1},
        {"[{}, {} ,[ ]]", 4, 2},
        {R"({"a":[1,{}],"b":null})", 5, 3},
        {R"(["[,{,]","\",,"])", 3, 1}, // brackets and commas inside strings do not count
        {"17", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const xq::JsonTextShape shape = xq::jsonTextShape(c.text);
        EXPECT_EQ(shape.values, c.values);
        EXPECT_EQ(shape.depth, c.depth);
        // Exact for valid JSON: the count of the values the parser builds.
        std::size_t built = 0;
        const auto parsed =
            nlohmann::json::parse(c.text, [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
                built += event == nlohmann::json::parse_event_t::value ||
                         event == nlohmann::json::parse_event_t::object_end ||
                         event == nlohmann::json::parse_event_t::array_end;
                return true;
            });
        EXPECT_FALSE(parsed.is_discarded());
        EXPECT_EQ(built, c.values);
    }
}

// A paged list checks its page's size on the text: how many elements the top array holds, counted
// no further than one past the limit, so a page of half a million records is judged by its start.
TEST(JsonText, TheTopArraysElementsAreCountedFromTheTextUpToOnePastTheLimit) {
    const struct {
        std::string text;
        std::size_t limit;
        std::optional<std::size_t> count;
    } cases[] = {
        {"[]", 10, 0},
        {" \n[ ] ", 10, 0},
        {"[1]", 10, 1},
        {R"([{"id":1,"a":[1,2,3]},{"id":2,"b":{"c":[4,5]}}])", 10, 2},
        {R"([",,,[[{{", "\",]"])", 10, 2}, // commas and brackets inside strings do not count
        {"[[1,2],[3,4],[5,6]]", 10, 3},
        {"[1,2,3,4,5]", 5, 5},
        {"[1,2,3,4,5,6]", 5, 6},
        {"[1,2,3,4,5,6,7,8,9]", 5, 6},                     // counting stops one past the limit
        {"[1,2,3,4,5,6,7," + std::string(100, '{'), 5, 6}, // the rest is not read
        {R"({"id":1})", 10, std::nullopt},
        {"17", 10, std::nullopt},
        {"", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xq::jsonTopLevelCount(c.text, c.limit), c.count);
    }
    // Half a million records: only the first 101 are looked at.
    std::string page = "[";
    for (int i = 0; i < 500000; ++i)
        page += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i + 1) + "}";
    page += "]";
    EXPECT_EQ(xq::jsonTopLevelCount(page, 100), 101u);
    EXPECT_EQ(xq::jsonTopLevelCount(page, 1000000), 500000u);
}

// A short text can stand for a tree of gigabytes: 60 MiB of "{}," (61 KB gzipped) cost 2 GB to
// parse. The budget is checked on the text, before anything is built, and says which it passed.
TEST(JsonText, ParsingRefusesTextsPastTheMemoryBudgetBeforeBuildingAnything) {
    const std::size_t many = xq::maxJsonValues; // with the root, one value past the budget
    struct Case {
        const char* name;
        std::string text;
        const char* refusal; // part of what() when refused, nothing when the text is read
    };
    const Case cases[] = {
        {"empty objects at the budget", repeated("[", "{}", many - 1, "]"), nullptr},
        {"empty objects one past it", repeated("[", "{}", many, "]"), "1000000 values"},
        {"empty arrays past it", repeated("[", "[]", many, "]"), "1000000 values"},
        {"numbers past it", repeated("[", "0", many, "]"), "1000000 values"},
        {"members past it", members(many, "{}"), "1000000 values"},
        {"wide and cut off", repeated("[", "{}", 3 * many, ""), "1000000 values"},
        {"a wide member of an object", R"({"list":[],"ignored":)" + repeated("[", "[]", many, "]") + "}",
         "1000000 values"},
        {"commas inside a string do not count", "[\"" + std::string(2 * many, ',') + "\"]", nullptr},
        {"a text longer than the budget", "\"" + std::string(xq::maxJsonTextBytes, 'x') + "\"", "32 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool ordered : {false, true}) {
            std::string refusal;
            try {
                if (ordered)
                    (void)xq::parseOrderedJson(c.text);
                else
                    (void)xq::parseJson(c.text);
            } catch (const xq::JsonTooLarge& error) {
                refusal = error.what();
            } catch (const nlohmann::json::parse_error&) {
                refusal = "not JSON";
            }
            if (c.refusal)
                EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            else
                EXPECT_EQ(refusal, "");
        }
    }
}
