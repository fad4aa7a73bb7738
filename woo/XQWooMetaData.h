#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// One metadata entry of an order or a line item. Whatever JSON the shop sent as the value and
// the display value is kept as its flattened text (XQWooJSONValue::flattened).
struct XQWooMetaData {
    std::optional<int64_t> id;
    std::optional<std::string> key;
    std::optional<std::string> value;
    std::optional<std::string> display_key;
    std::optional<std::string> display_value;

    // display_key when present (even empty), else key, else "".
    std::string label() const;
    // display_value when present (even empty), else value, else "".
    std::string text() const;
};

// Lenient: only a value that is not an object fails; a key that does not fit is left absent.
void from_json(const nlohmann::json& json, XQWooMetaData& entry);
void to_json(nlohmann::ordered_json& json, const XQWooMetaData& entry);
