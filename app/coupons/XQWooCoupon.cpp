#include "XQWooCoupon.h"

#include "XQText.h"
#include "XQWooAmount.h"
#include "XQWooText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using nlohmann::json;

XQWooCoupon::XQWooCoupon(int64_t id, std::string code, std::optional<std::string> amount,
                         std::optional<std::string> discount_type, std::optional<std::string> description,
                         bool individual_use, std::optional<std::vector<int64_t>> product_ids,
                         std::optional<std::vector<int64_t>> excluded_product_ids, bool free_shipping,
                         std::optional<std::vector<int64_t>> product_categories,
                         std::optional<std::vector<int64_t>> excluded_product_categories,
                         bool exclude_sale_items, std::optional<std::string> minimum_amount,
                         std::optional<std::string> maximum_amount,
                         std::optional<std::vector<std::string>> email_restrictions)
    : id(id), code(std::move(code)), amount(std::move(amount)), discount_type(std::move(discount_type)),
      description(std::move(description)), individual_use(individual_use),
      product_ids(std::move(product_ids)), excluded_product_ids(std::move(excluded_product_ids)),
      free_shipping(free_shipping), product_categories(std::move(product_categories)),
      excluded_product_categories(std::move(excluded_product_categories)),
      exclude_sale_items(exclude_sale_items), minimum_amount(std::move(minimum_amount)),
      maximum_amount(std::move(maximum_amount)), email_restrictions(std::move(email_restrictions)) {}

// ---- decoding ---------------------------------------------------------------------------------

namespace {

using Kind = XQWooCouponDecodeError::Kind;

[[noreturn]] void fail(Kind kind, const std::string& key, const std::string& what) {
    throw XQWooCouponDecodeError(kind, "member \"" + key + "\": " + what);
}

const char* kindName(const json& value) {
    return value.type_name();
}

// nlohmann keeps integers above INT64_MAX as unsigned; they do not fit the field.
bool isInt64(const json& value) {
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max());
    return value.is_number_integer();
}

int64_t readInt(const json& value, const std::string& key) {
    if (!isInt64(value))
        fail(Kind::WrongFormat, key, std::string("expected a 64-bit integer, found ") + kindName(value));
    return value.get<int64_t>();
}

std::string readString(const json& value, const std::string& key) {
    if (!value.is_string())
        fail(Kind::WrongFormat, key, std::string("expected a string, found ") + kindName(value));
    return value.get<std::string>();
}

bool readBool(const json& value, const std::string& key) {
    if (!value.is_boolean())
        fail(Kind::WrongFormat, key, std::string("expected true or false, found ") + kindName(value));
    return value.get<bool>();
}

std::vector<int64_t> readIntList(const json& value, const std::string& key) {
    if (!value.is_array())
        fail(Kind::WrongFormat, key, std::string("expected an array, found ") + kindName(value));
    std::vector<int64_t> list;
    list.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        list.push_back(readInt(value[i], key + "[" + std::to_string(i) + "]"));
    return list;
}

std::vector<std::string> readStringList(const json& value, const std::string& key) {
    if (!value.is_array())
        fail(Kind::WrongFormat, key, std::string("expected an array, found ") + kindName(value));
    std::vector<std::string> list;
    list.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        list.push_back(readString(value[i], key + "[" + std::to_string(i) + "]"));
    return list;
}

// A required member: absent or null is "missing".
const json& required(const json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end())
        fail(Kind::Missing, key, "missing");
    if (it->is_null())
        fail(Kind::Missing, key, "null");
    return *it;
}

// An optional member: absent or null leaves the field without a value.
template <class T, class Reader>
void optionalMember(const json& object, const std::string& key, std::optional<T>& field, Reader read) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        field.reset();
        return;
    }
    field = read(*it, key);
}

} // namespace

