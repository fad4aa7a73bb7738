#pragma once

#include "XQColor.h"

#include <nlohmann/json.hpp>

namespace xq {

// A colour to key out and the largest distance, in 0–255 channel units, at which a pixel
// still counts as that colour. Coded as {"color", "tolerance"}, both required.
struct XQImageKeyColor {
    XQColor color;
    double tolerance = 0;

    XQImageKeyColor() = default;
    XQImageKeyColor(const XQColor& c, double t) : color(c), tolerance(t) {}
    bool operator==(const XQImageKeyColor&) const = default;
};

void to_json(nlohmann::json& j, const XQImageKeyColor& k);
void to_json(nlohmann::ordered_json& j, const XQImageKeyColor& k);
void from_json(const nlohmann::json& j, XQImageKeyColor& k);
void from_json(const nlohmann::ordered_json& j, XQImageKeyColor& k);

} // namespace xq
