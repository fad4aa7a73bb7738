/*
 * Sizes and places a watermark, draws it over an image, and converts its settings to and from
 * JSON. `XQImage::watermark` asks `scaleOf` for the drawn size, resizes the mark to it and passes
 * the same size to `origin`, so scaling and anchoring agree. The JSON work sits in templates that
 * serve both nlohmann's plain and ordered types.
 */
#include "XQImageWatermark.h"

#include "XQDraw.h"
#include "XQImageCodecs.h"

#include <algorithm>

namespace xq {

// One factor serves both sides, so the watermark keeps its proportions.
CGSize XQWatermark::Scale::scaleOf(const XQImage& watermarkImage, const XQImage& whenAppliedTo) const {
    const CGSize T = whenAppliedTo.size(), M = watermarkImage.size();
    double f = 0;
    switch (policy) {
    case Policy::largestSideScale:
        // May enlarge: a 400 × 100 mark on a 1000 × 800 target with scale 0.5 gets min(2.5, 8) ×
        // 0.5 = 1.25, so 500 × 125.
        f = std::min(T.width / M.width, T.height / M.height) * scale;
        break;
    case Policy::originalSize:
        // The same mark with maxScale 0.2 gets min(200 / 400, 160 / 100) = 0.5, so 200 × 50. With
        // maxScale 1 the factor would be 2.5, and the cap below brings it to 1.
        f = std::min(T.width * maxScale / M.width, T.height * maxScale / M.height);
        f = std::min(f, 1.0);
        break;
    }
    return CGSize(M.width * f, M.height * f);
}

CGPoint XQWatermark::origin(CGSize target, CGSize drawn) const {
    // The free space on each axis. A 20 × 10 mark on 100 × 50 leaves 80 and 40: top right is (80,
    // 40), the centre (40, 20). Both turn negative when the mark is larger than the target.
    const double dx = target.width - drawn.width, dy = target.height - drawn.height;
    switch (position) {
    case Position::topLeft:
        return {0, dy};
    case Position::topCenter:
        return {dx / 2, dy};
    case Position::topRight:
        return {dx, dy};
    case Position::centerLeft:
        return {0, dy / 2};
    case Position::center:
        return {dx / 2, dy / 2};
    case Position::centerRight:
        return {dx, dy / 2};
    case Position::bottomLeft:
        return {0, 0};
    case Position::bottomCenter:
        return {dx / 2, 0};
    case Position::bottomRight:
        return {dx, 0};
    }
    return {0, 0};
}

XQImage::Ptr XQImage::watermark(const Ptr& with, const XQWatermark& settings) {
    if (!with)
        return nullptr;
    const CGSize S = settings.scale.scaleOf(*with, *this);
    const Ptr resized = with->resize(S);
    if (!resized)
        return nullptr;
    const CGSize T = m_size;
    const CGPoint origin = settings.origin(T, S);

    // The drawing has the target's pixel size whatever the display scale: one pixel a point.
    XQPlatformImage drawn(T);
    const int w = pixelCount(T.width), h = pixelCount(T.height);
    if (w > 0 && h > 0 && codecs::withinPixelLimit(w, h)) {
        QImage pixels(w, h, codecs::kPixelFormat);
        if (!pixels.isNull()) {
            // A new QImage's memory is uninitialised, so it must be cleared before anything is
            // blended onto it.
            pixels.fill(Qt::transparent);
            drawn.setRepresentation(std::move(pixels));
        }
    }
    Draw::start(drawn);
    // The target goes down first at full opacity; the watermark then blends over it with its own.
    Draw::copybits(m_image, std::nullopt, CGRect(0, 0, T.width, T.height), std::nullopt, 1.0);
    Draw::copybits(resized->image(), std::nullopt, std::nullopt, origin, settings.opacity);
    Draw::end();
    return fromImage(std::move(drawn), AuxiliaryVars::create);
}

// ---- Coded forms

namespace {

template <class Json> void scaleToJson(Json& j, const XQWatermark::Scale& scale) {
    j = Json::object();
    j["policy"] = scale.policy;
    j["scale"] = scale.scale;
    j["maxScale"] = scale.maxScale;
    j["minScale"] = scale.minScale;
}

template <class Json> void scaleFromJson(const Json& j, XQWatermark::Scale& scale) {
    // Read into a fresh value and assigned last: `at` throws on a missing key, and the caller's
    // object then keeps its old contents.
    XQWatermark::Scale read;
    j.at("policy").get_to(read.policy);
    j.at("scale").get_to(read.scale);
    j.at("maxScale").get_to(read.maxScale);
    j.at("minScale").get_to(read.minScale);
    scale = read;
}

template <class Json> void watermarkToJson(Json& j, const XQWatermark& watermark) {
    // ordered_json keeps the keys in the order they are set here, while plain json sorts them by
    // name.
    j = Json::object();
    j["position"] = watermark.position;
    Json scale;
    scaleToJson(scale, watermark.scale);
    j["scale"] = std::move(scale);
    j["opacity"] = watermark.opacity;
}

template <class Json> void watermarkFromJson(const Json& j, XQWatermark& watermark) {
    XQWatermark read;
    j.at("position").get_to(read.position);
    scaleFromJson(j.at("scale"), read.scale);
    j.at("opacity").get_to(read.opacity);
    watermark = read;
}

} // namespace

// These plain overloads are what nlohmann finds by argument-dependent lookup; each forwards to the
// shared template.
void to_json(nlohmann::ordered_json& j, const XQWatermark::Scale& scale) {
    scaleToJson(j, scale);
}
void from_json(const nlohmann::ordered_json& j, XQWatermark::Scale& scale) {
    scaleFromJson(j, scale);
}
void to_json(nlohmann::ordered_json& j, const XQWatermark& watermark) {
    watermarkToJson(j, watermark);
}
void from_json(const nlohmann::ordered_json& j, XQWatermark& watermark) {
    watermarkFromJson(j, watermark);
}
void to_json(nlohmann::json& j, const XQWatermark::Scale& scale) {
    scaleToJson(j, scale);
}
void from_json(const nlohmann::json& j, XQWatermark::Scale& scale) {
    scaleFromJson(j, scale);
}
void to_json(nlohmann::json& j, const XQWatermark& watermark) {
    watermarkToJson(j, watermark);
}
void from_json(const nlohmann::json& j, XQWatermark& watermark) {
    watermarkFromJson(j, watermark);
}

} // namespace xq
