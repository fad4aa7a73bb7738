#include "XQCanvasLayer.h"

#include "XQDisplayScale.h"
#include "XQDraw.h"
#include "XQId.h"

#include <QString>
#include <QUrl>
#include <cmath>

namespace xq {

namespace {

using Json = nlohmann::ordered_json;

Json pointJson(CGPoint p) {
    return Json::array({p.x, p.y});
}

CGPoint pointFromJson(const Json& j, const char* key) {
    const auto& v = j.at(key);
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        throw Json::type_error::create(302, std::string(key) + " must be a list of two numbers", &v);
    return CGPoint(v[0].get<double>(), v[1].get<double>());
}

double numberFromJson(const Json& j, const char* key) {
    const auto& v = j.at(key);
    if (!v.is_number())
        throw Json::type_error::create(302, std::string(key) + " must be a number", &v);
    return v.get<double>();
}

// A pixel rectangle of an image in the points of its platform image.
CGRect pixelsToPoints(const XQImage& image, const CGRect& pixels) {
    const double px = image.size().width / image.image().width();
    const double py = image.size().height / image.image().height();
    if (!std::isfinite(px) || !(px > 0) || !std::isfinite(py) || !(py > 0))
        return pixels;
    return CGRect(pixels.minX() / px, pixels.minY() / py, pixels.width() / px, pixels.height() / py);
}

} // namespace

// ---- Source

std::string XQCanvasLayer::Source::fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::optional<std::filesystem::path> XQCanvasLayer::Source::localFile() const {
    if (!url)
        return std::nullopt;
    const QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile())
        return std::nullopt;
    return std::filesystem::path(parsed.toLocalFile().toStdString());
}

nlohmann::ordered_json XQCanvasLayer::Source::toJson() const {
    Json j = Json::object();
    j["identification"] = std::string(rawValue(identification));
    if (url)
        j["url"] = *url;
    if (shareAppId)
        j["shareAppId"] = *shareAppId;
    return j;
}

XQCanvasLayer::Source XQCanvasLayer::Source::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object())
        throw Json::type_error::create(302, "source must be an object", &j);
    const auto& idJson = j.at("identification");
    if (!idJson.is_string())
        throw Json::type_error::create(302, "identification must be a text", &idJson);
    const auto identification = fromRawValue<Identification>(idJson.get_ref<const std::string&>());
    if (!identification)
        throw Json::other_error::create(
            501, "cannot read the identification \"" + idJson.get<std::string>() + "\"", &idJson);
    Source source;
    source.identification = *identification;
    if (auto found = j.find("url"); found != j.end() && !found->is_null()) {
        if (!found->is_string() ||
            !QUrl(QString::fromStdString(found->get<std::string>()), QUrl::StrictMode).isValid() ||
            found->get_ref<const std::string&>().empty())
            throw Json::type_error::create(302, "url must be a URL text", &*found);
        source.url = found->get<std::string>();
    }
    if (auto found = j.find("shareAppId"); found != j.end() && !found->is_null()) {
        if (!found->is_string())
            throw Json::type_error::create(302, "shareAppId must be a text", &*found);
        source.shareAppId = found->get<std::string>();
    }
    return source;
}

// ---- Transform

nlohmann::ordered_json XQCanvasLayer::Transform::toJson() const {
    Json j = Json::object();
    j["anchor"] = pointJson(anchor);
    j["position"] = pointJson(position);
    j["scale"] = scale;
    j["opacity"] = opacity;
    return j;
}

XQCanvasLayer::Transform XQCanvasLayer::Transform::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object())
        throw Json::type_error::create(302, "transform must be an object", &j);
    return Transform(pointFromJson(j, "anchor"), pointFromJson(j, "position"), numberFromJson(j, "scale"),
                     numberFromJson(j, "opacity"));
}

// ---- Layer

std::string XQCanvasLayer::newLayerId() {
    return XQId::newId({.suffix = "xqcl"});
}

