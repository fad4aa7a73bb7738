#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The billing contact of an order. Equality compares every field in order (an absent field
// never equals a present one, not even an empty text; texts compare under Unicode canonical
// equivalence); the hash agrees with it.
struct XQWooBilling {
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> address_1;
    std::optional<std::string> address_2;
    std::optional<std::string> city;
    std::optional<std::string> postcode;
    std::optional<std::string> email;
    std::optional<std::string> phone;

    // "first last", title-cased; the blank stays when a name is missing.
    std::string name() const;
    // address_1, address_2, postcode, city and phone joined by one blank each, absent ones as
    // empty texts.
    std::string address() const;

    bool operator==(const XQWooBilling& other) const;
    size_t hash() const;
};

template <> struct std::hash<XQWooBilling> {
    size_t operator()(const XQWooBilling& billing) const { return billing.hash(); }
};

// Strict: every known key absent, null or a string.
void from_json(const nlohmann::json& json, XQWooBilling& billing);
void to_json(nlohmann::ordered_json& json, const XQWooBilling& billing);