std::string XQWooCouponDecodeError::userText() const {
    // The texts a user of the shop's macOS tools knows for these two failures.
    switch (m_kind) {
    case Kind::Missing:
        return "The data couldn\u2019t be read because it is missing.";
    case Kind::WrongFormat:
        break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

XQWooCoupon XQWooCoupon::fromJson(const json& value) {
    if (!value.is_object())
        throw XQWooCouponDecodeError(Kind::WrongFormat,
                                     std::string("expected a coupon object, found ") + kindName(value));
    XQWooCoupon c;
    c.id = readInt(required(value, "id"), "id");
    c.code = readString(required(value, "code"), "code");
    optionalMember(value, "amount", c.amount, readString);
    optionalMember(value, "discount_type", c.discount_type, readString);
    optionalMember(value, "description", c.description, readString);
    optionalMember(value, "date_created", c.date_created, readString);
    optionalMember(value, "date_expires", c.date_expires, readString);
    optionalMember(value, "usage_limit", c.usage_limit, readInt);
    optionalMember(value, "usage_limit_per_user", c.usage_limit_per_user, readInt);
    optionalMember(value, "usage_count", c.usage_count, readInt);
    optionalMember(value, "individual_use", c.individual_use, readBool);
    optionalMember(value, "product_ids", c.product_ids, readIntList);
    optionalMember(value, "excluded_product_ids", c.excluded_product_ids, readIntList);
    optionalMember(value, "free_shipping", c.free_shipping, readBool);
    optionalMember(value, "product_categories", c.product_categories, readIntList);
    optionalMember(value, "excluded_product_categories", c.excluded_product_categories, readIntList);
    optionalMember(value, "exclude_sale_items", c.exclude_sale_items, readBool);
    optionalMember(value, "minimum_amount", c.minimum_amount, readString);
    optionalMember(value, "maximum_amount", c.maximum_amount, readString);
    optionalMember(value, "email_restrictions", c.email_restrictions, readStringList);
    return c;
}

std::vector<XQWooCoupon> decodeCouponList(const json& value) {
    if (!value.is_array())
        throw XQWooCouponDecodeError(Kind::WrongFormat,
                                     std::string("expected an array of coupons, found ") + kindName(value));
    std::vector<XQWooCoupon> list;
    list.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        try {
            list.push_back(XQWooCoupon::fromJson(value[i]));
        } catch (const XQWooCouponDecodeError& error) {
            throw XQWooCouponDecodeError(error.kind(),
                                         "coupon at index " + std::to_string(i) + ": " + error.what());
        }
    }
    return list;
}

std::vector<XQWooCoupon> decodeCouponList(std::string_view jsonText) {
    json value;
    try {
        value = json::parse(jsonText);
    } catch (const json::parse_error& error) {
        throw XQWooCouponDecodeError(Kind::WrongFormat, std::string("not JSON: ") + error.what());
    }
    return decodeCouponList(value);
}

void from_json(const json& value, XQWooCoupon& coupon) {
    coupon = XQWooCoupon::fromJson(value);
}

// ---- encoding ---------------------------------------------------------------------------------

namespace {

template <class Json, class T> void put(Json& object, const char* key, const std::optional<T>& field) {
    if (field)
        object[key] = *field;
}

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

void to_json(nlohmann::ordered_json& value, const XQWooCoupon& coupon) {
    value = coupon.toJson();
}

// ---- texts ------------------------------------------------------------------------------------

std::string XQWooCoupon::amountText() const {
    const double v = xq::readAmount(amount.value_or("0")).value_or(0.0);
    if (discount_type && *discount_type == "percent") {
        // 2^63 is exact as a double; every whole double below it and at least -2^63 fits int64.
        constexpr double two63 = 9223372036854775808.0;
        if (std::floor(v) == v && v >= -two63 && v < two63)
            return std::to_string(static_cast<int64_t>(v)) + "%";
        return xq::fixedComma2(v) + "%";
    }
    return xq::fixedComma2(v) + " \u20AC";
}

std::string XQWooCoupon::discountTypeText() const {
    std::string text = discount_type.value_or("fixed_cart");
    std::replace(text.begin(), text.end(), '_', ' ');
    return xq::capitalized(text);
}
