#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Any JSON value, kept to be reduced to one text (flattened()). A tree: nested values belong
// to their parent, and a value does not change once built.
class XQWooJSONValue {
public:
    enum class Kind { string, number, boolean, array, object, null };
    using Array = std::vector<XQWooJSONValue>;
    using Object = std::map<std::string, XQWooJSONValue>;

    // Deeper nesting than this is refused as the platform's JSON readers refuse it: the value
    // is walked recursively, and a shop's data never nests this deep.
    static constexpr int maximumDepth = 512;

    XQWooJSONValue() = default; // null

    static XQWooJSONValue string(std::string text);
    static XQWooJSONValue number(double value);
    // A number written as an integer literal: it keeps its exact digits, also beyond 2^53
    // where a double would round them.
    static XQWooJSONValue integer(int64_t value);
    static XQWooJSONValue boolean(bool value);
    static XQWooJSONValue array(Array elements);
    static XQWooJSONValue object(Object members);
    static XQWooJSONValue null() { return {}; }

    Kind kind() const;
    // The payload of the value's own kind; the others give their empty value.
    const std::string& stringValue() const;
    double numberValue() const;
    std::optional<int64_t> integerLiteral() const;
    bool boolValue() const;
    const Array& arrayValue() const;
    const Object& objectValue() const;

    // The value as one line of text: strings as they are, true/false, null as nothing, numbers
    // as whole digits when whole and within the signed 64-bit range, else the shortest double
    // text; arrays as their non-empty element texts joined by ", "; objects as "name: text"
    // entries in text order joined by ", ".
    std::string flattened() const;

private:
    struct Number {
        double value = 0;
        std::optional<int64_t> literal;
    };
    std::variant<std::monostate, std::string, Number, bool, Array, Object> m_value;
};

// Decoding never fails on a JSON value (apart from nesting deeper than maximumDepth).
void from_json(const nlohmann::json& json, XQWooJSONValue& value);
void to_json(nlohmann::ordered_json& json, const XQWooJSONValue& value);
