/*
 * Reads metadata entries, reducing whatever JSON their values hold to text, and picks the label
 * and text to show. The reduction is one way: a value {"a": 1} is kept as "a: 1" and written back
 * as that string.
 */
#include "XQWooMetaData.h"

#include "XQWooCoding.h"
#include "XQWooJSONValue.h"

using namespace xq::coding;

namespace {

std::optional<std::string> flattenedMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    // Null counts as absent, so text() can fall back from a null display_value to value. An empty
    // string or array gives a present "" instead, which stops that fallback.
    if (!value || value->is_null())
        return std::nullopt;
    try {
        XQWooJSONValue decoded;
        from_json(*value, decoded);
        return decoded.flattened();
    } catch (const std::exception&) {
        // A value nested beyond maximumDepth ends here and costs only this field, not the entry.
        return std::nullopt;
    }
}

} // namespace

std::string XQWooMetaData::label() const {
    if (display_key)
        return *display_key;
    return key.value_or(std::string());
}

std::string XQWooMetaData::text() const {
    if (display_value)
        return *display_value;
    return value.value_or(std::string());
}

void from_json(const nlohmann::json& json, XQWooMetaData& entry) {
    requireObject(json, "metadata entry");
    XQWooMetaData decoded;
    decoded.id = lenientInteger(json, "id");
    decoded.key = lenientString(json, "key");
    decoded.value = flattenedMember(json, "value");
    decoded.display_key = lenientString(json, "display_key");
    decoded.display_value = flattenedMember(json, "display_value");
    entry = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooMetaData& entry) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "id", entry.id);
    putIfPresent(json, "key", entry.key);
    putIfPresent(json, "value", entry.value);
    putIfPresent(json, "display_key", entry.display_key);
    putIfPresent(json, "display_value", entry.display_value);
}
