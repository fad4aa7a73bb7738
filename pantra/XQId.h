#pragma once

#include <string>
#include <string_view>

namespace xq {

// What a new identifier holds besides its random digits.
struct XQIdOptions {
    std::string_view prefix = {}; // text before the digits
    std::string_view suffix = {}; // text after the digits
    bool useCounter = true;       // kept for callers; randomness alone already makes every id new
};

struct XQId {
    // A new identifier: prefix, 32 lower-case hex digits of a random 128-bit number, suffix.
    // Unique across runs and machines and safe as a file name.
    static std::string newId(const XQIdOptions& options = {});

    // The MD5 digest of the text's bytes as 32 lower-case hex digits: equal texts give equal
    // names (a file name, never a secret).
    static std::string md5(std::string_view text);
};

} // namespace xq
