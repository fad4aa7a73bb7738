/*
 * Encodes a picture as PNG, JPEG or HEIF, saves the result and converts the picture to and from
 * JSON. The PNG and HEIF savers here build the complete bytes in memory before writeFileAtomically
 * runs, so a failed encoding never touches the target file; JPEG saving is handed to
 * XQImageHelper. PNG takes its pixels from m_image, JPEG from bitmapRep, and HEIF from m_cgImage
 * or ciImage. The JSON form carries the PNG as Base64, and reading it back goes through
 * codecs::decode, so the same size limits apply there as for other outside bytes.
 */
#include "XQBase64.h"
#include "XQImage.h"
#include "XQImageCodecs.h"
#include "XQImageHelper.h"

#include <cmath>

namespace xq {

namespace fs = std::filesystem;

// The size changes the recorded resolution and not the pixels: 2000 pixels across 1000 points are
// written as 144 dpi.
std::optional<std::string> XQImage::pngData(std::optional<CGSize> size) const {
    const auto pixels = m_image.cgImage();
    if (!pixels)
        return std::nullopt;
    const CGSize points = size.value_or(m_image.size());
    double dpiX = pixels->width() * 72.0 / points.width;
    double dpiY = pixels->height() * 72.0 / points.height;
    // A point side of zero makes the division infinite. Both axes then fall back together, so one
    // bad side can't leave a distorted picture.
    if (!std::isfinite(dpiX) || !(dpiX > 0) || !std::isfinite(dpiY) || !(dpiY > 0))
        dpiX = dpiY = 72;
    return codecs::encodePng(*pixels, dpiX, dpiY);
}

std::optional<std::string> XQImage::jpegData(double quality) {
    const auto bitmap = bitmapRep();
    if (!bitmap)
        return std::nullopt;
    return codecs::encodeJpeg(*bitmap, quality);
}

std::optional<std::string> XQImage::heifData(double quality, bool useAlpha) {
    // This path writes 8 bits and adds an alpha plane if some pixel isn't opaque, even though
    // useAlpha is false. The path below writes 10 bits without alpha, or 8 bits with it.
    if (!useAlpha && m_cgImage)
        return heifData(*m_cgImage, quality);
    const auto ci = ciImage();
    if (!ci)
        return std::nullopt;
    const auto pixels = ci->getCGImage();
    if (!pixels)
        return std::nullopt;
    return codecs::encodeHeif(*pixels, quality,
                              useAlpha ? codecs::HeifPixels::rgba8 : codecs::HeifPixels::rgb10);
}

std::optional<std::string> XQImage::heifData(const QImage& from, double quality) {
    return codecs::encodeHeif(from, quality, codecs::HeifPixels::asTheyAre);
}

bool XQImage::saveToPNG(const fs::path& url) const {
    std::error_code error;
    // The error-code form doesn't throw, and its result is left aside: if the folder can't be
    // made, the write that follows reports it.
    if (url.has_parent_path())
        fs::create_directories(url.parent_path(), error);
    const auto bytes = pngData(std::nullopt);
    return bytes && writeFileAtomically(url, *bytes);
}

bool XQImage::saveToJpeg(double quality, std::optional<int> dpi, const fs::path& url) {
    // shared_from_this needs this object to be owned by a shared_ptr already; on one that isn't,
    // it throws.
    return XQImageHelper::saveToJpeg(shared_from_this(), quality, dpi, url);
}

bool XQImage::saveToJpeg(const fs::path& toUrl, std::optional<int> dpi, int64_t maxSize) {
    return XQImageHelper::saveToJpegDesiredSize(shared_from_this(), maxSize, dpi, toUrl);
}

bool XQImage::saveAsHEIF(const fs::path& to, double quality, bool useAlpha) {
    const auto bytes = heifData(quality, useAlpha);
    return bytes && writeFileAtomically(to, *bytes);
}

bool XQImage::saveAsHEIF(int64_t desiredSize, const fs::path& to, bool useAlpha) {
    Ptr image = shared_from_this();
    // Each pass shrinks the picture to 90 % of its pixel size, as the JPEG search does (the point
    // size would grow a picture recorded below 72 dpi and shrink one above it far too much); a
    // side that reaches zero gives no image and ends the loop.
    while (image) {
        // The search for a size starts at the two ends. If the best quality is already under the
        // limit it is saved as it is, with no search.
        const auto best = image->heifData(1.0, useAlpha);
        if (best && int64_t(best->size()) < desiredSize) {
            const auto again = image->heifData(1.0, useAlpha);
            return again && writeFileAtomically(to, *again);
        }
        const auto smallest = image->heifData(0.0, useAlpha);
        // Even the lowest quality is too large, so no quality can help and the picture itself has
        // to shrink: 1000 × 800 goes to 900 × 720, then to 810 × 648.
        if (smallest && desiredSize < int64_t(smallest->size())) {
            image = image->resize(
                CGSize(std::trunc(0.9 * image->size().width), std::trunc(0.9 * image->size().height)));
            continue;
        }
        // Reached when the limit lies between the two ends, or when an encoding failed. In the
        // second case the final encoding fails as well and the result is false.
        const double quality =
            xqSearchQuality([&](double q) { return image->heifData(q, useAlpha); }, desiredSize);
        const auto bytes = image->heifData(quality, useAlpha);
        return bytes && writeFileAtomically(to, *bytes);
    }
    return false;
}

// ---- Coded form

nlohmann::ordered_json XQImage::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = m_id;
    j["size"] = nlohmann::ordered_json::array({m_size.width, m_size.height});
    nlohmann::ordered_json metadata;
    to_json(metadata, m_metadata);
    j["metadata"] = std::move(metadata);
    // Without pixels the key is still written, as null. fromJson asks for a string there, so it
    // throws on such an object.
    if (const auto png = pngData(std::nullopt))
        j["imageData"] = base64Encode(*png);
    else
        j["imageData"] = nullptr;
    return j;
}

// Throws instead of returning null. A missing key or a wrong type gives the JSON library's own
// exceptions, bad Base64 or an undecodable picture an XQDecodingError. The fields are read before
// the image is built, so a throw leaves nothing half made.
XQImage::Ptr XQImage::fromJson(const nlohmann::ordered_json& json) {
    const auto id = json.at("id").get<std::string>();
    const auto imageData = json.at("imageData").get<std::string>();
    const auto& sizeJson = json.at("size");
    if (!sizeJson.is_array() || sizeJson.size() != 2 || !sizeJson[0].is_number() || !sizeJson[1].is_number())
        throw nlohmann::ordered_json::type_error::create(302, "size must be a list of two numbers",
                                                         &sizeJson);
    const CGSize size(sizeJson[0].get<double>(), sizeJson[1].get<double>());
    const auto metadata = json.at("metadata").get<XQImageMetadata>();

    const auto bytes = base64Decode(imageData);
    if (!bytes)
        throw XQDecodingError("imageData", "Encountered Data is not valid Base64.");
    auto decoded = codecs::decode(*bytes);
    if (!decoded)
        throw XQDecodingError("imageData", "Impossibile creare NSImage dai dati");
    auto image =
        fromImage(XQPlatformImage(std::move(decoded->pixels), decoded->pointSize), AuxiliaryVars::create);
    // Set after fromImage so that the stored values win over those it gave the new object. The
    // size matters most: the PNG holds a rounded resolution, so the decoded point size can differ
    // slightly from the stored one.
    image->m_id = id;
    image->m_size = size;
    image->m_metadata = metadata;
    return image;
}

} // namespace xq
