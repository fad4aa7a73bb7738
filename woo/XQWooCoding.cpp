#include "XQWooCoding.h"

#include <limits>

namespace xq::coding {

namespace {

std::string describe(std::string_view key, const char* problem) {
    std::string text(key);
    text += ": ";
    text += problem;
    return text;
}

// Absent and null both mean "no value" for every reader.
const Json* presentMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

std::optional<int64_t> asInteger(const Json& value) {
    // Only the integer kinds count: a number written with a fraction or an exponent is parsed
    // as a float and stays one, even when its value is whole.
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get_ref<const Json::number_integer_t&>();
    case Json::value_t::number_unsigned: {
        auto number = value.get_ref<const Json::number_unsigned_t&>();
        if (number > static_cast<Json::number_unsigned_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> asString(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return value.get_ref<const Json::string_t&>();
}

std::optional<bool> asBool(const Json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get_ref<const Json::boolean_t&>();
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw DecodeError(describe(what, "not a JSON object"));
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

int64_t requiredInteger(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        throw DecodeError(describe(key, "missing"));
    auto number = asInteger(*value);
    if (!number)
        throw DecodeError(describe(key, "not an integer"));
    return *number;
}

std::string requiredString(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        throw DecodeError(describe(key, "missing"));
    auto text = asString(*value);
    if (!text)
        throw DecodeError(describe(key, "not a string"));
    return std::move(*text);
}

std::optional<int64_t> optionalInteger(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    auto number = asInteger(*value);
    if (!number)
        throw DecodeError(describe(key, "not an integer"));
    return number;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    auto text = asString(*value);
    if (!text)
        throw DecodeError(describe(key, "not a string"));
    return text;
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    auto flag = asBool(*value);
    if (!flag)
        throw DecodeError(describe(key, "not a boolean"));
    return flag;
}

std::optional<int64_t> lenientInteger(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? asInteger(*value) : std::nullopt;
}

std::optional<std::string> lenientString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? asString(*value) : std::nullopt;
}

std::optional<bool> lenientBool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? asBool(*value) : std::nullopt;
}

} // namespace xq::coding
