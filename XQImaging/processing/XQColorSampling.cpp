/*
 * Samples colours from images and compares them. An image is scaled to a small grid, drawn into an
 * XQContextImage and read out row by row, giving lists of XQColor or QColor. Two such lists are
 * compared pair by pair, so they only mean something together when both come from the same grid
 * size. The helper functions also read single or average colours, fill an image with one colour,
 * and turn colour lists into JSON text and back.
 */
#include "XQColorSampling.h"

#include "XQColorQt.h"
#include "XQContextImage.h"
#include "XQDraw.h"
#include "XQImage.h"
#include "XQImageBitmapPixels.h"
#include "XQImageHelper.h"
#include "XQText.h"

#include <cmath>

namespace xq {

namespace {

// The outside autorelease scope: runs the work at once on this thread.
struct XQARP {
    template <class F> static void perform(F&& f) { f(); }
};

// The image scaled to exactly `size` and drawn into a surface of that size; nothing without
// pixels or when scaling fails.
XQContextImage::Ptr gridSurface(XQImage& image, CGSize size) {
    const auto ci = image.ciImage();
    if (!ci)
        return nullptr;
    const auto scaled = ci->resized(size, false);
    if (!scaled)
        return nullptr;
    const auto wrapped = XQImage::fromCIImage(*scaled);
    if (!wrapped)
        return nullptr;
    // The size is given again so that the grid takes its dimensions from the request and not from
    // the scaled picture.
    return XQContextImage::make(wrapped, size);
}

// A QColor's red, green and blue as stored (16 bits), in double precision.
struct Rgb {
    double r, g, b;
};
Rgb components(const QColor& color) {
    // toRgb comes first because a QColor may be held in another model, such as HSV, whose
    // components are not red, green and blue.
    const QRgba64 c = color.toRgb().rgba64();
    return {c.red() / 65535.0, c.green() / 65535.0, c.blue() / 65535.0};
}

// Reads four bytes in the order R, G, B, A. Premultiplied bytes stay premultiplied, as nothing is
// divided by alpha here.
QColor fromBytes(const uint8_t* p) {
    return QColor::fromRgbF(float(p[0] / 255.0), float(p[1] / 255.0), float(p[2] / 255.0),
                            float(p[3] / 255.0));
}

} // namespace

void to_json(nlohmann::ordered_json& j, const XQColorList& l) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const XQColor& c : l.list) {
        nlohmann::ordered_json one;
        to_json(one, c);
        list.push_back(std::move(one));
    }
    j = nlohmann::ordered_json{{"list", std::move(list)}};
}

void from_json(const nlohmann::json& j, XQColorList& l) {
    const auto& list = j.at("list");
    // Needed because the JSON library also lets a loop run over an object's values or over a
    // single number, which would then be read as colours.
    if (!list.is_array())
        throw nlohmann::json::type_error::create(302, "XQColorList: list is not an array", &list);
    // Cleared only after the checks, so a missing or wrong "list" leaves the target as it was. A
    // bad colour further on throws with the earlier ones already added.
    l.list.clear();
    for (const auto& one : list) {
        XQColor c;
        from_json(one, c);
        l.list.push_back(c);
    }
}

double differencePerc(const std::vector<XQColor>& from, const std::vector<XQColor>& to) {
    // A mid grey of 0.5 against black has the distance 0.866, which gives 0.5 here.
    return double(distance(from, to)) / 1.732;
}

// ---- grids of XQImage

std::vector<XQColor> XQImage::colorList(CGSize reduceToSize) {
    std::vector<XQColor> result;
    XQARP::perform([&] {
        const auto surface = gridSurface(*this, reduceToSize);
        // This return leaves only the lambda, so the caller gets an empty list.
        if (!surface)
            return;
        // Row by row from the top: the colour of (x, y) ends up at index y × width + x, the order
        // that pairwise comparison depends on.
        for (int y = 0; y < surface->height(); ++y)
            for (int x = 0; x < surface->width(); ++x)
                result.push_back(surface->pixelXQColorNoAlpha(x, y));
    });
    return result;
}

std::vector<XQColor> XQImage::colorList(int side) {
    return colorList(CGSize(double(side)));
}

double XQImage::deltaColor(const Ptr& to, int colroGridSide) {
    const auto mine = colorList(colroGridSide);
    // A missing image counts as an empty list, and with no pairs the result is not a number.
    const auto theirs = to ? to->colorList(colroGridSide) : std::vector<XQColor>();
    return differencePerc(mine, theirs);
}

// ---- the helper's colour operations

