/*
 * Builds a tree of owned values from parsed JSON, writes such a tree back as ordered JSON, and
 * reduces it to one line of text. from_json hands the input to the recursive decode, which creates
 * each node through the static factories. kind() then tells flattened() and to_json which payload
 * to read, and both walk nested values by calling themselves. The depth limit is applied in decode
 * alone, so the later walks go as deep as the tree they are given.
 */
#include "XQWooJSONValue.h"

#include "XQWooAmount.h"
#include "XQWooCoding.h"
#include "XQWooText.h"

#include <algorithm>
#include <cmath>

using namespace xq::coding;

namespace {

// The root has depth 0 and each array or object level adds one, so a value at depth 512 is still
// read and one at depth 513 throws. The exception passes through all the levels above and ends the
// whole decode.
XQWooJSONValue decode(const Json& json, int depth) {
    if (depth > XQWooJSONValue::maximumDepth)
        throw DecodeError("JSON value nested too deeply");
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return XQWooJSONValue::null();
    case Json::value_t::boolean:
        return XQWooJSONValue::boolean(json.get_ref<const Json::boolean_t&>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        // An unsigned literal can lie beyond int64_t. When asInteger gives nothing, the number is
        // kept as a double only, without exact digits to print later.
        if (auto integer = asInteger(json))
            return XQWooJSONValue::integer(*integer);
        return XQWooJSONValue::number(json.get<double>());
    // A literal such as 12.0 comes here and gets no integer literal: flattened() still prints
    // "12", while to_json writes it as a double.
    case Json::value_t::number_float:
        return XQWooJSONValue::number(json.get_ref<const Json::number_float_t&>());
    case Json::value_t::string:
        return XQWooJSONValue::string(json.get_ref<const Json::string_t&>());
    case Json::value_t::array: {
        XQWooJSONValue::Array elements;
        elements.reserve(json.size());
        for (const auto& element : json)
            elements.push_back(decode(element, depth + 1));
        return XQWooJSONValue::array(std::move(elements));
    }
    case Json::value_t::object: {
        // Object is a std::map, so the members are ordered by name, and to_json writes them in
        // that order.
        XQWooJSONValue::Object members;
        for (const auto& [name, member] : json.items())
            members.emplace(name, decode(member, depth + 1));
        return XQWooJSONValue::object(std::move(members));
    }
    // JSON text has no binary type; such a value can only be built in memory and becomes null
    // instead of an error.
    case Json::value_t::binary:
        break;
    }
    return XQWooJSONValue::null();
}

// The literal goes first because the double may already be rounded: 9007199254740993 (2^53 + 1) is
// held as 9007199254740992.
std::string numberText(double value, std::optional<int64_t> literal) {
    if (literal)
        return std::to_string(*literal);
    // -2^63 <= x < 2^63, whole: integer digits (so -0.0 gives "0").
    if (std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0)
        return std::to_string(static_cast<int64_t>(value));
    // Reached by fractions such as 12.5, by whole numbers out of range such as 1e20, and by
    // non-finite values.
    return xq::doubleText(value);
}

// Does not skip empty texts: the array case of flattened() filters them out before, and object
// entries always hold at least ": ".
std::string join(const std::vector<std::string>& texts) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += texts[i];
    }
    return joined;
}

} // namespace

XQWooJSONValue XQWooJSONValue::string(std::string text) {
    XQWooJSONValue value;
    value.m_value = std::move(text);
    return value;
}

XQWooJSONValue XQWooJSONValue::number(double number) {
    XQWooJSONValue value;
    value.m_value = Number{number, std::nullopt};
    return value;
}

XQWooJSONValue XQWooJSONValue::integer(int64_t number) {
    XQWooJSONValue value;
    // Both forms are stored: the double serves numberValue(), the literal keeps the digits that
    // flattened() and to_json prefer.
    value.m_value = Number{static_cast<double>(number), number};
    return value;
}

XQWooJSONValue XQWooJSONValue::boolean(bool flag) {
    XQWooJSONValue value;
    value.m_value = flag;
    return value;
}

XQWooJSONValue XQWooJSONValue::array(Array elements) {
    XQWooJSONValue value;
    value.m_value = std::move(elements);
    return value;
}

XQWooJSONValue XQWooJSONValue::object(Object members) {
    XQWooJSONValue value;
    value.m_value = std::move(members);
    return value;
}

