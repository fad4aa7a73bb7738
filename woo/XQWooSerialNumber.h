#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// One serial key the shop attached to an order (JSON key "xq_serial_numbers"). Shown, never
// interpreted: the activation figures and the expiry date stay texts.
struct XQWooSerialNumber {
    int64_t id = 0;
    std::optional<int64_t> product_id;
    std::optional<int64_t> order_item_id;
    std::optional<std::string> serial_key;
    std::optional<std::string> expire_date;
    std::optional<std::string> activation_limit;
    std::optional<std::string> activation_count;
    std::optional<std::string> status;
    std::optional<std::map<std::string, std::string>> extra;
};

// Strict: "id" required; "extra" must be an object of strings.
void from_json(const nlohmann::json& json, XQWooSerialNumber& serial);
void to_json(nlohmann::ordered_json& json, const XQWooSerialNumber& serial);
