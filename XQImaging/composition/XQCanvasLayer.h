#pragma once

#include "XQGeometry.h"
#include "XQImage.h"
#include "XQPickerable.h"
#include "XQSpatialConforming.h"

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace xq {

// One image placed on a canvas: drawn at its own size, fitted or filling (spatialConforming),
// then scaled, centred on `position` (fractions of the canvas, y growing upward from the bottom
// edge) and composited at `opacity`. The loaded image is not part of the coded form.
struct XQCanvasLayer {
    enum class LayerType { image };

    struct Source {
        enum class Identification { url, shareAppId, image };

        Identification identification = Identification::url;
        // An absolute URL text ("file:///…"); only local files are loaded.
        std::optional<std::string> url;
        std::optional<std::string> shareAppId;
        XQImage::Ptr image; // for identification image; never coded

        Source() = default;
        Source(Identification identification, std::optional<std::string> url,
               std::optional<std::string> shareAppId, XQImage::Ptr image)
            : identification(identification), url(std::move(url)), shareAppId(std::move(shareAppId)),
              image(std::move(image)) {}

        // The file URL text of a local path.
        static std::string fileUrl(const std::filesystem::path& path);
        // The local file the URL names, or nothing for another kind of URL.
        std::optional<std::filesystem::path> localFile() const;

        // {"identification", "url"?, "shareAppId"?}; reading is strict.
        nlohmann::ordered_json toJson() const;
        static Source fromJson(const nlohmann::ordered_json& json);
    };

    struct Transform {
        CGPoint anchor{0.5, 0.5}; // stored and coded; drawing does not read it
        CGPoint position{0.5, 0.5};
        double scale = 1;
        double opacity = 1;

        Transform() = default;
        Transform(CGPoint anchor, CGPoint position, double scale, double opacity)
            : anchor(anchor), position(position), scale(scale), opacity(opacity) {}

        // {"anchor": [x, y], "position": [x, y], "scale", "opacity"}; all four required.
        nlohmann::ordered_json toJson() const;
        static Transform fromJson(const nlohmann::ordered_json& json);
    };

    std::string id;
    LayerType type = LayerType::image;
    Source source;
    XQSpatialConforming spatialConforming = XQSpatialConforming::fill;
    Transform transform;
    XQImage::Ptr image;

    // A new layer id ("…xqcl").
    static std::string newLayerId();

    // The image starts as the source's image.
    XQCanvasLayer(std::string id, LayerType type, Source source, XQSpatialConforming spatialConforming,
                  Transform transform);

    // The canvas image with this layer drawn over it: a new image of the canvas's pixel size
    // (the same at any display scale), or the canvas image itself when the layer has no image.
    XQImage::Ptr draw(const XQImage::Ptr& on) const;
    // The size in canvas pixels at which the layer image is drawn (the layer has an image).
    CGSize drawSize(const XQImage& in) const;
    // The rectangle of the drawing surface, in its points (canvas pixels ÷ k), that receives the
    // layer image.
    CGRect drawRect(const XQImage& in) const;

    // The coded form {"id", "type", "source", "spatialConforming", "transform"}. Reading is
    // lenient: each missing or unreadable key takes its default; only a non-object fails.
    nlohmann::ordered_json toJson() const;
    static XQCanvasLayer fromJson(const nlohmann::ordered_json& json);
};

template <> struct XQPickerableTraits<XQCanvasLayer::LayerType> {
    static constexpr std::array cases{XQPickerableCase{XQCanvasLayer::LayerType::image, "Image"}};
};

template <> struct XQPickerableTraits<XQCanvasLayer::Source::Identification> {
    static constexpr std::array cases{
        XQPickerableCase{XQCanvasLayer::Source::Identification::url, "url"},
        XQPickerableCase{XQCanvasLayer::Source::Identification::shareAppId, "shareAppId"},
        XQPickerableCase{XQCanvasLayer::Source::Identification::image, "image"},
    };
};

// Runs the drawing steps of one layer over a canvas image: a new image of the canvas size, the
// canvas copied whole, the layer image drawn into its rectangle at its opacity.
XQImage::Ptr xqDrawLayer(const XQCanvasLayer& layer, const XQImage::Ptr& canvasImage);

} // namespace xq
