#pragma once

#include <string>
#include <string_view>

namespace xq {

struct XQId {
    // A new identifier: prefix, 32 lower-case hex digits of a random 128-bit number, suffix.
    // Unique across runs and machines and safe as a file name. The counter flag is kept for
    // callers; randomness alone already makes every id new.
    static std::string newId(std::string_view prefix = "", std::string_view suffix = "",
                             bool useCounter = true);
};

} // namespace xq
