#pragma once

#include "XQColor.h"
#include "XQGeometry.h"
#include "XQImageMetadata.h"
#include "XQPlatformImage.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

class XQLut;
struct XQConvolution;
struct XQImageKeyColor;
struct XQWatermark;

// The pixels seen as a Core Image image: a snapshot of the pixel image and the rectangle it
// covers (origin zero for pixels).
struct XQCIImage {
    QImage pixels;
    CGRect extent;

    // Stretched to exactly (w, h): each axis scaled on its own, then cropped to the target.
    // Nothing for a side that is not positive or not finite (fractions round up to whole pixels).
    std::optional<XQCIImage> resized(CGSize to, bool scaleToFill = false) const;
    // Rendered over its extent; nothing when there are no pixels.
    std::optional<QImage> getCGImage() const;
};

// A coded form that cannot be turned back into an image: the key and a description.
class XQDecodingError : public std::runtime_error {
public:
    XQDecodingError(std::string key, const std::string& description)
        : std::runtime_error(description), m_key(std::move(key)) {}
    const std::string& key() const { return m_key; }

private:
    std::string m_key;
};

// The one image type of the imaging library, always held by std::shared_ptr: operations that
// cannot do their work hand back the receiver itself (the same pointer).
//
// `size` is in pixels, `image()` (the platform image) has a size in points; they agree for
// images made from pixels, follow the recorded resolution for decoded files (72 dpi: one pixel a
// point) and differ by the display scale k for blank images. cgImage is the pixel image;
// ciImage() and bitmapRep() are snapshots made from it on first use and never renewed, so
// setColor() shows only in the JPEG encoders, which work from bitmapRep().
//
// An object is used by one thread at a time.
class XQImage : public std::enable_shared_from_this<XQImage> {
    struct Private {};

public:
    using Ptr = std::shared_ptr<XQImage>;

    enum class AuxiliaryVars {
        create,     // derive cgImage and measure size
        dontCreate, // keep only the platform image; size (0, 0), no pixels
    };

    // The constructors. Each starts alike: a new id, size (0, 0), no cgImage, empty metadata, no
    // caches. Failable ones give nullptr.
    static Ptr fromImage(XQPlatformImage image, AuxiliaryVars aux = AuxiliaryVars::create);
    // An image of the application's resources (":/name", else ":/name.png"), or nullptr.
    static Ptr named(std::string_view name);
    // A blank image: size as requested, an empty platform image of size ÷ k points, no pixels.
    static Ptr withSize(CGSize size);
    // A blank image whose point size is the requested size itself.
    static Ptr notBakedNormalizedSize(CGSize size);
    // A copy with the same id, size, pixels and metadata that shares the pixels but none of the
    // views made on first use, so that another thread may encode it while this one is used
    // elsewhere.
    Ptr detachedCopy() const;
    // Decoded from a file; nullptr when it does not exist or holds no image. `noTimeOut` has no
    // effect.
    static Ptr fromUrl(const std::filesystem::path& url, bool noTimeOut = false);
    // The file's bytes read whole, then decoded.
    static Ptr fastUrl(const std::filesystem::path& url);
    // From a pixel image: one pixel a point.
    static Ptr fromCGImage(const QImage& cgImage);
    // From a Core Image image, rendered over its extent; nullptr when that fails.
    static Ptr fromCIImage(const XQCIImage& ciImage);
    // Decoded from bytes; nullptr when they are no image or declare a picture over the pixel
    // limit.
    static Ptr fromData(std::string_view data, AuxiliaryVars aux = AuxiliaryVars::create);

    // The coded form {"id", "size": [w, h], "metadata", "imageData": Base64 PNG or null}.
    nlohmann::ordered_json toJson() const;
    // Throws nlohmann's errors for a missing key or a wrong kind, XQDecodingError for "imageData"
    // that is no image. The decoded size wins over the measured one.
    static Ptr fromJson(const nlohmann::ordered_json& json);

    explicit XQImage(Private) {}
    virtual ~XQImage() = default;

