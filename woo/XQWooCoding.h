#pragma once

// Reading and writing the shop's JSON, one field at a time.
//
// Every typed read goes through here and checks the JSON kind before it takes the value:
// nlohmann's own get<>() would quietly turn 2.5 into 2 and true into 1, and the records must
// reject both. The rules, once for the whole library:
//  - an integer is a JSON number written without fraction or exponent that fits a signed
//    64-bit integer (2.0 and 1e3 are not integers; 9223372036854775808 is none either);
//  - a text is a JSON string, a boolean is JSON true or false; nothing converts into either.
//
// Strict records use the required/optional readers, which throw DecodeError on a misfit;
// lenient records use the lenient readers, which never throw and give nothing instead. The shop
// records, the coupons and the REST answers (decodeText, used by XQWooRequest.h) all read
// through here: there is no second strict reader.

#include "XQText.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xq::coding {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// what() is the full diagnostic (which member of which element); userText() the short text a
// user is shown.
class DecodeError : public std::runtime_error {
public:
    enum class Kind {
        Missing,     // a required member absent or null
        WrongFormat, // not JSON, or a value of the wrong JSON kind
        TooLarge,    // a text past the JSON reader's memory budget (xq::maxJsonTextBytes, maxJsonValues)
    };
    explicit DecodeError(const std::string& diagnostic, Kind kind = Kind::WrongFormat)
        : std::runtime_error(diagnostic), m_kind(kind) {}
    DecodeError(Kind kind, const std::string& diagnostic) : DecodeError(diagnostic, kind) {}
    Kind kind() const { return m_kind; }
    // "The data couldn’t be read because it is missing.", "… isn’t in the correct format." or
    // "… is too large."
    std::string userText() const;

private:
    Kind m_kind;
};

// --- the kind checks ---------------------------------------------------------------------

std::optional<int64_t> asInteger(const Json& value);
std::optional<std::string> asString(const Json& value);
std::optional<bool> asBool(const Json& value);
// An integer, or a number with a zero fraction that fits a signed 64-bit integer (12.0 gives 12).
// Only for answers that are known to send ids that way; records use asInteger.
std::optional<int64_t> asIntegralNumber(const Json& value);

// The object itself, or DecodeError naming `what` when the value is not a JSON object.
const Json& requireObject(const Json& value, std::string_view what);

// The member under `key`, or nullptr when the object has none. `object` must be an object.
const Json* member(const Json& object, std::string_view key);

// --- strict reads: absent or null gives nothing (optional) or fails (required) ---------------

int64_t requiredInteger(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
std::optional<int64_t> optionalInteger(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// A JSON array whose every element is an integer (a text) by the rules above.
std::optional<std::vector<int64_t>> optionalIntegerList(const Json& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key);

// Each element decoded as T by T's own decoder; the first failing element fails the list.
template <class T> std::vector<T> decodeList(const Json& array, std::string_view key) {
    if (!array.is_array())
        throw DecodeError(std::string(key) + ": not an array");
    std::vector<T> list;
    list.reserve(array.size());
    for (const auto& element : array) {
        T item;
        from_json(element, item);
        list.push_back(std::move(item));
    }
    return list;
}

template <class T> std::vector<T> requiredList(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        throw DecodeError(DecodeError::Kind::Missing, std::string(key) + ": missing");
    return decodeList<T>(*value, key);
}

template <class T> std::optional<std::vector<T>> optionalList(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return decodeList<T>(*value, key);
}

// --- lenient reads: whatever does not fit gives nothing --------------------------------------

std::optional<int64_t> lenientInteger(const Json& object, std::string_view key);
std::optional<std::string> lenientString(const Json& object, std::string_view key);
std::optional<bool> lenientBool(const Json& object, std::string_view key);

template <class T> std::optional<std::vector<T>> lenientList(const Json& object, std::string_view key) {
    try {
        return optionalList<T>(object, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// --- writes: present fields only, never a JSON null ------------------------------------------

template <class T> void putIfPresent(OrderedJson& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

// The value as compact JSON text, keys in field order. Throws nlohmann's type_error when a
// text is not valid UTF-8, so a broken record is never written half-way.
template <class T> std::string encodeText(const T& value) {
    OrderedJson json = value;
    return json.dump();
}

// --- whole texts ------------------------------------------------------------------------------

// The JSON text parsed; DecodeError (WrongFormat) when it is no JSON.
Json parseText(std::string_view text);

// The JSON text read as an array, element by element as it is parsed (xq::readJsonArray: at most
// `limit` elements handed to `element`, each dropped once `element` returns), with parseText's
// failures: DecodeError, TooLarge past the reader's memory budget, WrongFormat for a text that is
// no JSON or nested too deep. What `element` throws goes through as it is, but for the JSON
// library's own exceptions, which read as a text that is no JSON: `element` turns its failures
// into DecodeError (xqWooReadPages names the record's index).
xq::JsonArrayRead readArrayText(std::string_view text, std::size_t limit,
                                const std::function<bool(const Json& element)>& element);

// The JSON text decoded as T through T's from_json. Every failure is a DecodeError: a decoder's
// own, or WrongFormat for a text that is no JSON and for any other exception of the decoder.
template <class T> T decodeText(std::string_view text) {
    Json json = parseText(text);
    try {
        return json.template get<T>();
    } catch (const DecodeError&) {
        throw;
    } catch (const std::exception& error) {
        throw DecodeError(error.what());
    }
}

} // namespace xq::coding
