#include "XQText.h"

#include <QString>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// Outside JSON is refused for its nesting at the first level past the limit: a text that is cut
// off deep inside (which the parser would report as broken only after building every level) is
// refused for its depth.
TEST(JsonText, ParsingRefusesDeepTextsAtTheFirstLevelPastTheLimit) {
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
        bool refused = false;
        try {
            (void)xq::parseJson(c.text);
        } catch (const xq::JsonTooDeep&) {
            refused = true;
        } catch (const nlohmann::json::parse_error&) {
        }
        EXPECT_EQ(refused, c.tooDeep);
        // A page read element by element holds to the same nesting; an object at the top is no page.
        bool pageRefused = false;
        try {
            const auto read = xq::readJsonArray(c.text, SIZE_MAX, [](const nlohmann::json&) { return true; });
            EXPECT_EQ(read.notArray.empty(), c.text.starts_with('['));
        } catch (const xq::JsonTooDeep&) {
            pageRefused = true;
        } catch (const nlohmann::json::parse_error&) {
        }
        EXPECT_EQ(pageRefused, c.tooDeep && c.text.starts_with('['));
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

// The readers count a text's values and nesting as the parser builds them: each text below, put
// into a page that brings its values (the root and every array element and member) to the budget
// exactly, and nested to the deepest allowed level, is read; one value or one level more is refused.
TEST(JsonText, ValuesAreCountedAsTheParserBuildsThem) {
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
    // Whether each reader refuses `text` as past the budget (JsonTooLarge) or too deep.
    const auto refusals = [](const std::string& text) {
        std::vector<std::string> found;
        for (int reader = 0; reader < 2; ++reader) {
            try {
                if (reader == 0)
                    (void)xq::parseJson(text);
                else
                    (void)xq::readJsonArray(text, SIZE_MAX, [](const nlohmann::json&) { return true; });
                found.emplace_back("read");
            } catch (const xq::JsonTooLarge&) {
                found.emplace_back("too large");
            } catch (const xq::JsonTooDeep&) {
                found.emplace_back("too deep");
            }
        }
        return found;
    };
    using Found = std::vector<std::string>;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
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
        // The page's root and the text's values, the rest zeros.
        const auto page = [&](std::size_t values) {
            return repeated("[" + std::string(c.text) + ",", "0", values - 1 - c.values, "]");
        };
        EXPECT_EQ(refusals(page(xq::maxJsonValues)), (Found{"read", "read"}));
        EXPECT_EQ(refusals(page(xq::maxJsonValues + 1)), (Found{"too large", "too large"}));
        // In as many arrays as bring its nesting to the deepest allowed.
        const auto nestedIn = [&](int levels) {
            return std::string(size_t(levels), '[') + c.text + std::string(size_t(levels), ']');
        };
        EXPECT_EQ(refusals(nestedIn(xq::maxJsonDepth - c.depth)), (Found{"read", "read"}));
        EXPECT_EQ(refusals(nestedIn(xq::maxJsonDepth - c.depth + 1)), (Found{"too deep", "too deep"}));
    }
}

