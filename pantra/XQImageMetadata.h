/*
 * Carries an ordered list of key and value texts to JSON and back, for nlohmann's sorted and
 * insertion-ordered objects alike. Writing nests one object per item inside the list's object.
 * Both reading overloads go through one template, which checks the whole input before it changes
 * the target.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace xq {

// Metadata that travels with an image: a list of key and value texts, in order.
// Coded as {"metadata": [{"key": …, "value": …}, …]}; reading is strict.
struct XQImageMetadata {
    struct Item {
        std::string key;
        std::string value;
        bool operator==(const Item&) const = default;
    };

    std::vector<Item> metadata;

    XQImageMetadata() = default;
    explicit XQImageMetadata(std::vector<Item> items) : metadata(std::move(items)) {}

    bool operator==(const XQImageMetadata&) const = default;
};

template <class Json> void to_json(Json& j, const XQImageMetadata::Item& item) {
    j = Json::object();
    // "key" also sorts before "value", so both JSON types write the members in this order.
    j["key"] = item.key;
    j["value"] = item.value;
}

template <class Json> void to_json(Json& j, const XQImageMetadata& m) {
    Json items = Json::array();
    for (const auto& item : m.metadata) {
        Json one;
        to_json(one, item);
        items.push_back(std::move(one));
    }
    j = Json::object();
    j["metadata"] = std::move(items);
}

// Throws nlohmann's exceptions: a missing member fails in at(), a value of 5 instead of "5" in the
// check below. Other members are ignored, and repeated keys stay separate items.
template <class Json> void xqImageMetadataFromJson(const Json& j, XQImageMetadata& m) {
    const auto& items = j.at("metadata");
    if (!items.is_array())
        throw nlohmann::json::type_error::create(302, "XQImageMetadata: metadata is not a list", &items);
    // Filled aside: if the third item is bad, m still holds its former list.
    std::vector<XQImageMetadata::Item> result;
    for (const auto& item : items) {
        const auto& key = item.at("key");
        const auto& value = item.at("value");
        if (!key.is_string() || !value.is_string())
            throw nlohmann::json::type_error::create(302, "XQImageMetadata: an item is not two texts", &item);
        result.push_back({key.template get<std::string>(), value.template get<std::string>()});
    }
    m = XQImageMetadata(std::move(result));
}
inline void from_json(const nlohmann::json& j, XQImageMetadata& m) {
    xqImageMetadataFromJson(j, m);
}
inline void from_json(const nlohmann::ordered_json& j, XQImageMetadata& m) {
    xqImageMetadataFromJson(j, m);
}

} // namespace xq
