#include "XQNet.h"

#include "XQBase64.h"

namespace xq {

std::optional<XQNet::Value> XQNet::User::fieldValue() const {
    if (user.empty())
        return std::nullopt;
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    for (unsigned char c : user)
        if (c == ':' || isControl(c))
            return std::nullopt;
    for (unsigned char c : password)
        if (isControl(c))
            return std::nullopt;
    return Value{"Basic " + base64Encode(user + ":" + password)};
}

} // namespace xq
