/*
 * Changes which parts of an image show, either by keying out a colour or by taking new alpha
 * values from a mask. Both kinds of mask are first scaled to the image's size, then matched pixel
 * by pixel with its bitmap, a plain picture giving its luminance and an XQImage its alpha. When a
 * mask cannot be used, the image itself is returned unchanged. The key colour's JSON conversions
 * share one template pair for both of nlohmann's object types.
 */
#include "XQImageMask.h"

#include "XQImage.h"
#include "XQImageBitmapPixels.h"
#include "XQImageBitmapRGBA.h"

#include <cmath>

namespace xq {

namespace {

template <class Json> void keyToJson(Json& j, const XQImageKeyColor& k) {
    Json color;
    to_json(color, k.color);
    j = Json::object();
    j["color"] = color;
    j["tolerance"] = k.tolerance;
}
template <class Json> void keyFromJson(const Json& j, XQImageKeyColor& k) {
    XQColor color;
    from_json(j.at("color"), color);
    const auto& t = j.at("tolerance");
    if (!t.is_number())
        throw nlohmann::json::type_error::create(302, "XQImage.KeyColor: tolerance is not a number", &t);
    // Assigned last, so a missing or mistyped field throws and leaves k as it was.
    k = XQImageKeyColor(color, t.template get<double>());
}

// A picture redrawn at `size` points, one pixel a point; nothing for a size below one pixel.
std::optional<QImage> resizedPicture(const QImage& picture, CGSize size) {
    const auto w = pixels::truncatedSide(size.width), h = pixels::truncatedSide(size.height);
    if (!w || !h || *w <= 0 || *h <= 0)
        return std::nullopt;
    QImage scaled = pixels::renderRGBA(picture, *w, *h);
    if (scaled.isNull())
        return std::nullopt;
    return scaled;
}

// Each receiver pixel takes the alpha `alphaOf` gives for the mask pixel matched from the bottom
// row and the left column; a receiver pixel the mask does not reach keeps its alpha.
template <class F> void applyMask(XQImageBitmapRGBA& receiver, const XQImageBitmapRGBA& mask, F alphaOf) {
    // Only the overlap is visited. With a receiver 100 rows high and a mask of 80, receiver row 99
    // takes mask row 79 and the top 20 rows keep their alpha.
    const int rows = std::min(receiver.height(), mask.height());
    const int columns = std::min(receiver.width(), mask.width());
    for (int k = 0; k < rows; ++k)
        for (int x = 0; x < columns; ++x)
            receiver.setPixelAlpha(x, receiver.height() - 1 - k, alphaOf(mask, x, mask.height() - 1 - k),
                                   false);
}

} // namespace

void to_json(nlohmann::json& j, const XQImageKeyColor& k) {
    keyToJson(j, k);
}
void to_json(nlohmann::ordered_json& j, const XQImageKeyColor& k) {
    keyToJson(j, k);
}
void from_json(const nlohmann::json& j, XQImageKeyColor& k) {
    keyFromJson(j, k);
}
void from_json(const nlohmann::ordered_json& j, XQImageKeyColor& k) {
    keyFromJson(j, k);
}

XQImage::Ptr XQImage::key(const KeyColor& with) {
    XQImageBitmapRGBA bitmap(*this);
    bitmap.key(with.color.redB255(), uint8_t(with.color.green255()), with.color.blueB255(), with.tolerance);
    // Returned as it comes: unlike the mask methods, there is no falling back to the receiver.
    return bitmap.xqImage();
}

XQImage::Ptr XQImage::apply(const QImage& mask) {
    // The size is in points, so this image's bitmap may have other pixel dimensions; applyMask
    // copes by staying within the overlap.
    const auto scaled = resizedPicture(mask, m_image.size());
    if (!scaled)
        return shared_from_this();
    const XQImageBitmapRGBA maskBitmap(*scaled);
    XQImageBitmapRGBA bitmap(*this);
    // Luminance replaces the alpha rather than scaling it: bright mask areas become opaque, dark
    // ones transparent, whatever the receiver's alpha was there.
    applyMask(bitmap, maskBitmap,
              [](const XQImageBitmapRGBA& m, int x, int y) { return m.getPixelLuminance(x, y, false); });
    auto result = bitmap.xqImage();
    return result ? result : shared_from_this();
}

XQImage::Ptr XQImage::apply(const Ptr& mask) {
    if (!mask)
        return shared_from_this();
    const auto ci = mask->ciImage();
    if (!ci)
        return shared_from_this();
    const auto scaled = ci->resized(m_size, true);
    if (!scaled)
        return shared_from_this();
    const auto wrapped = fromCIImage(*scaled);
    // The mask's pixels are read from the CGImage, so its presence is checked before it is
    // dereferenced below.
    if (!wrapped || !wrapped->cgImage())
        return shared_from_this();
    const XQImageBitmapRGBA maskBitmap(*wrapped->cgImage());
    XQImageBitmapRGBA bitmap(*this);
    // Here the mask's own alpha is copied and its colours play no part, so an opaque black mask
    // hides nothing, while the QImage overload would make the same area transparent.
    applyMask(bitmap, maskBitmap,
              [](const XQImageBitmapRGBA& m, int x, int y) { return m.getPixelAlpha(x, y, false); });
    auto result = bitmap.xqImage();
    return result ? result : shared_from_this();
}

} // namespace xq
