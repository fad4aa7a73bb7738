/*
 * Converts coupons between the shop's JSON and XQWooCoupon, adds up the memory they own, and words
 * their amount and type for display. Decoding a single coupon, a list or a value through the JSON
 * library ends in fromJson, and a DecodeError passes up to the caller. Encoding runs through one
 * template that leaves unset fields out; updateJson starts from that result and adds explicit
 * empty values for the limits an update must be able to clear.
 */
#include "XQWooCoupon.h"

#include "XQText.h"
#include "XQWooAmount.h"
#include "XQWooFootprint.h"
#include "XQWooText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using nlohmann::json;

// ---- decoding ---------------------------------------------------------------------------------

using namespace xq::coding;

// Only id and code are read as required. The other fields stay optional, so that encoding can tell
// an unset field from a zero or an empty text. The amount is kept as text and parsed only in
// amountText.
XQWooCoupon XQWooCoupon::fromJson(const json& value) {
    requireObject(value, "coupon");
    XQWooCoupon c;
    c.id = requiredInteger(value, "id");
    c.code = requiredString(value, "code");
    c.amount = optionalString(value, "amount");
    c.discount_type = optionalString(value, "discount_type");
    c.description = optionalString(value, "description");
    c.date_created = optionalString(value, "date_created");
    c.date_expires = optionalString(value, "date_expires");
    c.usage_limit = optionalInteger(value, "usage_limit");
    c.usage_limit_per_user = optionalInteger(value, "usage_limit_per_user");
    c.usage_count = optionalInteger(value, "usage_count");
    c.individual_use = optionalBool(value, "individual_use");
    c.product_ids = optionalIntegerList(value, "product_ids");
    c.excluded_product_ids = optionalIntegerList(value, "excluded_product_ids");
    c.free_shipping = optionalBool(value, "free_shipping");
    c.product_categories = optionalIntegerList(value, "product_categories");
    c.excluded_product_categories = optionalIntegerList(value, "excluded_product_categories");
    c.exclude_sale_items = optionalBool(value, "exclude_sale_items");
    c.minimum_amount = optionalString(value, "minimum_amount");
    c.maximum_amount = optionalString(value, "maximum_amount");
    c.email_restrictions = optionalStringList(value, "email_restrictions");
    return c;
}

// One coupon that fails to decode fails the whole list; no partial list is returned.
std::vector<XQWooCoupon> decodeCouponList(const json& value) {
    if (!value.is_array())
        throw DecodeError(std::string("expected an array of coupons, found ") + value.type_name());
    std::vector<XQWooCoupon> list;
    list.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        try {
            list.push_back(XQWooCoupon::fromJson(value[i]));
        } catch (const DecodeError& error) {
            // The error keeps its kind and gains the position, counted from 0: a failure in the
            // third coupon starts with "coupon at index 2: ".
            throw DecodeError(error.kind(), "coupon at index " + std::to_string(i) + ": " + error.what());
        }
    }
    return list;
}

std::vector<XQWooCoupon> decodeCouponList(std::string_view jsonText) {
    return decodeCouponList(parseText(jsonText));
}

// The JSON library finds this function by its name and argument types, for instance in
// get<XQWooCoupon>(). The assignment happens only after decoding has succeeded, so a throw leaves
// the target as it was.
void from_json(const json& value, XQWooCoupon& coupon) {
    coupon = XQWooCoupon::fromJson(value);
}

// Counts the texts and lists. The id, counters and flags are left out because they hold nothing
// outside the struct itself. A new text or list field must be added here too, or the sum falls
// short.
std::size_t xqOwnedBytes(const XQWooCoupon& c) {
    using xq::footprint::owned;
    return owned(c.code) + owned(c.amount) + owned(c.discount_type) + owned(c.description) +
           owned(c.date_created) + owned(c.date_expires) + owned(c.product_ids) +
           owned(c.excluded_product_ids) + owned(c.product_categories) +
           owned(c.excluded_product_categories) + owned(c.minimum_amount) + owned(c.maximum_amount) +
           owned(c.email_restrictions);
}

