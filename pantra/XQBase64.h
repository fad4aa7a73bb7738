#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xq {

// Standard Base64 (RFC 4648, with padding).
std::string base64Encode(std::string_view bytes);
// Nothing when the text is not padded standard Base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace xq
