/*
 * Converts one serial number record between JSON and XQWooSerialNumber. Decoding fills a local
 * record through the shared coding helpers and moves it to the caller's object only at the end, so
 * an exception on the way leaves that object as it was. Encoding writes into an ordered object, so
 * the keys come out in the order of the statements.
 */
#include "XQWooSerialNumber.h"

#include "XQText.h"
#include "XQWooCoding.h"

using namespace xq::coding;

namespace {

// An absent key and a null both give nullopt, while an empty object gives an empty map, so the two
// cases stay distinct. One member that does not read as a string rejects the whole map.
std::optional<std::map<std::string, std::string>> optionalTextMap(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_object())
        throw DecodeError(std::string(key) + ": not an object");
    std::map<std::string, std::string> map;
    for (const auto& [name, text] : value->items()) {
        auto string = asString(text);
        if (!string)
            throw DecodeError(std::string(key) + ": member " + xq::boundedForLog(name) + " is not a string");
        map.emplace(name, std::move(*string));
    }
    return map;
}

} // namespace

void from_json(const nlohmann::json& json, XQWooSerialNumber& serial) {
    requireObject(json, "serial number");
    XQWooSerialNumber decoded;
    decoded.id = requiredInteger(json, "id");
    decoded.product_id = optionalInteger(json, "product_id");
    decoded.order_item_id = optionalInteger(json, "order_item_id");
    decoded.serial_key = optionalString(json, "serial_key");
    decoded.expire_date = optionalString(json, "expire_date");
    decoded.activation_limit = optionalString(json, "activation_limit");
    decoded.activation_count = optionalString(json, "activation_count");
    decoded.status = optionalString(json, "status");
    decoded.extra = optionalTextMap(json, "extra");
    serial = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooSerialNumber& serial) {
    json = nlohmann::ordered_json::object();
    json["id"] = serial.id;
    putIfPresent(json, "product_id", serial.product_id);
    putIfPresent(json, "order_item_id", serial.order_item_id);
    putIfPresent(json, "serial_key", serial.serial_key);
    putIfPresent(json, "expire_date", serial.expire_date);
    putIfPresent(json, "activation_limit", serial.activation_limit);
    putIfPresent(json, "activation_count", serial.activation_count);
    putIfPresent(json, "status", serial.status);
    if (serial.extra) {
        // Written as an explicit object: an empty map must stay {} and not become [].
        auto extra = nlohmann::ordered_json::object();
        // The map iterates by key and ordered_json keeps insertion order, so the members come out
        // sorted by name.
        for (const auto& [name, text] : *serial.extra)
            extra[name] = text;
        json["extra"] = std::move(extra);
    }
}
