/*
 * Gathers helpers for picture geometry, cropping, rotation, readable size texts and saving to
 * JPEG, PNG or TIFF. Much of the geometry converts between two sizes that an XQImage carries: its
 * own size() and the point size of its platform image, image().size(). Cropping draws into a new
 * platform image between Draw::start and Draw::end and wraps the result. Saving to a wanted JPEG
 * size combines shrinking with xqSearchQuality, which encodes at various qualities and remembers
 * the byte counts.
 */
#include "XQImageHelper.h"

#include "XQDicotomic.h"
#include "XQDisplayScale.h"
#include "XQDraw.h"
#include "XQImageCodecs.h"
#include "XQNumberText.h"
#include "XQPrecalc.h"
#include "XQText.h"

#include <QTransform>
#include <cmath>
#include <numeric>
#include <system_error>

namespace xq {

namespace fs = std::filesystem;

double XQImageHelper::bakingScaleFactor() {
    return DisplayScale::k();
}

// Divides by the display scale: at scale 2 the point (200, 100) becomes (100, 50).
CGPoint XQImageHelper::getActualPointWithoutRetina(CGPoint point) {
    const double s = bakingScaleFactor();
    return CGPoint(point.x / s, point.y / s);
}

CGSize XQImageHelper::getActualSizeWithoutRetina(CGSize size) {
    const double s = bakingScaleFactor();
    return CGSize(size.width / s, size.height / s);
}

CGSize XQImageHelper::getSize(const QImage& cgImage) {
    return CGSize(cgImage.width(), cgImage.height());
}

CGSize XQImageHelper::getRepresentedSize(const XQImage& image) {
    return image.image().size();
}

CGRect XQImageHelper::getRect(const XQImage& image) {
    return CGRect(image.size());
}

// Converts a rectangle from units of image.size() to points of the platform image. With a width of
// 2000 in the first and 1000 in the second, px is 2 and an x of 300 becomes 150. crop does the
// same sum inline.
CGRect XQImageHelper::getActualRectWithRepresentation(const XQImage& image, CGRect rect) {
    const double px = image.size().width / image.image().width();
    const double py = image.size().height / image.image().height();
    return CGRect(rect.minX() / px, rect.minY() / py, rect.width() / px, rect.height() / py);
}

XQImage::Ptr XQImageHelper::load(const fs::path& url) {
    return XQImage::fromUrl(url, false);
}

XQImage::Ptr XQImageHelper::createImage(CGSize withSize) {
    printLine("createImage (withSize: " + describe(withSize) + ")");
    // The size asked for is divided by the display scale first, so 400 × 300 at scale 2 makes a
    // platform image of 200 × 150 points.
    return XQImage::fromImage(XQPlatformImage(getActualSizeWithoutRetina(withSize)),
                              XQImage::AuxiliaryVars::dontCreate);
}

XQImage::Ptr XQImageHelper::crop(const XQImage::Ptr& image, CGRect to) {
    // Standardizing turns a rectangle with negative sides into one with positive sides, so the new
    // picture gets a usable size. The result is scaled down for the display as in createImage.
    const CGSize points = getActualSizeWithoutRetina(to.standardized().size);
    XQPlatformImage cropped(points);
    const double px = image->size().width / image->image().width();
    const double py = image->size().height / image->image().height();
    // Draw::start makes cropped the target of the copy, and Draw::end has to come before cropped
    // is moved away below.
    Draw::start(cropped);
    Draw::copybits(image->image(), CGRect(to.minX() / px, to.minY() / py, to.width() / px, to.height() / py),
                   CGRect(0, 0, points.width, points.height), std::nullopt, 1.0, Draw::Composite::copy);
    Draw::end();
    return XQImage::fromImage(std::move(cropped), XQImage::AuxiliaryVars::create);
}

// Centres a window on the point and then pushes it back inside the picture. In a picture 1000
// wide, a window of 400 around x = 950 would start at 750 and is moved to 600; around x = 100 it
// would start at -100 and is moved to 0.
XQImage::Ptr XQImageHelper::cropToPoint(const XQImage::Ptr& image, CGPoint toPoint, CGSize size) {
    const double W = image->size().width, H = image->size().height;
    double x = toPoint.x - size.width * 0.5;
    if (x <= 0)
        x = 0;
    if (W - size.width < x)
        x = W - size.width;
    double y = toPoint.y - size.height * 0.5;
    if (y <= 0)
        y = 0;
    if (H - size.height < y)
        y = H - size.height;
    return crop(image, CGRect(x, y, size.width, size.height));
}

// When it can't turn the picture it hands back the same image rather than null, so the caller
// can't tell from the result alone that nothing happened.
XQImage::Ptr XQImageHelper::rotate(const XQImage::Ptr& image, double by) {
    const auto ci = image->ciImage();
    if (!ci || ci->pixels.isNull() || !std::isfinite(by))
        return image;
    // Counter-clockwise in y-up space is clockwise-negative in the top-down rows of a QImage.
    QTransform turn;
    turn.rotate(-by);
    // The result is as large as the box around the turned picture: 400 × 300 turned by 90 degrees
    // becomes 300 × 400, and slanted angles give a box larger than the picture.
    QImage rotated = ci->pixels.transformed(turn, Qt::SmoothTransformation);
    if (rotated.isNull())
        return image;
    // The transformation may pick another pixel format, so the result is brought back to the kept
    // one.
    return XQImage::fromCGImage(codecs::normalized(rotated));
}

std::optional<QImage> XQImageHelper::ciImageToCGImage(const XQCIImage& ciImage) {
    return ciImage.getCGImage();
}

CGPoint XQImageHelper::getCenter(const CGRect& of) {
    return CGPoint(of.minX() + of.width() * 0.5, of.minY() + of.height() * 0.5);
}

CGPoint XQImageHelper::weightedPoint(CGPoint point, double factor) {
    return point * factor;
}

CGPoint XQImageHelper::sumPoints(CGPoint a, CGPoint b) {
    return CGPoint(a.x + b.x, a.y + b.y);
}

// Averages the centres weighted by area. A 10 × 10 square at the origin (centre 5, 5) and a 10 ×
// 30 one beside it (centre 15, 15) give (500 + 4500) / 400 = 12.5 on both axes. The total area
// must not be zero: an empty list gives NaN coordinates.
CGPoint XQImageHelper::getCenterOfGravity(const std::vector<CGRect>& rects) {
    double area = 0, sx = 0, sy = 0;
    for (const auto& r : rects) {
        const double a = r.width() * r.height();
        const CGPoint c = getCenter(r);
        area += a;
        sx += a * c.x;
        sy += a * c.y;
    }
    const double inverse = 1.0 / area;
    return CGPoint(sx * inverse, sy * inverse);
}

// Moves the rectangle into the bounds without resizing it: with bounds from 0 to 100, one 30 wide
// at x = 90 moves to 70. The far edge is applied last, so a rectangle wider than the bounds lines
// up with that edge and sticks out on the near side.
CGRect XQImageHelper::boundRect(const CGRect& bounds, const CGRect& rect) {
    double x = std::max(bounds.minX(), rect.minX());
    x = std::min(bounds.maxX() - rect.width(), x);
    double y = std::max(bounds.minY(), rect.minY());
    y = std::min(bounds.maxY() - rect.height(), y);
    return CGRect(x, y, rect.width(), rect.height());
}

// Keeps the point half of insetSize away from the edges, so that a rectangle of that size centred
// on it stays inside rect. Between 0 and 100 with an inset of 20, the point is held to 10…90 and
// 95 becomes 90.
CGPoint XQImageHelper::boundPoint(CGPoint point, const CGRect& rect, CGSize insetSize) {
    const double hx = insetSize.width * 0.5, hy = insetSize.height * 0.5;
    double x = std::max(point.x, rect.minX() + hx);
    x = std::min(rect.maxX() - hx, x);
    double y = std::max(point.y, rect.minY() + hy);
    y = std::min(rect.maxY() - hy, y);
    return CGPoint(x, y);
}

CGRect XQImageHelper::getRect(CGPoint centeredAt, CGSize withSize) {
    return CGRect(centeredAt.x - withSize.width * 0.5, centeredAt.y - withSize.height * 0.5, withSize.width,
                  withSize.height);
}

// Finds the largest size with the given ratio that fits in rect, then divides it by zoom, which
// must not be zero. For 1600 × 900 at zoom 2, ratio 1 is narrower than the rectangle's 1.78, so
// the height decides: 450 × 450. Ratio 2 is wider, so the width decides: 800 × 400.
CGSize XQImageHelper::getCroppingSize(const CGRect& rect, double ratio, double zoom) {
    const double r = rect.width() / rect.height();
    if (ratio <= r) {
        const double height = rect.height() / zoom;
        return CGSize(ratio * height, height);
    }
    const double width = rect.width() / zoom;
    return CGSize(width, width / ratio);
}

// Expresses i as fractions of b: inside (100, 100, 200, 400), the rectangle (150, 200, 50, 100)
// becomes 0.25 in all four values. b needs sides other than zero. getDenormalizedRect is the
// inverse.
CGRect XQImageHelper::getNormalizedTo1Rect(const CGRect& b, const CGRect& i) {
    return CGRect((i.origin.x - b.minX()) / b.width(), (i.origin.y - b.minY()) / b.height(),
                  i.width() / b.width(), i.height() / b.height());
}

CGRect XQImageHelper::getDenormalizedRect(const CGRect& b, const CGRect& n) {
    return CGRect(n.minX() * b.width() + b.minX(), n.minY() * b.height() + b.minY(), n.width() * b.width(),
                  n.height() * b.height());
}

double XQImageHelper::getRatio(int64_t of, int64_t by) {
    // Converted before dividing, since a whole-number division would turn 16 by 9 into 1.
    return double(of) / double(by);
}
double XQImageHelper::getRatio(const CGRect& of) {
    return of.size.width / of.size.height;
}
double XQImageHelper::getRatio(const XQImage& of) {
    return of.size().width / of.size().height;
}

std::string XQImageHelper::getReadableImageSize(CGSize of) {
    return intString(toInt(of.width)) + "x" + intString(toInt(of.height));
}
std::string XQImageHelper::getReadableImageSize(const XQImage& of) {
    return getReadableImageSize(of.size());
}
// The picture is loaded just to learn its size, and one that doesn't load gives an empty text.
std::string XQImageHelper::getReadableImageSize(const fs::path& of) {
    const auto image = XQImage::fromUrl(of);
    return image ? getReadableImageSize(*image) : std::string();
}

std::string XQImageHelper::getReadableRatio(CGSize of) {
    const int64_t a = toInt(of.width), b = toInt(of.height);
    // A side of zero or less has no ratio (the subtraction would never meet).
    if (a <= 0 || b <= 0)
        return {};
    // 1920 × 1080 has the common divisor 120 and reads 16:9. Sides without a common divisor stay
    // as they are, so 1000 × 667 reads 1000:667.
    const int64_t g = std::gcd(a, b);
    return intString(a / g) + ":" + intString(b / g);
}
std::string XQImageHelper::getReadableRatio(const XQImage& of) {
    return getReadableRatio(of.size());
}
std::string XQImageHelper::getReadableRatio(const fs::path& of) {
    const auto image = XQImage::fromUrl(of);
    return image ? getReadableRatio(*image) : std::string();
}

// ---- Savers

namespace {

void createContainingFolder(const fs::path& url) {
    std::error_code error;
    if (url.has_parent_path())
        fs::create_directories(url.parent_path(), error);
}

// The size search and the saver both encode through here, so the bytes that were measured match
// the bytes that are written at the same quality.
std::optional<std::string> jpegOf(const XQImage::Ptr& image, double quality) {
    const auto bitmap = image->bitmapRep();
    if (!bitmap)
        return std::nullopt;
    return codecs::encodeJpeg(*bitmap, quality);
}

// The platform image's pixels with the resolution its point size gives them.
std::optional<std::string> encodeRendered(const XQImage& image, bool tiff) {
    const auto pixels = image.image().cgImage();
    if (!pixels)
        return std::nullopt;
    // 3000 pixels across 720 points are recorded as 300 dpi. A zero point side makes the value
    // infinite, and then both axes use 72.
    double dpiX = pixels->width() * 72.0 / image.image().width();
    double dpiY = pixels->height() * 72.0 / image.image().height();
    if (!std::isfinite(dpiX) || !(dpiX > 0) || !std::isfinite(dpiY) || !(dpiY > 0))
        dpiX = dpiY = 72;
    return tiff ? codecs::encodeTiff(*pixels, dpiX, dpiY) : codecs::encodePng(*pixels, dpiX, dpiY);
}

} // namespace

// Overwrites the density fields of a JFIF header in place, so the length stays the same and a size
// found by the search still holds. Bytes without that header directly after the start marker are
// left untouched and give false.
bool XQImageHelper::stampResolution(std::string& jpeg, int dpi) {
    static const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (jpeg.size() < 18 || std::memcmp(jpeg.data(), header, 4) != 0 ||
        std::memcmp(jpeg.data() + 6, "JFIF\0", 5) != 0)
        return false;
    // Each density field has two bytes, so the low 16 bits are kept: 300 is 0x012C and is written
    // as 01 2C, high byte first.
    const auto d = uint16_t(uint32_t(dpi) & 0xFFFF);
    // Unit 1 means dots per inch, which recordedDpi reads back without converting.
    jpeg[13] = 1;
    jpeg[14] = char(d >> 8);
    jpeg[15] = char(d & 0xFF);
    jpeg[16] = char(d >> 8);
    jpeg[17] = char(d & 0xFF);
    return true;
}

bool XQImageHelper::saveToJpeg(const XQImage::Ptr& image, double quality, std::optional<int> dpi,
                               const fs::path& url) {
    if (!image)
        return false;
    createContainingFolder(url);
    auto bytes = jpegOf(image, quality);
    if (!bytes)
        return false;
    // The result isn't needed: a JPEG that can't be stamped is still saved. Without a dpi the 72
    // written by encodeJpeg stays.
    if (dpi)
        stampResolution(*bytes, *dpi);
    return writeFileAtomically(url, *bytes);
}

double xqSearchQuality(const std::function<std::optional<std::string>(double)>& encode, int64_t desiredSize) {
    // Remembers the byte count for each quality, so a quality that is asked for again isn't
    // encoded again. It is shared because calculation is copied, and the copies must use one
    // memory.
    auto memo = std::make_shared<XQPrecalc>(256, "");
    auto calculation = [memo, encode](double q) {
        const nlohmann::json value = memo->getValueOrCalc(shortestDouble(q), false, [&] {
            const auto bytes = encode(q);
            // A failed encoding counts as 0 bytes, which the search sees as a very small file.
            const double count = bytes ? double(bytes->size()) : 0.0;
            printLine("size: " + shortestDouble(count));
            return nlohmann::json(count);
        });
        return value.is_number() ? value.get<double>() : 0.0;
    };
    // Searches qualities from 0 to 1 for 97.5 % of the wanted size, which leaves a little room
    // below it: for 1,000,000 bytes the target is 975,000.
    XQDicotomic<double, double> search{0.0,  1.0,         double(desiredSize) * 0.975,         0.001,
                                       0.01, calculation, std::make_shared<XQPrecalc>(256, "")};
    const double quality = search.search();
    printLine("quality: " + shortestDouble(quality));
    return quality;
}

bool XQImageHelper::saveToJpegDesiredSize(const XQImage::Ptr& start, int64_t desiredSize,
                                          std::optional<int> dpi, const fs::path& toUrl) {
    // A null start skips the loop and gives false, so it needs no check of its own.
    XQImage::Ptr image = start;
    // Each pass shrinks the picture; a side that reaches zero gives no image and ends the loop.
    while (image) {
        const auto best = jpegOf(image, 1.0);
        // A file exactly as large as the limit isn't accepted here; that case goes on to the
        // search.
        if (best && int64_t(best->size()) < desiredSize)
            return saveToJpeg(image, 1.0, dpi, toUrl);
        const auto smallest = jpegOf(image, 0.0);
        if (smallest && desiredSize < int64_t(smallest->size())) {
            // The fractions are cut off, so 1001 becomes 900 and a side of 1 becomes 0. Because
            // sides shrink on each pass, the loop can't go on for ever.
            image = image->resize(
                CGSize(std::trunc(image->size().width * 0.9), std::trunc(image->size().height * 0.9)));
            continue;
        }
        const double quality = xqSearchQuality([&](double q) { return jpegOf(image, q); }, desiredSize);
        // The search returns a quality and no bytes, so saveToJpeg encodes once more and then
        // stamps the resolution.
        return saveToJpeg(image, quality, dpi, toUrl);
    }
    return false;
}

bool XQImageHelper::saveToPNG(const XQImage::Ptr& image, const fs::path& toUrl) {
    if (!image)
        return false;
    createContainingFolder(toUrl);
    // Takes the pixels of the platform image, as saveToTIFF does, whereas the JPEG savers go
    // through bitmapRep.
    const auto bytes = encodeRendered(*image, false);
    return bytes && writeFileAtomically(toUrl, *bytes);
}

bool XQImageHelper::saveToTIFF(const XQImage::Ptr& image, const fs::path& toUrl) {
    if (!image)
        return false;
    createContainingFolder(toUrl);
    const auto bytes = encodeRendered(*image, true);
    return bytes && writeFileAtomically(toUrl, *bytes);
}

} // namespace xq