    // Fields (none kept in step with another).
    const std::string& id() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }
    const XQPlatformImage& image() const { return m_image; }
    void setImage(XQPlatformImage image) { m_image = std::move(image); }
    CGSize size() const { return m_size; }
    void setSize(CGSize size) { m_size = size; }
    const std::optional<QImage>& cgImage() const { return m_cgImage; }
    void setCGImage(std::optional<QImage> cgImage);
    const XQImageMetadata& metadata() const { return m_metadata; }
    void setMetadata(XQImageMetadata metadata) { m_metadata = std::move(metadata); }

    // Made from cgImage on first use and kept; nothing without cgImage.
    std::optional<XQCIImage> ciImage();
    std::optional<QImage> bitmapRep();
    // width ÷ height of size (not a number for (0, 0)).
    double aspectRatio() const { return m_size.width / m_size.height; }
    // Derives cgImage when absent and sets size to its pixels; false (nothing changed) without
    // pixels.
    bool setSize();
    // Sets one pixel of bitmapRep (origin at the top-left pixel); false without pixels or outside.
    bool setColor(int x, int y, const QColor& color);
    bool setColor(int x, int y, const XQColor& color);

    // Resizing: new images (new id, empty metadata) unless stated.
    Ptr resize(CGSize to);
    Ptr resizeWithMaxSide(double maxSide);
    Ptr resizeWithMinSideBoundedTo(double bound); // the receiver when no reduction is needed
    Ptr resizeToWidth(double width);              // the receiver when resizing fails
    Ptr resizeToHeight(double height);            // the receiver when resizing fails
    Ptr thumb(double maxSide);                    // small images are enlarged
    static CGSize thumbSize(CGSize size, double maxSide);
    // Fitted into, or filling, (w, h) without distortion, through a one-layer canvas, then drawn
    // at the point size (w, h).
    Ptr resizeWithFit(CGSize to);
    Ptr resizeWithFill(CGSize to);

    // Encoders.
    // PNG of the platform image's pixels recording `size` (default: the point size) as the
    // resolution.
    std::optional<std::string> pngData(std::optional<CGSize> size = std::nullopt) const;
    // JPEG of bitmapRep().
    std::optional<std::string> jpegData(double quality);
    std::optional<std::string> heifData(double quality, bool useAlpha);
    static std::optional<std::string> heifData(const QImage& from, double quality);

    // Savers: encode, write a temporary file beside the target, rename it into place; on any
    // failure the old file stays as it was and the result is false.
    bool saveToPNG(const std::filesystem::path& url) const;
    bool saveToJpeg(double quality, std::optional<int> dpi, const std::filesystem::path& url);
    bool saveToJpeg(const std::filesystem::path& toUrl, std::optional<int> dpi, int64_t maxSize);
    bool saveAsHEIF(const std::filesystem::path& to, double quality, bool useAlpha);
    // The largest HEIF not above `desiredSize` bytes: a quality search, shrinking the picture
    // to 90 % while even quality 0 is too large. Prints "size: …" and "quality: …" lines.
    bool saveAsHEIF(int64_t desiredSize, const std::filesystem::path& to, bool useAlpha);

    // Look-up tables and pixel filters: new images, or nullptr where each says so.
    // Recoloured through the table; nullptr without pixels or without a cube.
    Ptr apply(const XQLut& lut);
    // The table read from a file; nullptr when it cannot be read or is no table.
    Ptr apply(const std::filesystem::path& lutAtUrl);
    // A 3 × 3 convolution divided by 3, the pixels beyond the edges taken as its background;
    // the result is opaque. nullptr without pixels or with fewer than nine weights.
    Ptr convolve(const XQConvolution& convolution);
    Ptr convolve(const std::vector<int16_t>& kernel);
    // Luminance sharpening; prints "Failed to get CGImage" and gives nullptr without pixels.
    Ptr sharpen(float sharpness);
    // Every colour channel times 2^ev in linear light; the receiver itself when that fails.
    Ptr exposure(double ev);
    // Every pixel in the colour (its own alpha unused) at the pixel's alpha, so transparent
    // pixels stay transparent; the receiver itself for a size that is no whole pixel count.
    Ptr fill(const XQColor& with);

    // Transparency (XQImageMask.h). The key clears the alpha of pixels near a colour; a
    // pixel-image mask gives each pixel its luminance as alpha, an XQImage mask its alpha. Rows
    // are matched from the bottom; colour bytes stay. Masks return the receiver when a step fails.
    using KeyColor = XQImageKeyColor;
    Ptr key(const KeyColor& with);
    Ptr apply(const QImage& mask);
    Ptr apply(const Ptr& mask);

    // Colour grids (XQColorSampling.h): the image scaled to a few pixels, top row first, each
    // colour opaque with its premultiplied bytes; empty without pixels.
    std::vector<XQColor> colorList(CGSize reduceToSize);
    std::vector<XQColor> colorList(int side);
    // The mean grid distance ÷ 1.732.
    double deltaColor(const Ptr& to, int colroGridSide);

    // Subjects and holes (XQImageSubjects.h); nothing without pixels.
    Ptr fillHoles(const XQColor& with) const;
    std::optional<std::vector<Ptr>> xqFindSeparateSubjects(uint8_t alphaThreshold, int padding,
                                                           int minPixelCount, bool fillHoles,
                                                           double fillHolesPercentage) const;

    // Crops, tiles and joins (XQImageCrop.cpp). Crop and tile rectangles are pixel rectangles of
    // cgImage with the origin at the top-left pixel, y growing downward.
    enum class JoinOrientation {
        horizontal, // side by side, the first on the left
        vertical,   // one above the other, the first on top
    };
    enum class ScaleMode {
        max, // the smaller image is enlarged to match the larger
        min, // the larger image is reduced to match the smaller
    };
    // Rows from the top down, each row from left to right.
    using TileGrid = std::vector<std::vector<Ptr>>;

    // The rectangle rounded outward to whole pixels and clipped to the picture; nothing without
    // pixels or when no pixel is left. The pixels keep their format.
    std::optional<QImage> cropToCGImnage(const CGRect& rect) const;
    Ptr cropToTargetRect(const CGRect& rect) const;
    Ptr crop(const CGRect& to) const { return cropToTargetRect(to); }
    // Tiles of w × h stepping by w − 2b and h − 2b (neighbours overlap by 2b), the last ones
    // clipped. A tile not wider and not taller than twice the border, a negative border, or more
    // tiles than the picture has pixels give an empty grid. Without pixels: one empty row for
    // each row position.
    TileGrid split(CGSize to, int64_t tileBorder) const;
    // An absent side is the whole side.
    TileGrid split(std::optional<double> toWidth, std::optional<double> height, int64_t tileBorder) const;
    // `rows` tiles across (it divides the width), `columns` down; a count of 0 gives an empty grid.
    TileGrid split(std::optional<int64_t> rows, std::optional<int64_t> columns) const;
    // Per side: the tile size, or with `max` the largest tile size, the tiles as equal as whole
    // pixels allow.
    TileGrid boundedSplit(std::optional<double> toWidth, bool widthIsMax, std::optional<double> height,
                          bool heightIsMax) const;
    // The two images side by side or one above the other, one matched to the other's height
    // (horizontal) or width (vertical), flattened through a two-layer canvas. Always an image.
    static Ptr join(const Ptr& first, const Ptr& with, JoinOrientation orientation, ScaleMode scaleMode);

    // Turns (XQImageRotation.cpp).
    enum class RotationDirection {
        r90Clockwhise,    // the top edge becomes the left edge: (x, y) → (y, w − 1 − x)
        r90AntiClockWise, // the top edge becomes the right edge: (x, y) → (h − 1 − y, x)
        r180,             // (x, y) → (w − 1 − x, h − 1 − y)
        fixHorizon,       // the same pixels, copied
        none,             // the receiver itself
    };
    // Exact turns of the pixel grid in the pixels' own format; nothing without pixels.
    Ptr rotate(RotationDirection direction);
    // Counter-clockwise for positive degrees onto the bounding box; always an image.
    Ptr rotate(double degrees);
    // Straightening: turned about the centre (counter-clockwise for positive degrees) and enlarged
    // just enough to cover the whole picture again, at the same size; nothing without pixels.
    Ptr rotateAndZoom(double byDegrees);

    // This image with the watermark image drawn over it (XQImageWatermark.cpp): sized, placed and
    // blended as the settings say. Nothing when the watermark cannot be resized.
    Ptr watermark(const Ptr& with, const XQWatermark& settings);

private:
    static Ptr make();
    void makeCGImage();
    void deriveAndMeasure();
    enum class Conforming { fit, fill };
    Ptr resize(CGSize to, Conforming conforming);

    std::string m_id;
    XQPlatformImage m_image;
    CGSize m_size;
    std::optional<QImage> m_cgImage;
    XQImageMetadata m_metadata;
    std::optional<QImage> m_bitmapRep;
    std::optional<XQCIImage> m_ciImage;
};

// Writes bytes to a file through the one writer of whole files (writeWholeFile, XQFileWriter.h):
// a temporary file beside it, every byte checked and synced, renamed into place; on any failure
// (a full disk among them) false, and the old file as it was. A link or anything but a regular
// file in the file's place is refused.
bool writeFileAtomically(const std::filesystem::path& url, std::string_view bytes);

} // namespace xq