// The case numbers are the positions of the alternatives in the declaration of m_value, so
// reordering or inserting one there needs the same change here. Position 0, the monostate of a
// default-built value, takes the default branch.
XQWooJSONValue::Kind XQWooJSONValue::kind() const {
    switch (m_value.index()) {
    case 1:
        return Kind::string;
    case 2:
        return Kind::number;
    case 3:
        return Kind::boolean;
    case 4:
        return Kind::array;
    case 5:
        return Kind::object;
    default:
        return Kind::null;
    }
}

// The shared static string lets a value of any kind return a reference. A reference to a real
// payload lives only as long as the value itself.
const std::string& XQWooJSONValue::stringValue() const {
    static const std::string empty;
    const auto* text = std::get_if<std::string>(&m_value);
    return text ? *text : empty;
}

double XQWooJSONValue::numberValue() const {
    const auto* number = std::get_if<Number>(&m_value);
    return number ? number->value : 0;
}

// Gives nothing for other kinds and also for numbers made by number(), so a result means the value
// came from integer().
std::optional<int64_t> XQWooJSONValue::integerLiteral() const {
    const auto* number = std::get_if<Number>(&m_value);
    return number ? number->literal : std::nullopt;
}

bool XQWooJSONValue::boolValue() const {
    const auto* flag = std::get_if<bool>(&m_value);
    return flag && *flag;
}

const XQWooJSONValue::Array& XQWooJSONValue::arrayValue() const {
    static const Array empty;
    const auto* elements = std::get_if<Array>(&m_value);
    return elements ? *elements : empty;
}

const XQWooJSONValue::Object& XQWooJSONValue::objectValue() const {
    static const Object empty;
    const auto* members = std::get_if<Object>(&m_value);
    return members ? *members : empty;
}

std::string XQWooJSONValue::flattened() const {
    switch (kind()) {
    case Kind::string:
        return stringValue();
    case Kind::boolean:
        return boolValue() ? "true" : "false";
    case Kind::null:
        return {};
    case Kind::number: {
        const auto& number = std::get<Number>(m_value);
        return numberText(number.value, number.literal);
    }
    case Kind::array: {
        std::vector<std::string> texts;
        for (const auto& element : arrayValue()) {
            std::string text = element.flattened();
            // Drops nulls, empty strings and nested arrays without text, so ["a", null, [""]]
            // gives "a". Nesting leaves no trace: [1, [2, 3]] gives "1, 2, 3".
            if (!text.empty())
                texts.push_back(std::move(text));
        }
        return join(texts);
    }
    case Kind::object: {
        // Sorted by the whole entry text in canonical form, so "a b: …" comes before "a: …"
        // (a blank orders before the colon), and equivalent spellings sort alike.
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [name, member] : objectValue()) {
            // Unlike array elements, a member with empty text stays: {"a": null} gives "a: ".
            std::string entry = name + ": " + member.flattened();
            std::string key = xq::canonicalForm(entry);
            entries.emplace_back(std::move(key), std::move(entry));
        }
        // The canonical key serves only the comparison; the output is the entry as spelled.
        // Entries with equal keys keep the map's order, so the result is the same on every call.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> texts;
        texts.reserve(entries.size());
        for (auto& entry : entries)
            texts.push_back(std::move(entry.second));
        return join(texts);
    }
    }
    return {};
}

void from_json(const nlohmann::json& json, XQWooJSONValue& value) {
    // Assigned only after decode has returned, so a value nested too deeply throws and leaves the
    // caller's value unchanged.
    value = decode(json, 0);
}

void to_json(nlohmann::ordered_json& json, const XQWooJSONValue& value) {
    switch (value.kind()) {
    case XQWooJSONValue::Kind::string:
        json = value.stringValue();
        break;
    case XQWooJSONValue::Kind::number:
        if (auto literal = value.integerLiteral())
            json = *literal;
        else
            json = value.numberValue();
        break;
    case XQWooJSONValue::Kind::boolean:
        json = value.boolValue();
        break;
    case XQWooJSONValue::Kind::array: {
        // Starting from an explicit array makes a value without elements come out as [] and not as
        // null; the object case does the same for {}.
        json = nlohmann::ordered_json::array();
        for (const auto& element : value.arrayValue()) {
            nlohmann::ordered_json encoded;
            to_json(encoded, element);
            json.push_back(std::move(encoded));
        }
        break;
    }
    case XQWooJSONValue::Kind::object: {
        json = nlohmann::ordered_json::object();
        for (const auto& [name, member] : value.objectValue()) {
            nlohmann::ordered_json encoded;
            to_json(encoded, member);
            json[name] = std::move(encoded);
        }
        break;
    }
    case XQWooJSONValue::Kind::null:
        json = nullptr;
        break;
    }
}
