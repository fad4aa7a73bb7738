/*
 * Pins down how the JSON readers treat a value that is not of the expected kind. The as... readers
 * look at one value and return nothing for a foreign kind. The optional..., required... and
 * lenient... readers look up a member by name and differ in whether absence, null or a wrong kind
 * yields nothing or throws DecodeError.
 */
#include "XQWooCoding.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using xq::coding::Json;

// At most one of the three results is filled in a row; a row with none is a value that every one
// of the readers must refuse.
struct KindCase {
    const char* json;
    std::optional<int64_t> integer;
    std::optional<std::string> text;
    std::optional<bool> flag;
};

// nlohmann's get<>() would turn 2.5 into 2, true into 1 and "7" into an error at best; the
// readers take a value only of its own JSON kind.
TEST(JSONKinds, EachReaderTakesOnlyItsOwnKind) {
    // The kind follows the spelling, not the numeric value: 2.0 and 1e3 are whole, yet parse as
    // floating point and are no integers. 9223372036854775808 is one past INT64_MAX and is refused
    // instead of wrapping to a negative number.
    const KindCase cases[] = {
        {"42", 42, std::nullopt, std::nullopt},
        {"-7", -7, std::nullopt, std::nullopt},
        {"0", 0, std::nullopt, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt},
        {"2.0", std::nullopt, std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, true},
        {"false", std::nullopt, std::nullopt, false},
        {"\"7\"", std::nullopt, "7", std::nullopt},
        {"\"\"", std::nullopt, "", std::nullopt},
        {"\"true\"", std::nullopt, "true", std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto json = Json::parse(c.json);
        EXPECT_EQ(xq::coding::asInteger(json), c.integer) << c.json;
        EXPECT_EQ(xq::coding::asString(json), c.text) << c.json;
        EXPECT_EQ(xq::coding::asBool(json), c.flag) << c.json;
    }
}

TEST(JSONKinds, StrictReadersTellAbsentAndNullFromWrongKind) {
    const auto object = Json::parse(R"({"n": 1, "z": null, "s": "x", "f": 1.5})");
    EXPECT_EQ(xq::coding::optionalInteger(object, "n"), 1);
    // For an optional member, null counts the same as a missing key.
    EXPECT_EQ(xq::coding::optionalInteger(object, "z"), std::nullopt);
    EXPECT_EQ(xq::coding::optionalInteger(object, "missing"), std::nullopt);
    EXPECT_THROW(xq::coding::optionalInteger(object, "f"), xq::coding::DecodeError);
    EXPECT_THROW(xq::coding::optionalInteger(object, "s"), xq::coding::DecodeError);
    // A required member has no such leniency: null throws just as absence does.
    EXPECT_THROW(xq::coding::requiredInteger(object, "z"), xq::coding::DecodeError);
    EXPECT_THROW(xq::coding::requiredString(object, "missing"), xq::coding::DecodeError);
    EXPECT_THROW(xq::coding::optionalBool(object, "n"), xq::coding::DecodeError);
    // The lenient reader gives nothing for a number where the strict ones would throw.
    EXPECT_EQ(xq::coding::lenientString(object, "n"), std::nullopt);
    EXPECT_EQ(xq::coding::lenientString(object, "s"), "x");
}

} // namespace
