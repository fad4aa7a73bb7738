/*
 * Holds colours and fonts as plain values and carries them to and from JSON. nlohmann's json and
 * ordered_json are separate types, so each value has overloads for both; the reading pair shares
 * one template and so accepts the same input. A missing key or a value of the wrong kind makes
 * reading throw.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace xq {

// A colour as red, green, blue and alpha fractions (0 to 1). Byte readers clamp the fraction to
// 0…1 and truncate fraction × 255. The coded form is {"red","green","blue","alpha"}.
struct XQColor {
    // The defaults make opaque black.
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    XQColor() = default;
    XQColor(double r, double g, double b, double a = 1.0) : red(r), green(g), blue(b), alpha(a) {}

    // The divisor is a double, since integer division would turn 128 / 255 into 0. Arguments
    // outside 0 to 255 are kept as they are and clamped only when a byte is read.
    static XQColor fromBytes(int r, int g, int b, int a = 255) {
        return XQColor(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
    }
    static XQColor pureWhite() { return XQColor(1, 1, 1, 1); }

    static uint8_t byte255(double fraction) {
        // Values that fail these two tests must not reach the cast, because converting a NaN or an
        // out-of-range double to uint8_t is undefined.
        if (!(fraction > 0)) // also NaN
            return 0;
        if (fraction >= 1)
            return 255;
        // Cut, not rounded: 0.5 gives 127.5 and so 127.
        return static_cast<uint8_t>(fraction * 255.0);
    }
    uint8_t redB255() const { return byte255(red); }
    uint8_t greenB255() const { return byte255(green); }
    uint8_t blueB255() const { return byte255(blue); }
    uint8_t alphaB255() const { return byte255(alpha); }
    int green255() const { return greenB255(); }

    // Compares the exact doubles, so two colours that read as the same bytes can still be unequal,
    // and a NaN component makes a colour unequal to itself.
    bool operator==(const XQColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const XQColor& o) const { return !(*this == o); }
};

// Strict: every key is required and must be a number.
inline void to_json(nlohmann::json& j, const XQColor& c) {
    j = nlohmann::json{{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}};
}
inline void to_json(nlohmann::ordered_json& j, const XQColor& c) {
    j = nlohmann::ordered_json{{"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}};
}
template <class Json> void xqColorFromJson(const Json& j, XQColor& c) {
    auto num = [&](const char* key) {
        const auto& v = j.at(key);
        if (!v.is_number())
            throw nlohmann::json::type_error::create(302, std::string("XQColor: ") + key + " is not a number",
                                                     &v);
        return v.template get<double>();
    };
    // All four numbers are read before c is assigned, so a throw leaves c unchanged.
    c = XQColor(num("red"), num("green"), num("blue"), num("alpha"));
}
inline void from_json(const nlohmann::json& j, XQColor& c) {
    xqColorFromJson(j, c);
}
inline void from_json(const nlohmann::ordered_json& j, XQColor& c) {
    xqColorFromJson(j, c);
}

// A font as a family name and a point size; coded as {"name","size"}.
namespace XQFont {
struct Font {
    std::string name = "Courier";
    double size = 12;

    static Font courier(int64_t withSize) { return Font{"Courier", static_cast<double>(withSize)}; }
    bool operator==(const Font& o) const { return name == o.name && size == o.size; }
    bool operator!=(const Font& o) const { return !(*this == o); }
};

inline void to_json(nlohmann::json& j, const Font& f) {
    j = nlohmann::json{{"name", f.name}, {"size", f.size}};
}
inline void to_json(nlohmann::ordered_json& j, const Font& f) {
    j = nlohmann::ordered_json{{"name", f.name}, {"size", f.size}};
}
template <class Json> void xqFontFromJson(const Json& j, Font& f) {
    const auto& n = j.at("name");
    const auto& s = j.at("size");
    // Checked before the conversions, so one error covers either key and f keeps its old value.
    if (!n.is_string() || !s.is_number())
        throw nlohmann::json::type_error::create(302, "XQFont.Font: wrong kind", &j);
    f = Font{n.template get<std::string>(), s.template get<double>()};
}
inline void from_json(const nlohmann::json& j, Font& f) {
    xqFontFromJson(j, f);
}
inline void from_json(const nlohmann::ordered_json& j, Font& f) {
    xqFontFromJson(j, f);
}
} // namespace XQFont

} // namespace xq
