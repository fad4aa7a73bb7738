#pragma once

#include "XQColor.h"
#include "XQGeometry.h"
#include "XQPickerable.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// A composer document: a picture of a fixed aspect ratio made of image, text and shape layers on
// a background colour, with alignment guides. Plain values; nothing here draws.
//
// Positions are in the document's normalised frame: the origin is the document's centre and one
// unit is the document's width on both axes, so the vertical edges lie at x = ±0.5 and the
// horizontal ones at y = ±0.5 / ratio. A vertical guide is the line x = location, a horizontal
// guide the line y = location.
struct XQComposer {
    struct Layer {
        enum class LayerType { image, text, shape };

        struct Image {
            enum class ImageType { url, shareApp, ingested };

            // The reference `type` names: the URL, the id in the shared file store, or the id of an
            // ingested file (stored and compared only).
            struct ResourceAccess {
                std::optional<std::string> url;
                std::optional<std::string> shareAppId;
                std::optional<std::string> ingestedId;

                bool operator==(const ResourceAccess&) const = default;
            };

            ImageType type = ImageType::shareApp;
            double ratio = 1.0; // width divided by height of the image
            ResourceAccess resourceAccess;

            bool operator==(const Image&) const = default;
        };

        struct Shape {
            enum class ShapeType { rectangle, circle };

            struct Style {
                enum class FillStyle { color };

                double strokeWidth = 0.0;
                bool fill = true;
                FillStyle fillStyle = FillStyle::color;
                XQColor fillColor = XQColor(0.5, 0.5, 0.5, 1.0);

                bool operator==(const Style&) const = default;
            };

            ShapeType type = ShapeType::rectangle;
            Style style;

            bool operator==(const Shape&) const = default;
        };

        struct Text {
            enum class Alignment { left, center, right };

            std::string text;
            XQFont::Font font = XQFont::Font::courier(64);
            Alignment alignment = Alignment::left;
            XQColor color = XQColor(1.0, 1.0, 1.0, 1.0);

            Text() = default;
            Text(std::string text, XQFont::Font font, Alignment alignment, XQColor color)
                : text(std::move(text)), font(std::move(font)), alignment(alignment), color(color) {}

            bool operator==(const Text&) const = default;
        };

        struct Transform {
            struct Scale {
                double x = 1.0;
                double y = 1.0;

                bool operator==(const Scale&) const = default;
            };

            CGPoint location; // the layer's centre in the normalised frame
            Scale scale;
            double rotation = 0.0;
            double opacity = 1.0;

            bool operator==(const Transform&) const = default;
        };

        // The default layer: a new id, an image layer of kind share-app without references.
        Layer();

        std::string id;
        LayerType layerType = LayerType::image;
        // Every layer carries all three payloads; `layerType` says which one it stands for.
        Image image;
        Shape shape;
        Text text;
        Transform transform;

        // Field by field; a NaN never equals anything.
        bool operator==(const Layer&) const = default;

        // The size of the layer's image in normalised units. The ratio scale k lets an image
        // narrower than the document fill the document's width at scale 1. Writes the trace lines
        // "ratioScale = …" and "scale = …".
        CGSize imageActualNormalizedSize(const XQComposer& in) const;
        // The two edges and the centre line of the image: [y − h/2, y, y + h/2]; writes the trace
        // line "guides = […]".
        std::vector<double> imageHGuides(const XQComposer& in) const;
        // [x − w/2, x, x + w/2].
        std::vector<double> imageVGuides(const XQComposer& in) const;
        // An image layer's three image guides, a text or shape layer's location alone.
        std::vector<double> horizontalGuides(const XQComposer& in) const;
        std::vector<double> verticalGuides(const XQComposer& in) const;
    };

    struct Guide {
        enum class Orientation { horizontal, vertical };

        std::string id;
        Orientation orientation = Orientation::horizontal;
        double location = 0.0;
        bool intrinsic = false; // contributed by the document itself, not by a layer

        Guide() = default;
        Guide(std::string id, Orientation orientation, double location, bool intrinsic)
            : id(std::move(id)), orientation(orientation), location(location), intrinsic(intrinsic) {}
    };

    // One replacement of the text search and replace.
    struct SearchAndReplace {
        std::string search;
        std::string replace;
    };

    // A new document: a new id, "Composer", 16:9, opaque middle grey, no layers, guides or selection.
    XQComposer();

    std::string id;
    std::string name = "Composer";
    double ratio = 16.0 / 9.0; // width divided by height
    std::vector<Layer> layerList;
    std::vector<Guide> guideList_; // the guides stored with the document
    XQColor bgColor = XQColor(0.5, 0.5, 0.5, 1.0);
    bool shouldBeDeleted = false;
    std::optional<std::string> selectedLayerId;

    // Every guide, in this order: the stored ones; horizontal and vertical through the centre;
    // for each inset (a fraction of the width from the edges) the vertical pair, then the
    // horizontal pair; then each layer's horizontal guides followed by its vertical ones. Every
    // computed guide gets a new id at every call.
    std::vector<Guide> guideList(const std::vector<double>& including) const;

