/*
 * Tests metadata entries, the most forgiving of the records: any JSON object decodes, and a member
 * of an unusable kind is simply absent. Value and display_value may hold any JSON and are stored
 * as flattened text. The derived label and text prefer the display members and fall back to key
 * and value, ending in an empty string.
 */
#include "WooTestSupport.h"
#include "XQWooMetaData.h"

#include <gtest/gtest.h>

namespace {

using wootest::decoded;
using wootest::encoded;

// The optionals are the stored members and the last two strings the derived label and text.
struct EntryCase {
    const char* json;
    std::optional<int64_t> id;
    std::optional<std::string> key, value, display_key, display_value;
    std::string label, text;
};

TEST(MetaData, LenientDecodingAndDerivedTexts) {
    const auto none = std::nullopt;
    // A null value is absent, while an empty array is present with an empty text. The fallback
    // looks at presence, not content: with key "k" and an empty display_key the label is empty,
    // not "k". The text behaves the same way with display_value. An id of "5" or 5.0 is dropped,
    // and the rest of the entry survives.
    const EntryCase cases[] = {
        {R"({"id": 5, "key": "_qty", "value": 3})", 5, "_qty", "3", none, none, "_qty", "3"},
        {R"({"value": ["red", "", null, "blue"]})", none, none, "red, blue", none, none, "", "red, blue"},
        {R"({"value": []})", none, none, "", none, none, "", ""},
        {R"({"value": {"b": [1, "", null, 2.5], "a": {"y": true, "x": null}}})", none, none,
         "a: x: , y: true, b: 1, 2.5", none, none, "", "a: x: , y: true, b: 1, 2.5"},
        {R"({"value": [[1, 2], [3]]})", none, none, "1, 2, 3", none, none, "", "1, 2, 3"},
        {R"({"key": "k", "value": null, "display_value": "Shown"})", none, "k", none, none, "Shown", "k",
         "Shown"},
        {R"({"key": "k", "value": null})", none, "k", none, none, none, "k", ""},
        {R"({"value": 12.0})", none, none, "12", none, none, "", "12"},
        {R"({"value": 12.5})", none, none, "12.5", none, none, "", "12.5"},
        {R"({"value": 1e20})", none, none, "1e+20", none, none, "", "1e+20"},
        {R"({"value": 1234567890123456789})", none, none, "1234567890123456789", none, none, "",
         "1234567890123456789"},
        {R"({"value": false})", none, none, "false", none, none, "", "false"},
        {R"({"id": "5", "key": "k", "value": "v"})", none, "k", "v", none, none, "k", "v"},
        {R"({"id": 5.0, "key": "k"})", none, "k", none, none, none, "k", ""},
        {R"({"key": 7, "value": "v"})", none, none, "v", none, none, "", "v"},
        {R"({"key": 7, "display_key": "Size"})", none, none, none, "Size", none, "Size", ""},
        {R"({"key": "k", "display_key": ""})", none, "k", none, "", none, "", ""},
        {R"({"value": "v", "display_value": ""})", none, none, "v", none, "", "", ""},
        {R"({"display_value": {"a": 1}})", none, none, none, none, "a: 1", "", "a: 1"},
        {R"({"Key": "k", "other": 1})", none, none, none, none, none, "", ""},
        {R"({})", none, none, none, none, none, "", ""},
    };
    for (const auto& c : cases) {
        const auto entry = decoded<XQWooMetaData>(c.json);
        ASSERT_TRUE(entry) << c.json;
        EXPECT_EQ(entry->id, c.id) << c.json;
        EXPECT_EQ(entry->key, c.key) << c.json;
        EXPECT_EQ(entry->value, c.value) << c.json;
        EXPECT_EQ(entry->display_key, c.display_key) << c.json;
        EXPECT_EQ(entry->display_value, c.display_value) << c.json;
        EXPECT_EQ(entry->label(), c.label) << c.json;
        EXPECT_EQ(entry->text(), c.text) << c.json;
    }
}

TEST(MetaData, OnlyANonObjectFails) {
    EXPECT_FALSE(decoded<XQWooMetaData>(R"("entry")"));
    EXPECT_FALSE(decoded<XQWooMetaData>("[]"));
    EXPECT_FALSE(decoded<XQWooMetaData>("null"));
    // In a list the failure of one element is the failure of the whole, as the list has no way to
    // mark a gap; an empty object is still a valid element.
    EXPECT_FALSE(decoded<std::vector<XQWooMetaData>>(R"([{"key": "a"}, "entry"])"));
    EXPECT_TRUE(decoded<std::vector<XQWooMetaData>>(R"([{"key": "a"}, {}])"));
}

// A value nested too deep for any shop makes the text unreadable as a whole, found before the
// parser builds anything (no crash, no gigabytes); one within the bound is left out of the value.
TEST(MetaData, ValueNestedTooDeeplyIsRefusedNotACrash) {
    const std::string deep(100000, '[');
    EXPECT_FALSE(decoded<XQWooMetaData>(R"({"key": "k", "value": )" + deep + std::string(100000, ']') + "}"));
    // 510 arrays inside the entry's object make 511 levels, which the nesting check lets through,
    // so the key next to them is still read.
    const auto entry = decoded<XQWooMetaData>(R"({"key": "k", "value": )" + std::string(510, '[') +
                                              std::string(510, ']') + "}");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->key, "k");
}

TEST(MetaData, EncodesPresentFieldsInOrderAsTexts) {
    // Positional initialisation follows the declaration order: id, key, value, display_key,
    // display_value.
    const XQWooMetaData full{1, "k", "v", "K", "V"};
    EXPECT_EQ(encoded(full), R"({"id":1,"key":"k","value":"v","display_key":"K","display_value":"V"})");
    EXPECT_EQ(encoded(XQWooMetaData{}), "{}");

    const auto structured = decoded<XQWooMetaData>(R"({"value": {"a": 1}, "key": null})");
    ASSERT_TRUE(structured);
    // The object was flattened when it was decoded, so a plain string is written and the original
    // structure is gone.
    EXPECT_EQ(encoded(*structured), R"({"value":"a: 1"})");
    const auto again = decoded<XQWooMetaData>(encoded(*structured));
    ASSERT_TRUE(again);
    // Flattening a string returns it unchanged, so further round trips keep the same text.
    EXPECT_EQ(again->value, "a: 1");
}

} // namespace
