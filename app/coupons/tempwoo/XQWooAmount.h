#pragma once
// TEMPORARY stand-in, dropped at the merge of the shop library.
#include <optional>
#include <string_view>
namespace xq { std::optional<double> readAmount(std::string_view text); }
