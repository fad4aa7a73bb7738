/*
 * Checks the JSON kind of a value before taking it, and builds the strict and the lenient field
 * readers on those checks. The kind checks answer a misfit with nothing; the strict readers turn
 * that into a DecodeError naming the key, while the lenient ones pass the nothing on. Whole texts
 * go to the xq readers, whose parse failures are translated here into DecodeError. The kind set at
 * the throw later decides which sentence userText gives.
 */
#include "XQWooCoding.h"

#include "XQText.h"

#include <cmath>
#include <limits>

namespace xq::coding {

namespace {

std::string describe(std::string_view key, std::string_view problem) {
    std::string text(key);
    text += ": ";
    text += problem;
    return text;
}

// Absent and null both mean "no value" for every reader.
const Json* presentMember(const Json& object, std::string_view key) {
    // The pointer refers into `object`, so it must not be used after that object is changed or
    // destroyed.
    const Json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// `read` answers nothing for a misfit, and one misfit fails the whole list with its index: a text
// in second place under "ids" gives "ids[1]: not an integer". An empty array gives an empty list,
// which stays distinct from the nullopt of an absent or null key.
template <class T, class Read>
std::optional<std::vector<T>> optionalListOf(const Json& object, std::string_view key, Read read,
                                             const char* problem) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        throw DecodeError(describe(key, "not an array"));
    std::vector<T> list;
    list.reserve(value->size());
    for (size_t i = 0; i < value->size(); ++i) {
        auto element = read((*value)[i]);
        if (!element)
            throw DecodeError(describe(std::string(key) + "[" + std::to_string(i) + "]", problem));
        list.push_back(std::move(*element));
    }
    return list;
}

} // namespace

std::string DecodeError::userText() const {
    switch (m_kind) {
    case Kind::Missing:
        return "The data couldn\u2019t be read because it is missing.";
    case Kind::TooLarge:
        return "The data couldn\u2019t be read because it is too large.";
    // The format sentence follows the switch, so a text is returned even for a kind that has no
    // case.
    case Kind::WrongFormat:
        break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

std::optional<int64_t> asIntegralNumber(const Json& value) {
    // Integer kinds are taken directly, because a detour through double would round some values
    // beyond 2^53. An unsigned number too large for int64_t gives nothing here and then fails the
    // float check as well.
    if (auto number = asInteger(value))
        return number;
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    // 2^63 is exact as a double; every whole double below it and at least -2^63 fits.
    constexpr double two63 = 9223372036854775808.0;
    // The range must be checked before the cast, since converting a double outside int64_t's range
    // is undefined. The upper bound is exclusive because 2^63 itself does not fit. 12.5 is refused
    // because its truncation is 12.
    if (!std::isfinite(number) || number != std::trunc(number) || number < -two63 || number >= two63)
        return std::nullopt;
    return static_cast<int64_t>(number);
}

Json parseText(std::string_view text) {
    try {
        // The nesting and the size are counted as the text is read: a shop's answer nested
        // thousands deep, or a short gzipped one of millions of empty values, would otherwise
        // cost gigabytes and seconds.
        return xq::parseJson(text);
    } catch (const xq::JsonTooLarge& error) {
        throw DecodeError(DecodeError::Kind::TooLarge, error.what());
    } catch (const xq::JsonTooDeep& error) {
        // Keeps the default kind, WrongFormat, so the user reads the format sentence while what()
        // carries the reader's message.
        throw DecodeError(error.what());
    } catch (const Json::exception& error) {
        // The library's message can quote the input, so it goes through boundedForLog before it
        // joins the diagnostic.
        throw DecodeError("not JSON: " + xq::boundedForLog(error.what()));
    }
}

xq::JsonArrayRead readArrayText(std::string_view text, std::size_t limit,
                                const std::function<bool(const Json&)>& element) {
    // These handlers mirror parseText's, so that a text fails with the same kind whether it is
    // read whole or by element.
    try {
        return xq::readJsonArray(text, limit, element);
    } catch (const xq::JsonTooLarge& error) {
        throw DecodeError(DecodeError::Kind::TooLarge, error.what());
    } catch (const xq::JsonTooDeep& error) {
        throw DecodeError(error.what());
    } catch (const Json::exception& error) {
        throw DecodeError("not JSON: " + xq::boundedForLog(error.what()));
    }
}

std::optional<std::vector<int64_t>> optionalIntegerList(const Json& object, std::string_view key) {
    // Null means "no value" only for the list itself; a null element is no integer and fails the
    // list.
    return optionalListOf<int64_t>(object, key, asInteger, "not an integer");
}

std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key) {
    return optionalListOf<std::string>(object, key, asString, "not a string");
}

std::optional<int64_t> asInteger(const Json& value) {
    // Only the integer kinds count: a number written with a fraction or an exponent is parsed
    // as a float and stays one, even when its value is whole.
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get_ref<const Json::number_integer_t&>();
    case Json::value_t::number_unsigned: {
        auto number = value.get_ref<const Json::number_unsigned_t&>();
        // The parser stores a plain 7 as unsigned, so this is the ordinary path for positive
        // numbers. The comparison is made in the unsigned type: 9223372036854775807 passes, and
        // one more gives nothing instead of wrapping to a negative number.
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
    // get_ref throws when the stored kind differs from the type asked for, which the check above
    // rules out.
    return value.get_ref<const Json::string_t&>();
}

std::optional<bool> asBool(const Json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get_ref<const Json::boolean_t&>();
}

// Call this before the member readers: find() on an array or a number reports no match, so such a
// value would pass for a record with every field absent.
const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw DecodeError(describe(what, "not a JSON object"));
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    // find() is used because operator[] on a const object is undefined for a key that is not
    // there.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

int64_t requiredInteger(const Json& object, std::string_view key) {
    // {"id":null} fails as Missing, just like {}, whereas {"id":"7"} fails as WrongFormat.
    const Json* value = presentMember(object, key);
    if (!value)
        throw DecodeError(DecodeError::Kind::Missing, describe(key, "missing"));
    auto number = asInteger(*value);
    if (!number)
        throw DecodeError(describe(key, "not an integer"));
    return *number;
}

std::string requiredString(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        throw DecodeError(DecodeError::Kind::Missing, describe(key, "missing"));
    auto text = asString(*value);
    if (!text)
        throw DecodeError(describe(key, "not a string"));
    // `*text` is not moved by itself on return, so the explicit move saves a copy of the string.
    return std::move(*text);
}

std::optional<int64_t> optionalInteger(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    // Nothing is returned only for an absent or null key; a present 2.5 or "7" throws, so a caller
    // can tell a gap from bad data.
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
    // Plain member() is enough here: null is not an integer kind, so asInteger turns it into
    // nothing like every other misfit.
    const Json* value = member(object, key);
    return value ? asInteger(*value) : std::nullopt;
}

std::optional<std::string> lenientString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? asString(*value) : std::nullopt;
}

std::optional<bool> lenientBool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    // Numbers are not read as flags: 0 and 1 give nothing.
    return value ? asBool(*value) : std::nullopt;
}

} // namespace xq::coding