XQImage::Ptr XQImageHelper::getFillColorImage(const QColor& color, CGSize size) {
    auto image = XQImage::withSize(size);
    // A single pixel holds the colour, and drawing it over the whole rectangle stretches it to the
    // requested size.
    QImage swatch(1, 1, QImage::Format_ARGB32_Premultiplied);
    swatch.fill(color);
    XQPlatformImage target = image->image();
    Draw::start(target);
    Draw::copybits(XQPlatformImage::fromPixels(swatch), std::nullopt, CGRect(0, 0, size.width, size.height),
                   std::nullopt, 1.0);
    Draw::end();
    // The picture is handed over only after Draw::end, when drawing into it has finished.
    image->setImage(std::move(target));
    return image;
}

QColor XQImageHelper::getAverageColorOfImage(const XQImage::Ptr& image) {
    // Quarter steps down to one pixel, then that pixel as drawn into a 1 × 1 surface.
    const auto reduced = reduceImageTo1x1Pixels(image);
    // Transparent black stands for "no colour" here, so callers cannot tell a failure from a fully
    // transparent picture.
    if (!reduced || !reduced->cgImage())
        return QColor(0, 0, 0, 0);
    const QImage pixel = pixels::renderRGBA(*reduced->cgImage(), 1, 1);
    if (pixel.isNull())
        return QColor(0, 0, 0, 0);
    return fromBytes(pixel.constScanLine(0));
}

QColor XQImageHelper::getColor(const XQImage& ofImage, int x, int y) {
    const auto& picture = ofImage.cgImage();
    // The bounds come from the image's size and not from its pixel count: a width of 10.7 allows x
    // from 0 to 9.
    const auto w = pixels::truncatedSide(ofImage.size().width),
               h = pixels::truncatedSide(ofImage.size().height);
    if (!picture || !w || !h || x < 0 || y < 0 || x >= *w || y >= *h)
        return QColor(0, 0, 0, 0);
    // The whole picture is rendered for each call, so reading many pixels is cheaper through
    // getColorList or one surface.
    const QImage rgba = pixels::renderRGBA(*picture, *w, *h);
    if (rgba.isNull())
        return QColor(0, 0, 0, 0);
    return fromBytes(rgba.constScanLine(y) + size_t(x) * 4);
}

std::vector<QColor> XQImageHelper::getColorList(XQImage& ofImage, CGSize reduceToSize) {
    std::vector<QColor> result;
    XQARP::perform([&] {
        // Same walk as XQImage::colorList, but alpha is kept and the colours stay premultiplied.
        const auto surface = gridSurface(ofImage, reduceToSize);
        if (!surface)
            return;
        for (int y = 0; y < surface->height(); ++y)
            for (int x = 0; x < surface->width(); ++x)
                result.push_back(surface->getPixelColor(x, y));
    });
    return result;
}

std::string XQImageHelper::encodeColorList(const std::vector<QColor>& list) {
    XQColorList colors;
    for (const QColor& c : list)
        colors.list.push_back(fromQColor(c));
    nlohmann::ordered_json j;
    to_json(j, colors);
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        // Empty text means that writing failed; an empty list still gives an object with an empty
        // "list".
        return {};
    }
}

std::optional<std::vector<QColor>> XQImageHelper::decodeColorList(const std::string& text) {
    // Text that does not parse, a missing list and a bad colour all end as no value, whereas a
    // valid empty list gives an empty vector.
    try {
        const auto j = xq::parseJson(text);
        XQColorList colors;
        from_json(j, colors);
        std::vector<QColor> result;
        for (const XQColor& c : colors.list)
            result.push_back(toQColor(c));
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

float XQImageHelper::getColorAverage(const QColor& color) {
    const Rgb c = components(color);
    // A plain mean without weights for brightness, alpha ignored: pure red gives about 0.333.
    return float((c.r + c.g + c.b) / 3.0);
}

float XQImageHelper::getTwoColorsDistance(const QColor& first, const QColor& second) {
    const Rgb a = components(first), b = components(second);
    const double dr = b.r - a.r, dg = b.g - a.g, db = b.b - a.b;
    // The rounding to float and the order red, blue, green match distance() for XQColor; another
    // order could change the last digit.
    const float sum = (float(dr * dr) + float(db * db)) + float(dg * dg);
    return std::sqrt(sum);
}

float XQImageHelper::getTwoColorListDistance(const std::vector<QColor>& first,
                                             const std::vector<QColor>& second) {
    // Surplus colours of the longer list are ignored: 3 against 5 compares three pairs and divides
    // by 3. With no pairs, 0 ÷ 0 gives not a number.
    const size_t n = std::min(first.size(), second.size());
    float sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += getTwoColorsDistance(first[i], second[i]);
    return sum / float(n);
}

} // namespace xq
