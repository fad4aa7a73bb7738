#pragma once

#include "XQDecode.h"
#include "XQWooCoding.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wootest {

// The record as compact JSON, keys in the order the encoder writes them.
template <class T> std::string encoded(const T& value) {
    return xq::coding::encodeText(value);
}

// Decoded from text; nothing when the text is no JSON or does not decode as T.
template <class T> std::optional<T> decoded(std::string_view text) {
    return xq::decode<T>(text);
}

// The keys of a JSON object text in their written order, joined by commas.
inline std::string keysOf(const std::string& objectText) {
    auto json = nlohmann::ordered_json::parse(objectText);
    std::string keys;
    for (const auto& item : json.items())
        keys += (keys.empty() ? "" : ",") + item.key();
    return keys;
}

} // namespace wootest