XQCanvasLayer::XQCanvasLayer(std::string id, LayerType type, Source source,
                             XQSpatialConforming spatialConforming, Transform transform)
    : id(std::move(id)), type(type), source(std::move(source)), spatialConforming(spatialConforming),
      transform(transform), image(this->source.image) {}

CGSize XQCanvasLayer::drawSize(const XQImage& in) const {
    const CGSize layerSize = image ? image->size() : CGSize();
    const CGSize canvas = in.size();
    double f = 1;
    if (spatialConforming != XQSpatialConforming::none) {
        const double rw = canvas.width / layerSize.width, rh = canvas.height / layerSize.height;
        if (spatialConforming == XQSpatialConforming::fit)
            f = rh < rw ? rh : rw;
        else
            f = rw <= rh ? rh : rw;
    }
    return CGSize(layerSize.width * f * transform.scale, layerSize.height * f * transform.scale);
}

CGRect XQCanvasLayer::drawRect(const XQImage& in) const {
    const CGSize d = drawSize(in);
    const CGPoint centre(transform.position.x * in.size().width, transform.position.y * in.size().height);
    const CGPoint origin(centre.x - d.width / 2, centre.y - d.height / 2);
    const double kOrigin = DisplayScale::k();
    const double kSize = DisplayScale::k();
    return CGRect(origin.x / kOrigin, origin.y / kOrigin, d.width / kSize, d.height / kSize);
}

XQImage::Ptr XQCanvasLayer::draw(const XQImage::Ptr& on) const {
    return xqDrawLayer(*this, on);
}

XQImage::Ptr xqDrawLayer(const XQCanvasLayer& layer, const XQImage::Ptr& canvasImage) {
    if (!layer.image || !canvasImage)
        return canvasImage;
    const double k = DisplayScale::k();
    const CGSize canvas = canvasImage->size();
    const CGSize layerSize = layer.image->size();
    XQPlatformImage target(CGSize(canvas.width / k, canvas.height / k));
    Draw::start(target); // a new, transparent picture
    // Rectangles go to Draw in points: the canvas copied whole onto the whole new picture, the
    // layer image whole into its rectangle, whatever the display scale and the images' resolution.
    Draw::copybits(canvasImage->image(), pixelsToPoints(*canvasImage, CGRect(canvas)), CGRect(target.size()),
                   std::nullopt, 1.0);
    Draw::copybits(
        layer.image->image(), pixelsToPoints(*layer.image, CGRect(layerSize)), layer.drawRect(*canvasImage),
        CGPoint(layer.transform.position.x * canvas.width, layer.transform.position.y * canvas.height),
        layer.transform.opacity);
    Draw::end();
    return XQImage::fromImage(std::move(target), XQImage::AuxiliaryVars::create);
}

nlohmann::ordered_json XQCanvasLayer::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["type"] = std::string(rawValue(type));
    j["source"] = source.toJson();
    j["spatialConforming"] = std::string(rawValue(spatialConforming));
    j["transform"] = transform.toJson();
    return j;
}

XQCanvasLayer XQCanvasLayer::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object())
        throw Json::type_error::create(302, "a layer must be an object", &j);
    std::string id;
    if (auto found = j.find("id"); found != j.end() && found->is_string())
        id = found->get<std::string>();
    else
        id = newLayerId();
    Source source;
    if (auto found = j.find("source"); found != j.end()) {
        try {
            source = Source::fromJson(*found);
        } catch (const nlohmann::json::exception&) {
            source = Source();
        }
    }
    XQSpatialConforming conforming = XQSpatialConforming::fill;
    if (auto found = j.find("spatialConforming"); found != j.end())
        conforming = pickerableFromJson<XQSpatialConforming>(*found).value_or(XQSpatialConforming::fill);
    Transform transform;
    if (auto found = j.find("transform"); found != j.end()) {
        try {
            transform = Transform::fromJson(*found);
        } catch (const nlohmann::json::exception&) {
            transform = Transform();
        }
    }
    // "type" is read and ignored: every layer is an image layer. A read layer has no image.
    XQCanvasLayer layer(std::move(id), LayerType::image, std::move(source), conforming, transform);
    layer.image = nullptr;
    return layer;
}

} // namespace xq
