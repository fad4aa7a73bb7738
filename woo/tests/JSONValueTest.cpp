/*
 * Tests XQWooJSONValue, which holds arbitrary JSON as a tree and can flatten it into one readable
 * line. Values are parsed by nlohmann and handed to from_json, then examined as flattened text,
 * through the typed accessors or as encoded JSON. Flattening loses structure and number spelling,
 * while encoding keeps both.
 */
#include "WooTestSupport.h"
#include "XQWooJSONValue.h"

#include <gtest/gtest.h>

namespace {

std::string flattened(const std::string& json) {
    XQWooJSONValue value;
    from_json(nlohmann::json::parse(json), value);
    return value.flattened();
}

struct FlattenCase {
    const char* json;
    const char* text;
};

TEST(JSONValue, Flattening) {
    // Arrays drop elements whose text is empty, but objects keep them as "key: ". So in the nested
    // row a becomes "x: , y: true" and b becomes "1, 2.5". Objects are ordered by the finished
    // "key: value" texts and not by the keys alone: "a b: 1" precedes "a: 2" because a space sorts
    // before a colon.
    const FlattenCase cases[] = {
        {R"("red")", "red"},
        {R"("")", ""},
        {R"("a \"quoted\"\nline")", "a \"quoted\"\nline"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {"3", "3"},
        {"-3", "-3"},
        {"12.0", "12"},
        {"-3.0", "-3"},
        {"-0.0", "0"},
        {"12.5", "12.5"},
        {"0.1", "0.1"},
        {"1e3", "1000"},
        {"1e20", "1e+20"},
        {"-1e20", "-1e+20"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Integer literals keep their digits; a double would show ...768 here.
        {"1234567890123456789", "1234567890123456789"},
        {"9007199254740993", "9007199254740993"},
        // Beyond the signed range: the double text.
        {"9223372036854775808", "9.223372036854776e+18"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"1.5e300", "1.5e+300"},
        {R"(["red", "", null, "blue"])", "red, blue"},
        {"[]", ""},
        {"{}", ""},
        {R"([null, "", [], {}, [[], [null]]])", ""},
        {"[[1, 2], [3]]", "1, 2, 3"},
        {R"({"b": [1, "", null, 2.5], "a": {"y": true, "x": null}})", "a: x: , y: true, b: 1, 2.5"},
        {R"({"a b": 1, "a": 2})", "a b: 1, a: 2"},
        {R"({"z": null})", "z: "},
        {R"({"Z": 1, "a": 2, "é": 3, "e": 4})", "Z: 1, a: 2, e: 4, é: 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flattened(c.json), c.text) << c.json;
}

TEST(JSONValue, EquivalentSpellingsSortAlike) {
    // "é" as e + combining acute sorts as the precomposed "é" does: after "f", although its
    // first byte alone would put it before.
    EXPECT_EQ(flattened("{\"f\": 1, \"e\\u0301\": 2}"), "f: 1, e\xCC\x81: 2");
    // Only the ordering treats the two spellings alike; the output keeps the bytes of the key as
    // they came.
    EXPECT_EQ(flattened("{\"f\": 1, \"\\u00e9\": 2}"), "f: 1, \xC3\xA9: 2");
}

TEST(JSONValue, KindsAndPayloads) {
    XQWooJSONValue value;
    from_json(nlohmann::json::parse(R"({"n": 2, "f": 2.5, "s": "x", "b": false, "a": [null], "o": {}})"),
              value);
    ASSERT_EQ(value.kind(), XQWooJSONValue::Kind::object);
    const auto& members = value.objectValue();
    EXPECT_EQ(members.at("n").kind(), XQWooJSONValue::Kind::number);
    // An integer literal is kept beside the double, which is how 1234567890123456789 retains its
    // digits; 2.5 has none.
    EXPECT_EQ(members.at("n").integerLiteral(), 2);
    EXPECT_EQ(members.at("f").numberValue(), 2.5);
    EXPECT_EQ(members.at("f").integerLiteral(), std::nullopt);
    EXPECT_EQ(members.at("s").stringValue(), "x");
    EXPECT_EQ(members.at("b").kind(), XQWooJSONValue::Kind::boolean);
    EXPECT_EQ(members.at("a").arrayValue().at(0).kind(), XQWooJSONValue::Kind::null);
    EXPECT_EQ(members.at("o").kind(), XQWooJSONValue::Kind::object);
}

TEST(JSONValue, EncodesEveryCase) {
    XQWooJSONValue value;
    from_json(nlohmann::json::parse(R"([1234567890123456789, 2.5, 12.0, "s", true, null, {"k": [1]}])"),
              value);
    // Encoding writes 12.0 back as "12.0", although its flattened text is "12".
    EXPECT_EQ(wootest::encoded(value), R"([1234567890123456789,2.5,12.0,"s",true,null,{"k":[1]}])");
}

TEST(JSONValue, RefusesNestingBeyondTheLimit) {
    const auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
    };
    XQWooJSONValue value;
    // The outermost array counts as depth 0, so one bracket pair more than maximumDepth still fits
    // and the next one throws.
    EXPECT_NO_THROW(from_json(nlohmann::json::parse(nested(XQWooJSONValue::maximumDepth + 1)), value));
    EXPECT_THROW(from_json(nlohmann::json::parse(nested(XQWooJSONValue::maximumDepth + 2)), value),
                 std::exception);
}

} // namespace
