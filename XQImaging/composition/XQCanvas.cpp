#include "XQCanvas.h"

#include <cmath>
#include <optional>

namespace xq {

namespace {
using Json = nlohmann::ordered_json;

// A whole number in JSON: an integer, or a floating-point number without a fraction (100.0).
std::optional<int64_t> wholeNumber(const Json& j) {
    if (j.is_number_integer())
        return j.get<int64_t>();
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 9.0e15)
            return int64_t(v);
    }
    return std::nullopt;
}

int64_t truncatedSide(double side) {
    if (!std::isfinite(side))
        return 0;
    return int64_t(std::trunc(std::clamp(side, -9.0e18, 9.0e18)));
}
} // namespace

XQCanvas::Size::Size(CGSize size) : width(truncatedSide(size.width)), height(truncatedSide(size.height)) {}

XQCanvas::XQCanvas(Size size, std::shared_ptr<XQShareApp> shareApp)
    : size(size), shareApp(std::move(shareApp)), m_image(XQImage::withSize(size.cgSize())) {}

XQCanvas XQCanvas::withImage(const XQImage::Ptr& image, double) {
    const CGSize s = image->size();
    const int64_t side = truncatedSide(s.width <= s.height ? s.height : s.width);
    XQCanvas canvas(Size(side, side));
    XQCanvasLayer::Source source(XQCanvasLayer::Source::Identification::image, std::nullopt, std::nullopt,
                                 image);
    canvas.layerList.push_back(XQCanvasLayer(XQCanvasLayer::newLayerId(), XQCanvasLayer::LayerType::image,
                                             std::move(source), XQSpatialConforming::none,
                                             XQCanvasLayer::Transform()));
    return canvas;
}

XQImage::Ptr XQCanvas::fit(const XQImage::Ptr& image, double inRatio) {
    return withImage(image, inRatio).getImage();
}

void XQCanvas::drawLayers() {
    const size_t count = layerList.size();
    for (size_t i = 0; i < count; ++i) {
        const XQCanvasLayer& layer = layerList[i];
        if (!layer.image)
            continue;
        m_image = xqDrawLayer(layer, m_image);
    }
}

XQImage::Ptr XQCanvas::getImage() {
    drawLayers();
    return m_image;
}

nlohmann::ordered_json XQCanvas::toJson() const {
    Json j = Json::object();
    Json sizeJson = Json::object();
    sizeJson["width"] = size.width;
    sizeJson["height"] = size.height;
    j["size"] = std::move(sizeJson);
    Json layers = Json::array();
    for (const auto& layer : layerList)
        layers.push_back(layer.toJson());
    j["layerList"] = std::move(layers);
    return j;
}

XQCanvas XQCanvas::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object())
        throw Json::type_error::create(302, "a canvas must be an object", &j);
    Size size(512, 512);
    if (auto found = j.find("size"); found != j.end() && found->is_object()) {
        const auto w = found->find("width");
        const auto h = found->find("height");
        if (w != found->end() && h != found->end()) {
            const auto width = wholeNumber(*w), height = wholeNumber(*h);
            if (width && height)
                size = Size(*width, *height);
        }
    }
    std::vector<XQCanvasLayer> layers;
    if (auto found = j.find("layerList"); found != j.end() && found->is_array()) {
        try {
            for (const auto& element : *found)
                layers.push_back(XQCanvasLayer::fromJson(element));
        } catch (const nlohmann::json::exception&) {
            layers.clear(); // one element that is no object makes the whole list unreadable
        }
    }
    XQCanvas canvas(size);
    canvas.layerList = std::move(layers);
    return canvas;
}

} // namespace xq
