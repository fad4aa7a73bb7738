#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The address entries an order lists under "billing_address" and "shipping_address". Equality
// and hashing as for XQWooBilling: every field in order, absent never equal to present.
struct XQWooBillingAddress {
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> company;
    std::optional<std::string> address_1;
    std::optional<std::string> address_2;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> postcode;
    std::optional<std::string> country;
    std::optional<std::string> email;
    std::optional<std::string> phone;

    bool operator==(const XQWooBillingAddress& other) const;
    size_t hash() const;
};

struct XQWooShippingAddress {
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> company;
    std::optional<std::string> address_1;
    std::optional<std::string> address_2;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> postcode;
    std::optional<std::string> country;

    bool operator==(const XQWooShippingAddress& other) const;
    size_t hash() const;
};

template <> struct std::hash<XQWooBillingAddress> {
    size_t operator()(const XQWooBillingAddress& address) const { return address.hash(); }
};

template <> struct std::hash<XQWooShippingAddress> {
    size_t operator()(const XQWooShippingAddress& address) const { return address.hash(); }
};

// Strict: every known key absent, null or a string; other keys ("email" and "phone" of a
// shipping entry among them) are ignored.
void from_json(const nlohmann::json& json, XQWooBillingAddress& address);
void to_json(nlohmann::ordered_json& json, const XQWooBillingAddress& address);
void from_json(const nlohmann::json& json, XQWooShippingAddress& address);
void to_json(nlohmann::ordered_json& json, const XQWooShippingAddress& address);
