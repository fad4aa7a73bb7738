#pragma once

#include "XQWooCoding.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One discount coupon of a WooCommerce shop: an element of the coupons endpoint's list, the body
// of a create or update request, and an element of the per-shop coupon cache. The fields are
// named as the REST JSON keys.
//
// The JSON form is strict in both directions: decoding converts nothing (an amount sent as a
// number, a usage limit sent as a string, 2.5 where an integer belongs, true where an integer
// belongs all fail the record), and encoding leaves out every field without a value instead of
// writing null, so that a request body never clears a field on the shop by accident.
struct XQWooCoupon {
    int64_t id = 0;
    std::string code;
    std::optional<std::string> amount;
    std::optional<std::string> discount_type;
    std::optional<std::string> description;
    std::optional<std::string> date_created;
    std::optional<std::string> date_expires;
    std::optional<int64_t> usage_limit;
    std::optional<int64_t> usage_limit_per_user;
    std::optional<int64_t> usage_count;
    std::optional<bool> individual_use;
    std::optional<std::vector<int64_t>> product_ids;
    std::optional<std::vector<int64_t>> excluded_product_ids;
    std::optional<bool> free_shipping;
    std::optional<std::vector<int64_t>> product_categories;
    std::optional<std::vector<int64_t>> excluded_product_categories;
    std::optional<bool> exclude_sale_items;
    std::optional<std::string> minimum_amount;
    std::optional<std::string> maximum_amount;
    std::optional<std::vector<std::string>> email_restrictions;

    // A default-constructed record is empty (id 0, empty code, no other value); a new one is
    // made that way and given its fields by name.

    // One record from one JSON value; throws XQWooCouponDecodeError on the first misfit.
    static XQWooCoupon fromJson(const nlohmann::json& value);
    // The JSON object of the record: id and code always, every other field only when it holds a
    // value, in field order.
    nlohmann::ordered_json toJson() const;
    // The body of an update: toJson(), and for each field that the editor can empty
    // (date_expires, usage_limit, usage_limit_per_user, minimum_amount, maximum_amount) and that
    // holds no value, the value with which the WooCommerce REST API clears it ("" for the
    // expiry and the spend limits, 0 for the usage limits). The shop ignores a member that is
    // left out or sent as null, so leaving an emptied field out would keep its old value.
    // Never null; the cache keeps using toJson().
    nlohmann::ordered_json updateJson() const;

    // How much the coupon takes off: "10%" or "12,50%" for a percent coupon, "10,00 €" for any
    // other kind. Independent of the process locale.
    std::string amountText() const;
    // The kind of discount in words: "fixed_cart" reads "Fixed Cart".
    std::string discountTypeText() const;
};

// Why a coupon (or a list of them) could not be decoded: the decoding error of the strict JSON
// readers (XQWooCoding.h). what() is the full diagnostic (which member of which element);
// userText() is the short text shown to the user.
using XQWooCouponDecodeError = xq::coding::DecodeError;

// A JSON array of coupons (the coupons endpoint's answer, the cache's list); one failing
// element fails the whole list. Throws XQWooCouponDecodeError.
std::vector<XQWooCoupon> decodeCouponList(const nlohmann::json& value);
// The same from a JSON text; text that is not JSON throws XQWooCouponDecodeError too.
std::vector<XQWooCoupon> decodeCouponList(std::string_view jsonText);

// nlohmann hooks, so that json.get<XQWooCoupon>() and xq::decode<std::vector<XQWooCoupon>>()
// decode strictly as above.
void from_json(const nlohmann::json& value, XQWooCoupon& coupon);
// The heap the coupon owns, for the list budget (xq::footprint::bytes, XQWooFootprint.h).
std::size_t xqOwnedBytes(const XQWooCoupon& coupon);
void to_json(nlohmann::json& value, const XQWooCoupon& coupon);
void to_json(nlohmann::ordered_json& value, const XQWooCoupon& coupon);