    // A copy of the document (the same id) with every layer's text changed: each occurrence of
    // the search text, compared without regard to case, replaced once (the result is not searched
    // again). Pairs of a list apply one after the other. An empty search text changes nothing.
    XQComposer composer(const SearchAndReplace& with) const;
    XQComposer composer(const std::vector<SearchAndReplace>& with) const;

    // Geometry between pixels and the normalised frame. Only a size's width is ever read: one
    // unit is the width on both axes.
    static double normalize(double value, CGSize to);
    static CGPoint normalize(CGPoint point, CGSize to);
    static double deNormalize(double value, CGSize to);
    static CGPoint deNormalize(CGPoint point, CGSize to);
    // The layer's centre in pixels from the document's centre, at rest and dragged by an offset.
    static CGPoint actualPosition(const Layer& of, CGSize in);
    static CGPoint livePosition(const Layer& of, CGSize inSize, CGSize with);

    // Snapping: a dragged layer snaps when it comes within this many pixels of a guide.
    static constexpr double kGuideSnapDistanceInPixels = 10.0;

    // Positions a layer can snap to: the other layers' guides, then the document's combined
    // vertical (horizontal) guides with the insets 0 and 0.05, in that order.
    std::vector<double> verticalGuides(const Layer& forLayer) const;
    std::vector<double> horizontalGuides(const Layer& forLayer) const;
    // The position at which the layer's centre snaps when dragged to `at` (normalised), or
    // nothing. An image layer also snaps by either edge. The nearest candidate within
    // kGuideSnapDistanceInPixels of the size's width wins; of equals, the first listed.
    std::optional<double> nearestVerticalGuide(const Layer& forLayer, double at, CGSize in) const;
    std::optional<double> nearestHorizontalGuide(const Layer& forLayer, double at, CGSize in) const;
};

// Coded forms: keys in a fixed order, enumerations as their texts. The document, its layers and
// their image, shape, style, transform and scale read strictly (the first bad key fails the whole,
// up to the document); a text payload and a guide read leniently, each bad key taking its default.
// A number that is not finite cannot be written (JSON has no form for it): writing fails.
#define XQ_COMPOSER_CODED_FORM(Type)                                                                         \
    void to_json(nlohmann::json& j, const Type& value);                                                      \
    void to_json(nlohmann::ordered_json& j, const Type& value);                                              \
    void from_json(const nlohmann::json& j, Type& value);                                                    \
    void from_json(const nlohmann::ordered_json& j, Type& value);

XQ_COMPOSER_CODED_FORM(XQComposer)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Image)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Image::ResourceAccess)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Shape)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Shape::Style)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Text)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Transform)
XQ_COMPOSER_CODED_FORM(XQComposer::Layer::Transform::Scale)
XQ_COMPOSER_CODED_FORM(XQComposer::Guide)
XQ_COMPOSER_CODED_FORM(XQComposer::SearchAndReplace)

#undef XQ_COMPOSER_CODED_FORM

template <> struct XQPickerableTraits<XQComposer::Layer::LayerType> {
    using E = XQComposer::Layer::LayerType;
    static constexpr std::array cases{
        XQPickerableCase{E::image, "image"},
        XQPickerableCase{E::text, "text"},
        XQPickerableCase{E::shape, "shape"},
    };
};
template <> struct XQPickerableTraits<XQComposer::Layer::Image::ImageType> {
    using E = XQComposer::Layer::Image::ImageType;
    static constexpr std::array cases{
        XQPickerableCase{E::url, "url"},
        XQPickerableCase{E::shareApp, "shareApp"},
        XQPickerableCase{E::ingested, "ingested"},
    };
};
template <> struct XQPickerableTraits<XQComposer::Layer::Shape::ShapeType> {
    using E = XQComposer::Layer::Shape::ShapeType;
    static constexpr std::array cases{
        XQPickerableCase{E::rectangle, "rectangle"},
        XQPickerableCase{E::circle, "circle"},
    };
};
template <> struct XQPickerableTraits<XQComposer::Layer::Shape::Style::FillStyle> {
    using E = XQComposer::Layer::Shape::Style::FillStyle;
    static constexpr std::array cases{
        XQPickerableCase{E::color, "color"},
    };
};
template <> struct XQPickerableTraits<XQComposer::Layer::Text::Alignment> {
    using E = XQComposer::Layer::Text::Alignment;
    static constexpr std::array cases{
        XQPickerableCase{E::left, "left"},
        XQPickerableCase{E::center, "center"},
        XQPickerableCase{E::right, "right"},
    };
};
template <> struct XQPickerableTraits<XQComposer::Guide::Orientation> {
    using E = XQComposer::Guide::Orientation;
    static constexpr std::array cases{
        XQPickerableCase{E::horizontal, "horizontal"},
        XQPickerableCase{E::vertical, "vertical"},
    };
};

} // namespace xq
