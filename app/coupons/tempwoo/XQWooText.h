#pragma once
// TEMPORARY stand-in, dropped at the merge of the shop library.
#include <string>
#include <string_view>
namespace xq { std::string capitalized(std::string_view text); }