// ---- encoding ---------------------------------------------------------------------------------

namespace {

// An unset field writes no key at all, not a null; a field set to 0, false or an empty text is
// written.
template <class Json, class T> void put(Json& object, const char* key, const std::optional<T>& field) {
    if (field)
        object[key] = *field;
}

// With ordered_json the keys keep the order of these statements; plain json sorts them by name.
template <class Json> Json encode(const XQWooCoupon& c) {
    Json o = Json::object();
    o["id"] = c.id;
    o["code"] = c.code;
    put(o, "amount", c.amount);
    put(o, "discount_type", c.discount_type);
    put(o, "description", c.description);
    put(o, "date_created", c.date_created);
    put(o, "date_expires", c.date_expires);
    put(o, "usage_limit", c.usage_limit);
    put(o, "usage_limit_per_user", c.usage_limit_per_user);
    put(o, "usage_count", c.usage_count);
    put(o, "individual_use", c.individual_use);
    put(o, "product_ids", c.product_ids);
    put(o, "excluded_product_ids", c.excluded_product_ids);
    put(o, "free_shipping", c.free_shipping);
    put(o, "product_categories", c.product_categories);
    put(o, "excluded_product_categories", c.excluded_product_categories);
    put(o, "exclude_sale_items", c.exclude_sale_items);
    put(o, "minimum_amount", c.minimum_amount);
    put(o, "maximum_amount", c.maximum_amount);
    put(o, "email_restrictions", c.email_restrictions);
    return o;
}

} // namespace

nlohmann::ordered_json XQWooCoupon::toJson() const {
    return encode<nlohmann::ordered_json>(*this);
}

// A key missing from a WooCommerce update leaves the stored value alone, so removing a limit needs
// an explicit value. With usage_limit unset, toJson() has no such key and 0 is added here; the
// expiry date and the amount bounds get an empty text. Other unset fields stay left out.
nlohmann::ordered_json XQWooCoupon::updateJson() const {
    nlohmann::ordered_json o = toJson();
    if (!date_expires)
        o["date_expires"] = "";
    if (!usage_limit)
        o["usage_limit"] = 0;
    if (!usage_limit_per_user)
        o["usage_limit_per_user"] = 0;
    if (!minimum_amount)
        o["minimum_amount"] = "";
    if (!maximum_amount)
        o["maximum_amount"] = "";
    return o;
}

void to_json(json& value, const XQWooCoupon& coupon) {
    value = encode<json>(coupon);
}

// ordered_json is a type of its own, so the overload above does not serve it.
void to_json(nlohmann::ordered_json& value, const XQWooCoupon& coupon) {
    value = coupon.toJson();
}

// ---- texts ------------------------------------------------------------------------------------

std::string XQWooCoupon::amountText() const {
    // An unset amount, or one that readAmount gives no value for, is shown as zero.
    const double v = xq::readAmount(amount.value_or("0")).value_or(0.0);
    if (discount_type && *discount_type == "percent") {
        // 2^63 is exact as a double; every whole double below it and at least -2^63 fits int64.
        constexpr double two63 = 9223372036854775808.0;
        // A whole percentage is written without decimals: 10.0 gives "10%", while 12.5 goes on to
        // fixedComma2. The range is tested before the cast because converting a double that int64
        // cannot hold is undefined; NaN fails the first comparison and an infinity one of the
        // range tests.
        if (std::floor(v) == v && v >= -two63 && v < two63)
            return std::to_string(static_cast<int64_t>(v)) + "%";
        return xq::fixedComma2(v) + "%";
    }
    // Any type other than "percent", and a coupon without a type, is worded as a sum in euro.
    return xq::fixedComma2(v) + " \u20AC";
}

std::string XQWooCoupon::discountTypeText() const {
    // A missing type counts as "fixed_cart", which becomes "fixed cart" before it is capitalized.
    std::string text = discount_type.value_or("fixed_cart");
    std::replace(text.begin(), text.end(), '_', ' ');
    return xq::capitalized(text);
}
