/*
 * Billing and shipping addresses are compared, hashed, read from JSON and written to it by four
 * templates that loop over a per-type table of JSON keys and member pointers. The public operators
 * and the from_json and to_json overloads only pick the address type and forward to these
 * templates. No state is shared beyond the constant tables, so calls may come in any order.
 */
#include "XQWooAddress.h"

#include "XQWooCoding.h"
#include "XQWooText.h"

#include <array>
#include <utility>

using namespace xq::coding;

namespace {

using Field = std::optional<std::string>;

// The fields of each record with their JSON keys, in field order: one list drives decoding,
// encoding, equality and hashing, so they cannot disagree.
template <class Address> struct Fields;

template <> struct Fields<XQWooShippingAddress> {
    static constexpr std::array<std::pair<const char*, Field XQWooShippingAddress::*>, 9> list{{
        {"first_name", &XQWooShippingAddress::first_name},
        {"last_name", &XQWooShippingAddress::last_name},
        {"company", &XQWooShippingAddress::company},
        {"address_1", &XQWooShippingAddress::address_1},
        {"address_2", &XQWooShippingAddress::address_2},
        {"city", &XQWooShippingAddress::city},
        {"state", &XQWooShippingAddress::state},
        {"postcode", &XQWooShippingAddress::postcode},
        {"country", &XQWooShippingAddress::country},
    }};
};

// A member added to the struct but not here still compiles, yet is ignored by comparison, hashing
// and both JSON directions. The count must match the entries: too many fail to compile, while too
// few leave a null key and a null member pointer that the loops would then use.
template <> struct Fields<XQWooBillingAddress> {
    static constexpr std::array<std::pair<const char*, Field XQWooBillingAddress::*>, 11> list{{
        {"first_name", &XQWooBillingAddress::first_name},
        {"last_name", &XQWooBillingAddress::last_name},
        {"company", &XQWooBillingAddress::company},
        {"address_1", &XQWooBillingAddress::address_1},
        {"address_2", &XQWooBillingAddress::address_2},
        {"city", &XQWooBillingAddress::city},
        {"state", &XQWooBillingAddress::state},
        {"postcode", &XQWooBillingAddress::postcode},
        {"country", &XQWooBillingAddress::country},
        {"email", &XQWooBillingAddress::email},
        {"phone", &XQWooBillingAddress::phone},
    }};
};

template <class Address> bool equal(const Address& a, const Address& b) {
    for (const auto& [key, field] : Fields<Address>::list)
        if (!xq::fieldsEqual(a.*field, b.*field))
            return false;
    return true;
}

template <class Address> size_t hashOf(const Address& address) {
    xq::FieldHasher hasher;
    // The hash walks the same fields as equal does, so a field that can make two addresses differ
    // also feeds the hash.
    for (const auto& [key, field] : Fields<Address>::list)
        hasher.add(address.*field);
    return hasher.value();
}

template <class Address> void decode(const Json& json, Address& address) {
    requireObject(json, "address");
    // Filling a fresh record means an exception part way leaves the caller's address as it was,
    // and a successful read replaces every listed field, keeping no old value.
    Address decoded;
    for (const auto& [key, field] : Fields<Address>::list)
        decoded.*field = optionalString(json, key);
    address = std::move(decoded);
}

template <class Address> void encode(nlohmann::ordered_json& json, const Address& address) {
    // Starting from an empty object drops whatever json held and makes an address without any
    // field {} rather than null. Keys added to an ordered_json keep their insertion order, here
    // that of the table.
    json = nlohmann::ordered_json::object();
    for (const auto& [key, field] : Fields<Address>::list)
        putIfPresent(json, key, address.*field);
}

} // namespace

bool XQWooBillingAddress::operator==(const XQWooBillingAddress& other) const {
    return equal(*this, other);
}
size_t XQWooBillingAddress::hash() const {
    return hashOf(*this);
}
bool XQWooShippingAddress::operator==(const XQWooShippingAddress& other) const {
    return equal(*this, other);
}
size_t XQWooShippingAddress::hash() const {
    return hashOf(*this);
}

void from_json(const nlohmann::json& json, XQWooBillingAddress& address) {
    decode(json, address);
}
void to_json(nlohmann::ordered_json& json, const XQWooBillingAddress& address) {
    encode(json, address);
}
void from_json(const nlohmann::json& json, XQWooShippingAddress& address) {
    decode(json, address);
}
void to_json(nlohmann::ordered_json& json, const XQWooShippingAddress& address) {
    encode(json, address);
}
