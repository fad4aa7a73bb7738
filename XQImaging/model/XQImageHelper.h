#pragma once

#include "XQGeometry.h"
#include "XQImage.h"

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace xq {

struct XQColorList;

// The imaging toolbox: static operations on sizes, rectangles and points, blank images, crops
// and rotations, readable texts, and the file savers. Rectangles are y-up (origin at the
// lower-left corner) in the image's pixels unless stated.
class XQImageHelper {
public:
    XQImageHelper() = delete;

    enum class FileType { jpeg, png, tif, heif };

    // Scale and sizes.
    static double bakingScaleFactor(); // the display backing scale k
    static CGPoint getActualPointWithoutRetina(CGPoint point);
    static CGSize getActualSizeWithoutRetina(CGSize size);
    static CGSize getSize(const QImage& cgImage);
    static CGSize getRepresentedSize(const XQImage& image);
    static CGRect getRect(const XQImage& image);
    static CGRect getActualRectWithRepresentation(const XQImage& image, CGRect rect);

    // Images.
    static XQImage::Ptr load(const std::filesystem::path& url);
    // Prints "createImage (withSize: (w, h))"; an image of size/k points, no pixels, size (0, 0).
    static XQImage::Ptr createImage(CGSize withSize);
    // The pixel rectangle R (lower-left origin) as a new image of R's pixel size; outside parts
    // transparent. Always an image.
    static XQImage::Ptr crop(const XQImage::Ptr& image, CGRect to);
    static XQImage::Ptr cropToPoint(const XQImage::Ptr& image, CGPoint toPoint, CGSize size);
    // Counter-clockwise for positive degrees, onto the bounding box; the same object when it has
    // no pixels or rendering fails.
    static XQImage::Ptr rotate(const XQImage::Ptr& image, double by);
    static std::optional<QImage> ciImageToCGImage(const XQCIImage& ciImage);

    // Redraw resizers and step-wise reductions (XQImageRedraw.cpp); each prints its progress lines.
    // Redrawn into a new w × h pixel picture (sides truncated) of point size `size` ÷ k; nothing,
    // after "resizeImage_v3 failed", when no such picture can be made.
    static XQImage::Ptr resizeImage_v3(const XQImage::Ptr& image, CGSize size);
    // Redrawn with bilinear interpolation into a new platform image of point size `size`.
    static XQImage::Ptr resizeImage_v4(const XQImage::Ptr& image, CGSize size);
    // Shrinks by at most a quarter a side per step until the target is reached. A target side
    // that is not positive, or a step that cannot be made, gives the last image reached.
    static XQImage::Ptr reduceImageToSize(const XQImage::Ptr& image, CGSize targetSize);
    // Quarter steps down to a single pixel; a step that cannot be made gives the last image.
    static XQImage::Ptr reduceImageTo1x1Pixels(const XQImage::Ptr& image);

    // Points and rectangles.
    static CGPoint getCenter(const CGRect& of);
    static CGPoint weightedPoint(CGPoint point, double factor);
    static CGPoint sumPoints(CGPoint a, CGPoint b);
    static CGPoint getCenterOfGravity(const std::vector<CGRect>& rects);
    static CGRect boundRect(const CGRect& boundRect, const CGRect& rect);
    static CGPoint boundPoint(CGPoint point, const CGRect& rect, CGSize insetSize);
    static CGRect getRect(CGPoint centeredAt, CGSize withSize);
    static CGSize getCroppingSize(const CGRect& rect, double ratio, double zoom);
    static CGRect getNormalizedTo1Rect(const CGRect& boundsRect, const CGRect& innerRect);
    static CGRect getDenormalizedRect(const CGRect& boundsRect, const CGRect& normalizedTo1Rect);

    // Ratios and texts.
    static double getRatio(int64_t of, int64_t by);
    static double getRatio(const CGRect& of);
    static double getRatio(const XQImage& of);
    // "640x480": each side truncated toward zero. "" for a file that cannot be read.
    static std::string getReadableImageSize(CGSize of);
    static std::string getReadableImageSize(const XQImage& of);
    static std::string getReadableImageSize(const std::filesystem::path& of);
    // "16:9": the truncated sides over their greatest common divisor; "" when a side is not
    // above zero or the file cannot be read.
    static std::string getReadableRatio(CGSize of);
    static std::string getReadableRatio(const XQImage& of);
    static std::string getReadableRatio(const std::filesystem::path& of);

    // Savers. Each creates the containing folder, encodes, then writes through a temporary file
    // renamed into place: a failure leaves any old file as it was and gives false.
    // JPEG of the image's bitmapRep; `dpi` stamped into a JFIF header.
    static bool saveToJpeg(const XQImage::Ptr& image, double quality, std::optional<int> dpi,
                           const std::filesystem::path& url);
    // JPEG near `desiredSize` bytes: a quality search (printing its lines), shrinking the picture
    // to 90 % a side while quality 0 is still too large.
    static bool saveToJpegDesiredSize(const XQImage::Ptr& image, int64_t desiredSize, std::optional<int> dpi,
                                      const std::filesystem::path& toUrl);
    // PNG and TIFF of the platform image, recording its point size as the resolution.
    static bool saveToPNG(const XQImage::Ptr& image, const std::filesystem::path& toUrl);
    static bool saveToTIFF(const XQImage::Ptr& image, const std::filesystem::path& toUrl);

    // Writes the resolution into bytes 13–17 of a JPEG whose header is JFIF APP0 (FF D8 FF E0,
    // "JFIF\0"); other bytes stay as they are. False when the header is not JFIF.
    static bool stampResolution(std::string& jpeg, int dpi);

    // Colours (XQColorSampling.h). Colour texts are the compact JSON {"list": [colour, …]}.
    using XQColorList = xq::XQColorList;
    // A blank image whose platform image is painted with the colour (no pixel image).
    static XQImage::Ptr getFillColorImage(const QColor& color, CGSize size);
    // The image reduced to one pixel, premultiplied; transparent black without pixels.
    static QColor getAverageColorOfImage(const XQImage::Ptr& image);
    // One pixel, counted from the top-left, premultiplied; transparent black outside.
    static QColor getColor(const XQImage& ofImage, int x, int y);
    // The colour grid with each cell's alpha.
    static std::vector<QColor> getColorList(XQImage& ofImage, CGSize reduceToSize);
    static std::string encodeColorList(const std::vector<QColor>& list);
    // Nothing for text that is not a colour list.
    static std::optional<std::vector<QColor>> decodeColorList(const std::string& text);
    static float getColorAverage(const QColor& color);
    static float getTwoColorsDistance(const QColor& first, const QColor& second);
    static float getTwoColorListDistance(const std::vector<QColor>& first, const std::vector<QColor>& second);
};

// The quality search shared by the JPEG and HEIF size savers: the quality in 0…1 whose encoding
// comes nearest 97.5 % of `desiredSize` bytes. Prints "size: …" per quality encoded, the
// search's own lines, and "quality: …".
double xqSearchQuality(const std::function<std::optional<std::string>(double)>& encode, int64_t desiredSize);

} // namespace xq
