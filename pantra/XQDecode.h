#pragma once

#include "XQText.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace xq {

// The JSON text decoded as T through T's from_json, or nothing when the text is not JSON or
// does not decode as T, or when it nests deeper than maxJsonDepth (checked before parsing). Decoders report a
// misfit by throwing; nothing escapes from here.
template <class T> std::optional<T> decode(std::string_view json) {
    try {
        auto value = parseJson(json);
        return value.template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace xq
