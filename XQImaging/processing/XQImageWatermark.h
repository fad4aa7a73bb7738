#pragma once

#include "XQGeometry.h"
#include "XQImage.h"
#include "XQPickerable.h"

#include <array>
#include <nlohmann/json.hpp>

namespace xq {

// A second image drawn over an image: where (one of nine anchors, no margin), how big, and how
// opaque. Coded as {"position", "scale": {"policy", "scale", "maxScale", "minScale"}, "opacity"};
// every key is required when reading, and an option text that names no case fails.
struct XQWatermark {
    enum class Position {
        topLeft,
        topCenter,
        topRight,
        centerLeft,
        center,
        centerRight,
        bottomLeft,
        bottomCenter,
        bottomRight,
    };

    struct Scale {
        enum class Policy {
            originalSize,     // its own size, shrunk only to stay within maxScale of the image
            largestSideScale, // fitted to the image on its limiting side, times `scale`
        };

        Policy policy = Policy::originalSize;
        double scale = 1;
        double maxScale = 1;
        double minScale = 0; // stored and coded; no rule reads it

        Scale() = default;
        Scale(Policy policy, double scale, double maxScale, double minScale)
            : policy(policy), scale(scale), maxScale(maxScale), minScale(minScale) {}

        // The size (in pixels) the watermark is drawn at over the target.
        CGSize scaleOf(const XQImage& watermarkImage, const XQImage& whenAppliedTo) const;

        bool operator==(const Scale&) const = default;
    };

    Position position = Position::bottomRight;
    Scale scale;
    double opacity = 1;

    XQWatermark() = default;
    XQWatermark(Position position, Scale scale, double opacity)
        : position(position), scale(scale), opacity(opacity) {}

    // The watermark's bottom-left corner over a target of size `target` (y growing upward from the
    // target's bottom edge) when drawn at `drawn`.
    CGPoint origin(CGSize target, CGSize drawn) const;

    bool operator==(const XQWatermark&) const = default;
};

// The coded forms, keys in field order in ordered_json.
void to_json(nlohmann::ordered_json& j, const XQWatermark::Scale& scale);
void from_json(const nlohmann::ordered_json& j, XQWatermark::Scale& scale);
void to_json(nlohmann::ordered_json& j, const XQWatermark& watermark);
void from_json(const nlohmann::ordered_json& j, XQWatermark& watermark);
void to_json(nlohmann::json& j, const XQWatermark::Scale& scale);
void from_json(const nlohmann::json& j, XQWatermark::Scale& scale);
void to_json(nlohmann::json& j, const XQWatermark& watermark);
void from_json(const nlohmann::json& j, XQWatermark& watermark);

template <> struct XQPickerableTraits<XQWatermark::Position> {
    static constexpr std::array cases{
        XQPickerableCase{XQWatermark::Position::topLeft, "Top Left"},
        XQPickerableCase{XQWatermark::Position::topCenter, "Top Center"},
        XQPickerableCase{XQWatermark::Position::topRight, "Top Right"},
        XQPickerableCase{XQWatermark::Position::centerLeft, "Center Left"},
        XQPickerableCase{XQWatermark::Position::center, "Center"},
        XQPickerableCase{XQWatermark::Position::centerRight, "Center Right"},
        XQPickerableCase{XQWatermark::Position::bottomLeft, "Bottom Left"},
        XQPickerableCase{XQWatermark::Position::bottomCenter, "Bottom Center"},
        XQPickerableCase{XQWatermark::Position::bottomRight, "Bottom Right"},
    };
};

template <> struct XQPickerableTraits<XQWatermark::Scale::Policy> {
    static constexpr std::array cases{
        XQPickerableCase{XQWatermark::Scale::Policy::originalSize, "Original Size"},
        XQPickerableCase{XQWatermark::Scale::Policy::largestSideScale, "Largest Side Scale"},
    };
};

} // namespace xq
