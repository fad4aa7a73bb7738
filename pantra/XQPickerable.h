#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace xq {

// Option enumerations ("pickerables"): a fixed list of cases, each stored and coded as its text,
// each with a name to show in a picker.
//
// An enumeration joins by specialising XQPickerableTraits with its cases in order:
//
//     template <> struct xq::XQPickerableTraits<Guide::Orientation> {
//         static constexpr std::array cases{
//             XQPickerableCase{Guide::Orientation::horizontal, "horizontal"},
//             XQPickerableCase{Guide::Orientation::vertical, "vertical"},
//         };
//     };
//
// A case may give its own display name as a third value; without one the display name is the
// text capitalised word by word ("shareApp" shows as "Shareapp"). The enumeration is then coded
// as its text by nlohmann::json (strictly: any other text, or a value that is not a text, fails),
// and the helpers below give its text, its cases, its display name and its value for a text.
template <class E> struct XQPickerableCase {
    E value;
    std::string_view text;
    std::string_view displayName = {};
};

template <class E> struct XQPickerableTraits; // no cases unless specialised

template <class E>
concept XQPickerable = std::is_enum_v<E> && requires {
    { XQPickerableTraits<E>::cases.size() } -> std::convertible_to<std::size_t>;
    { XQPickerableTraits<E>::cases[0].value } -> std::convertible_to<E>;
};

// The text capitalised word by word: the first letter of each word (words are separated by white
// space) upper case, every other letter lower case; locale-independent.
std::string capitalizedWords(std::string_view text);

// Every case, in the listed order.
template <XQPickerable E> std::vector<E> allCases() {
    std::vector<E> result;
    result.reserve(XQPickerableTraits<E>::cases.size());
    for (const auto& c : XQPickerableTraits<E>::cases)
        result.push_back(c.value);
    return result;
}

// The stored text of the case ("" for a value that is not one of the listed cases).
template <XQPickerable E> std::string_view rawValue(E value) {
    for (const auto& c : XQPickerableTraits<E>::cases)
        if (c.value == value)
            return c.text;
    return {};
}

// The case whose stored text equals `text` exactly (letter case included), or nothing.
template <XQPickerable E> std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& c : XQPickerableTraits<E>::cases)
        if (c.text == text)
            return c.value;
    return std::nullopt;
}

// The case's own display name, else its text capitalised word by word.
template <XQPickerable E> std::string displayName(E value) {
    for (const auto& c : XQPickerableTraits<E>::cases)
        if (c.value == value)
            return c.displayName.empty() ? capitalizedWords(c.text) : std::string(c.displayName);
    return {};
}

// The case coded in a JSON value: its text when the value is a text naming a case, else nothing.
// Lenient readers take their default on nothing.
template <XQPickerable E, class Json> std::optional<E> pickerableFromJson(const Json& j) {
    if (!j.is_string())
        return std::nullopt;
    return fromRawValue<E>(j.template get_ref<const typename Json::string_t&>());
}

// Hashing by the stored text, for containers that want it spelled out.
struct XQPickerableHash {
    template <XQPickerable E> std::size_t operator()(E value) const {
        return std::hash<std::string_view>{}(rawValue(value));
    }
};

} // namespace xq

namespace nlohmann {

// Every pickerable is coded as its stored text, in json and ordered_json alike. Reading is strict:
// a value that is not a text fails with a type error, a text that names no case with an error that
// quotes it.
template <class E>
requires xq::XQPickerable<E>
struct adl_serializer<E, void> {
    template <class Json> static void to_json(Json& j, E value) { j = std::string(xq::rawValue(value)); }

    template <class Json> static void from_json(const Json& j, E& value) {
        if (!j.is_string())
            throw detail::type_error::create(302, "type must be string, but is " + std::string(j.type_name()),
                                             &j);
        const auto& text = j.template get_ref<const typename Json::string_t&>();
        const auto found = xq::fromRawValue<E>(text);
        if (!found)
            throw detail::other_error::create(501, "cannot read the option \"" + text + "\"", &j);
        value = *found;
    }
};

} // namespace nlohmann
