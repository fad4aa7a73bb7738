/*
 * Decodes a billing contact from JSON into optional texts, writes it back, and builds display
 * lines and value comparison from it. Reading uses the strict readers, so an absent or null key
 * leaves the optional empty and a value of another kind throws DecodeError. Writing skips empty
 * optionals, so a key read as null is gone after a round trip. Equality and hash must cover the
 * same fields, or equal records could land in different hash buckets.
 */
#include "XQWooBilling.h"

#include "XQWooCoding.h"
#include "XQWooText.h"

using namespace xq::coding;

std::string XQWooBilling::name() const {
    return xq::capitalized(first_name.value_or("") + " " + last_name.value_or(""));
}

std::string XQWooBilling::address() const {
    std::string text = address_1.value_or("");
    // Each field brings its blank even when absent: with only city "Rome" set, the result is three
    // blanks, Rome and one blank.
    for (const auto* field : {&address_2, &postcode, &city, &phone}) {
        text += ' ';
        text += field->value_or("");
    }
    return text;
}

bool XQWooBilling::operator==(const XQWooBilling& other) const {
    using xq::fieldsEqual;
    return fieldsEqual(first_name, other.first_name) && fieldsEqual(last_name, other.last_name) &&
           fieldsEqual(address_1, other.address_1) && fieldsEqual(address_2, other.address_2) &&
           fieldsEqual(city, other.city) && fieldsEqual(postcode, other.postcode) &&
           fieldsEqual(email, other.email) && fieldsEqual(phone, other.phone);
}

size_t XQWooBilling::hash() const {
    xq::FieldHasher hasher;
    for (const auto* field :
         {&first_name, &last_name, &address_1, &address_2, &city, &postcode, &email, &phone})
        hasher.add(*field);
    return hasher.value();
}

void from_json(const nlohmann::json& json, XQWooBilling& billing) {
    requireObject(json, "billing");
    // Decoding into a local first leaves the caller's record untouched when a later reader throws.
    XQWooBilling decoded;
    decoded.first_name = optionalString(json, "first_name");
    decoded.last_name = optionalString(json, "last_name");
    decoded.address_1 = optionalString(json, "address_1");
    decoded.address_2 = optionalString(json, "address_2");
    decoded.city = optionalString(json, "city");
    decoded.postcode = optionalString(json, "postcode");
    decoded.email = optionalString(json, "email");
    decoded.phone = optionalString(json, "phone");
    billing = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooBilling& billing) {
    // Makes a record without fields come out as {} and not as null.
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "first_name", billing.first_name);
    putIfPresent(json, "last_name", billing.last_name);
    putIfPresent(json, "address_1", billing.address_1);
    putIfPresent(json, "address_2", billing.address_2);
    putIfPresent(json, "city", billing.city);
    putIfPresent(json, "postcode", billing.postcode);
    putIfPresent(json, "email", billing.email);
    putIfPresent(json, "phone", billing.phone);
}
