#pragma once

#include "XQWooOrder.h"

#include <string>
#include <string_view>
#include <vector>

// The HTML snippet of one customer order, as the order lookup shows and copies it. Texts that
// come from the order are escaped (& < > " '); numbers, the date, euro texts and the markup
// itself are written as they are. The snippet depends on the order alone.
namespace xq::orderhtml {

std::string escaped(std::string_view text);

std::string generateHTML(const XQWooOrder& order);

// The snippets of all orders in ascending id (a stable sort), joined by a rule and a break.
std::string combinedHTML(const std::vector<XQWooOrder>& orders);

// A whole HTML page around `body`, for the formatted-text copy.
std::string richTextPage(std::string_view body);

} // namespace xq::orderhtml
