#pragma once

#include "XQPickerable.h"

#include <array>

namespace xq {

// How an image is fitted to a canvas: at its own size, wholly inside, or covering it. Stored
// and shown as "None", "Fit", "Fill".
enum class XQSpatialConforming { none, fit, fill };

template <> struct XQPickerableTraits<XQSpatialConforming> {
    static constexpr std::array cases{
        XQPickerableCase{XQSpatialConforming::none, "None"},
        XQPickerableCase{XQSpatialConforming::fit, "Fit"},
        XQPickerableCase{XQSpatialConforming::fill, "Fill"},
    };
};

} // namespace xq
