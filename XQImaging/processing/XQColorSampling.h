#pragma once

#include "XQColor.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace xq {

// A list of colours with the coded form {"list": [colour, …]} ("list" required).
struct XQColorList {
    std::vector<XQColor> list;
};

void to_json(nlohmann::ordered_json& j, const XQColorList& l);
void from_json(const nlohmann::json& j, XQColorList& l);

// The mean distance of the first n pairs (n the shorter count) ÷ 1.732, so that black against
// white gives a little more than 1; not a number when either list is empty.
double differencePerc(const std::vector<XQColor>& from, const std::vector<XQColor>& to);

} // namespace xq
