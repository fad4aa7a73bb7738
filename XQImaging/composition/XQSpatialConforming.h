#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

// How an image is fitted to a canvas: at its own size, wholly inside, or covering it. Stored
// and shown as "None", "Fit", "Fill".
enum class XQSpatialConforming { none, fit, fill };

} // namespace xq
