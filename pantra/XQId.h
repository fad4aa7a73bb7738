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

    // The MD5 digest of the text's bytes as 32 lower-case hex digits: equal texts give equal
    // names (a file name, never a secret).
    static std::string md5(std::string_view text);
};

} // namespace xq
