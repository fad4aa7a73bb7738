#pragma once

#include "XQDate.h"

#include <optional>
#include <string_view>

namespace xq {

// The creation date of an order as the shop writes it, read as UTC wall-clock time under the
// first of these patterns that takes the whole text:
//   yyyy-MM-dd'T'HH:mm:ss, yyyy-MM-dd'T'HH:mm:ss.SSS, yyyy-MM-dd HH:mm:ss
// Every field has exactly its pattern's number of digits and must be a real date and time of
// the Gregorian calendar (no 30 February, no hour 24). A zone suffix matches no pattern.
std::optional<Date> parseShopDateTime(std::string_view text);

} // namespace xq