// A paged list reads its page as it is parsed: each element of the top array built on its own and
// handed over, counted as it comes, the reading ending at the first element past the limit (never
// built) and at the first value that is no array's element at the top.
TEST(JsonText, TheTopArraysElementsAreReadOneByOneUpToTheLimit) {
    const struct {
        std::string text;
        std::size_t limit;
        std::vector<std::string> elements; // as handed over, compact
        bool overLimit = false;
        std::string notArray = {};
    } cases[] = {
        {"[]", 10, {}},
        {" \n[ ] ", 10, {}},
        {"[1]", 10, {"1"}},
        {R"([{"id":1,"a":[1,2,{}]},{"id":2,"b":{"c":[4,5]}}])",
         10,
         {R"({"a":[1,2,{}],"id":1})", R"({"b":{"c":[4,5]},"id":2})"}},
        {R"([",,,[[{{", "\",]"])", 10, {R"(",,,[[{{")", R"("\",]")"}}, // brackets inside strings
        {"[[1,2],[3,4],[],null,true,\"x\",-1.5,18446744073709551615]",
         10,
         {"[1,2]", "[3,4]", "[]", "null", "true", "\"x\"", "-1.5", "18446744073709551615"}},
        {R"([{"a":1,"a":2}])", 10, {R"({"a":2})"}}, // a repeated member: the last, as the parser keeps it
        {"[1,2,3,4,5]", 5, {"1", "2", "3", "4", "5"}},
        {"[1,2,3,4,5,6]", 5, {"1", "2", "3", "4", "5"}, true},
        {"[1,2,3,4,5,[6,7],8]", 5, {"1", "2", "3", "4", "5"}, true},
        {"[1,2,3,4,5,6,7," + std::string(100, '{'), 5, {"1", "2", "3", "4", "5"}, true}, // the rest unread
        {"[{},{}]", 0, {}, true},
        // A byte-order mark before the array, which the parser skips, is counted past as well.
        {"\xEF\xBB\xBF[1,2,3]", 2, {"1", "2"}, true},
        {"\xEF\xBB\xBF[1,2]", 2, {"1", "2"}},
        {R"({"id":1})", 10, {}, false, "object"},
        {"17", 10, {}, false, "number"},
        {"null", 10, {}, false, "null"},
        {"\"[1]\"", 10, {}, false, "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> handed;
        const xq::JsonArrayRead read = xq::readJsonArray(c.text, c.limit, [&](const nlohmann::json& element) {
            handed.push_back(element.dump());
            return true;
        });
        EXPECT_EQ(handed, c.elements);
        EXPECT_EQ(read.count, c.elements.size());
        EXPECT_EQ(read.overLimit, c.overLimit);
        EXPECT_EQ(read.notArray, c.notArray);
        EXPECT_FALSE(read.stopped);
    }
}

TEST(JsonText, AnArrayReadEndsWhereItsElementsAskAndATextThatIsNoJsonFails) {
    using namespace std::string_literals;
    // Asked to stop: the rest is not read, a fault in it included.
    std::vector<std::string> handed;
    xq::JsonArrayRead read = xq::readJsonArray("[1,2,3,{", 100, [&](const nlohmann::json& element) {
        handed.push_back(element.dump());
        return handed.size() < 2;
    });
    EXPECT_EQ(handed, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(read.stopped);
    EXPECT_FALSE(read.overLimit);
    // No JSON: the elements before the fault have been handed over.
    const std::pair<std::string, std::size_t> broken[] = {
        {"", 0},
        {"[", 0},
        {"[1,2", 2},
        {"[1,2] x", 2},
        {"[1,}", 1},
        {"[{\"a\" 1}]", 0},
        {"[\"caf\xc3\"]", 0},
        // The parser alone takes a NUL for the end of the text.
        {"[1,2]\0"s, 2},
        {"[1,2]\0NOT JSON AT ALL {{{"s, 2},
        {"[1,2]\n \0[3]"s, 2},
        {"[1,\0]"s, 1},
        {"[\"a\0\"]"s, 0},
        // A number beyond a double's range.
        {"[1e999]", 0},
        {"[1,-1e999]", 1},
    };
    for (const auto& [text, before] : broken) {
        SCOPED_TRACE(text);
        std::size_t count = 0;
        EXPECT_THROW((void)xq::readJsonArray(text, 100,
                                             [&](const nlohmann::json&) {
                                                 ++count;
                                                 return true;
                                             }),
                     nlohmann::json::parse_error);
        EXPECT_EQ(count, before);
    }
    // What the element's reader throws goes through.
    EXPECT_THROW((void)xq::readJsonArray("[1]", 100,
                                         [](const nlohmann::json&) -> bool { throw std::out_of_range("x"); }),
                 std::out_of_range);
}

// A short text can stand for a tree of gigabytes: 60 MiB of "{}," (61 KB gzipped) cost 2 GB to
// parse. The budget is counted as the text is read, the reading stopping at the first value past
// it, and the refusal says which it passed.
TEST(JsonText, ParsingRefusesTextsPastTheMemoryBudget) {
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
        std::string refusal;
        try {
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
        // A page read element by element holds to the same budget, counted as it is parsed; an
        // object at the top is no page and is not read.
        refusal.clear();
        std::size_t elements = 0;
        try {
            const auto read = xq::readJsonArray(c.text, SIZE_MAX, [&](const nlohmann::json&) {
                ++elements;
                return true;
            });
            if (c.text.starts_with('{')) {
                EXPECT_EQ(read.notArray, "object");
            }
        } catch (const xq::JsonTooLarge& error) {
            refusal = error.what();
        } catch (const nlohmann::json::parse_error&) {
            refusal = "not JSON";
        }
        if (c.refusal && !c.text.starts_with('{'))
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        else
            EXPECT_EQ(refusal, "");
        EXPECT_LT(elements, many) << "no value past the budget was built";
    }
}

namespace {

bool isUtf8(const std::string& text) {
    const QByteArray again = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
    return std::string_view(again.constData(), std::size_t(again.size())) == text;
}

} // namespace

// A text that is no JSON is a parse error wherever its fault is, after the value (a NUL byte
// included) or in a number too large for a double, and the error quotes at most a few hundred bytes
// of it, however long the token it stopped in: a log line built from it stays short.
TEST(JsonText, ATextThatIsNoJsonIsAParseErrorQuotingAShortExcerpt) {
    using namespace std::string_literals;
    const std::size_t huge = xq::maxJsonTextBytes - 64;
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"a NUL after the value", "[1,2]\0"s, "NUL"},
        {"a NUL and more after an object", "{\"a\":1}\n\0{{{"s, "NUL"},
        {"a NUL after a number", "17\0 18"s, "NUL"},
        {"text after the value", "[1,2] x", "last read"},
        {"a number too large for a double", "1e999", "number overflow parsing '1e999'"},
        {"a negative one in an object", "{\"a\":-1e999}", "number overflow"},
        {"a number of 32 MiB", std::string(huge, '9'), "bytes left out"},
        {"a fault at the end of a 32 MiB string", "[\"" + std::string(huge, 'x') + "\x01\"]",
         "bytes left out"},
        {"a number of 32 MiB after a record", "[{\"id\":1}," + std::string(huge, '9') + "]",
         "bytes left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void()>> readers = {
            [&] { (void)xq::parseJson(c.text); },
        };
        if (c.text.starts_with('[')) // a page
            readers.emplace_back([&] {
                (void)xq::readJsonArray(c.text, SIZE_MAX, [](const nlohmann::json&) { return true; });
            });
        std::vector<std::string> errors;
        for (const auto& read : readers) {
            try {
                read();
                ADD_FAILURE() << "read as JSON";
            } catch (const nlohmann::json::parse_error& error) {
                errors.emplace_back(error.what());
            }
        }
        for (const auto& error : errors) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_LE(error.size(), 400u) << error.substr(0, 400);
            EXPECT_TRUE(isUtf8(error));
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

TEST(LogText, OutsideTextIsQuotedToABoundedLengthWithWhatWasLeftOut) {
    const std::string euros = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "\u20AC";
        return text;
    }();
    const struct {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        std::string shown; // the whole result, or its beginning where `leftOut` is set
        std::size_t leftOut = 0;
    } cases[] = {
        {"short text as it is", "Coupon not found.", 300, "Coupon not found."},
        {"exactly at the bound", std::string(300, 'a'), 300, std::string(300, 'a')},
        {"controls as blanks", "two\nlines\r\tand\x7F", 300, "two lines  and "},
        {"one past the bound", std::string(301, 'a'), 300, std::string(200, 'a'), 1},
        {"33 MiB", std::string(std::size_t(33) << 20, '9'), 300, std::string(200, '9'),
         (std::size_t(33) << 20) - 300},
        {"cut between characters", euros, 30, "\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC", 3000 - 18 - 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bounded = xq::boundedForLog(c.text, c.maxBytes);
        EXPECT_TRUE(isUtf8(bounded));
        if (!c.leftOut) {
            EXPECT_EQ(bounded, c.shown);
            continue;
        }
        EXPECT_LE(bounded.size(), c.maxBytes + 40);
        const std::string marker = "\u2026 [" + std::to_string(c.leftOut) + " bytes left out] \u2026";
        EXPECT_EQ(bounded.substr(0, c.shown.size() + marker.size()), c.shown + marker) << bounded;
        EXPECT_TRUE(c.text.ends_with(bounded.substr(c.shown.size() + marker.size()))) << bounded;
    }
}
