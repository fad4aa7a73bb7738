/*
 * Turns outside image bytes into pixels in one kept format, and pixels back into PNG, TIFF, JPEG
 * or HEIF bytes. Decoding first sorts the bytes: what libheif recognises goes through a libheif
 * context, the rest through a Qt reader whose format was picked from the bytes beforehand. On both
 * paths a size declared in the header is held against the pixel limit and the memory budget before
 * pixels are decoded, and the size that comes out is checked again. peakDecodeBytes takes the same
 * header steps without decoding and shares the per-pixel estimates. PNG, TIFF and JPEG share one
 * Qt writer, while HEIF fills a libheif image row by row.
 */
#include "XQImageCodecs.h"

#include "XQPlatformImage.h"
#include "XQRasterFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <vector>

namespace xq {

// The size is read before the move, because a moved-from image can't be relied on to still have
// it. One pixel becomes one point, which amounts to 72 dpi.
XQPlatformImage XQPlatformImage::fromPixels(QImage pixels) {
    const CGSize size(pixels.width(), pixels.height());
    return XQPlatformImage(std::move(pixels), size);
}

std::optional<QImage> XQPlatformImage::cgImage() const {
    if (m_pixels.isNull())
        return std::nullopt;
    return codecs::normalized(m_pixels);
}

// Rounds up to whole pixels, so 10.2 points at scale 2 give 20.4 and then 21. Zero is the answer
// for a product that is NaN, infinite, zero, negative or above kMaxSide, so a caller has to treat
// 0 as "no picture".
int pixelCount(double points, double scale) {
    const double pixels = points * scale;
    if (!std::isfinite(pixels) || !(pixels > 0))
        return 0;
    // A hair of tolerance so that 1000 / 3 × 3 stays 1000 pixels.
    const double rounded = std::ceil(pixels - 1e-6);
    // Compared while still a double: converting a value outside the range of int is undefined.
    if (rounded > double(codecs::kMaxSide))
        return 0;
    // The tolerance can bring a tiny positive size down to 0 (0.0000001 pixels, for one), and the
    // floor of 1 keeps that apart from the refusals above.
    return std::max(1, int(rounded));
}

namespace codecs {

bool withinPixelLimit(int64_t width, int64_t height) {
    // The sides are tested before the product, which keeps the product near 1.07 billion at most,
    // far inside 64 bits. 10,000 × 10,000 is exactly the limit and passes; 32,767 × 3,052 is
    // 100,004,884 and doesn't.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// The budget is divided instead of the pixels being multiplied, so a large peakBytesPerPixel can't
// overflow. At 4 bytes a pixel the full 100 million pixels fit, at 8 bytes 50 million. The
// division rounds down, which errs on the strict side.
bool withinDecodeBudget(int64_t width, int64_t height, int64_t peakBytesPerPixel) {
    return withinPixelLimit(width, height) && peakBytesPerPixel > 0 &&
           width * height <= kDecodeBudgetBytes / peakBytesPerPixel;
}

// A null image passes through as null, and one already in the kept format comes back sharing its
// pixels, so calling this twice costs no second conversion.
QImage normalized(const QImage& image) {
    if (image.isNull() || image.format() == kPixelFormat)
        return image;
    return image.convertToFormat(kPixelFormat);
}

namespace {

// Reads a big-endian number; the caller must have checked that four bytes are there. The casts
// come before the shifts because a byte of 0x80 or more, promoted to int, would overflow the sign
// bit when shifted by 24.
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const unsigned char* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

void ensureHeifInit() {
    // Threads that arrive together wait here until the one call of heif_init has finished. Both
    // users of libheif in this code, openHeif and encodeHeif, come through here before they
    // allocate anything.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// These deleters let unique_ptr give libheif's objects back on the many early returns below.
struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};

// The bytes a HEIF decode holds at its peak per pixel: libheif's planes (three samples a pixel at
// most, plus alpha, two bytes a sample above 8 bits) while it converts them to its RGBA copy, then
// that copy and ours.
int64_t heifPeakBytesPerPixel(const heif_image_handle* handle) {
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    // A depth that is unknown (zero or negative) counts as two bytes a sample, so the estimate
    // errs upwards.
    const int sample = bits > 0 && bits <= 8 ? 1 : 2;
    const int planes = 3 + (heif_image_handle_has_alpha_channel(handle) ? 1 : 0);
    // The first 4 is libheif's RGBA copy; beside it stands the larger of our own four bytes and
    // libheif's planes. An 8-bit picture without alpha gives 4 + max(4, 3) = 8, a 10-bit one with
    // alpha 4 + max(4, 8) = 12.
    return 4 + std::max<int64_t>(4, int64_t(planes) * sample);
}

// Members are destroyed in reverse order, so the handle is released before the context it came
// from. Keep ctx declared first.
struct HeifSource {
    std::unique_ptr<heif_context, HeifContextDeleter> ctx;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle;
};

std::optional<HeifSource> openHeif(std::string_view bytes) {
    ensureHeifInit();
    HeifSource source{std::unique_ptr<heif_context, HeifContextDeleter>(heif_context_alloc()), nullptr};
    if (!source.ctx)
        return std::nullopt;
    // Set before the read, so that the limit is in force while libheif parses the header.
    heif_context_set_maximum_image_size_limit(source.ctx.get(), int(kMaxSide));
    // The context keeps reading from the caller's buffer, so the bytes have to outlive the
    // HeifSource that is returned, including the later decode.
    if (heif_context_read_from_memory_without_copy(source.ctx.get(), bytes.data(), bytes.size(), nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(source.ctx.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    source.handle.reset(rawHandle);
    return source;
}

std::optional<Decoded> decodeHeif(std::string_view bytes) {
    auto source = openHeif(bytes);
    if (!source)
        return std::nullopt;
    const auto& handle = source->handle;
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    // Nothing but the header has been parsed at this point. At 12 bytes a pixel the budget stops
    // at 33,333,333 pixels, well before the plain pixel limit.
    if (!withinPixelLimit(w, h) || !withinDecodeBudget(w, h, heifPeakBytesPerPixel(handle.get())))
        return std::nullopt;
    heif_image* rawImage = nullptr;
    // Asking for interleaved RGBA gives one plane with four bytes a pixel whatever the file's own
    // layout, which is what the QImage below expects.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // From here on the decoded picture's own size counts, not the header's, so it has to pass the
    // limit as well.
    const int pw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ph = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || pw <= 0 || ph <= 0 || !withinPixelLimit(pw, ph))
        return std::nullopt;
    // libheif's plane is read where it lies: one copy, ours, in the kept format.
    const QImage rgba(plane, pw, ph, stride, QImage::Format_RGBA8888);
    // The conversion also makes the result independent: rgba merely borrows a plane that is freed
    // when image goes out of scope, so returning rgba itself would leave a dangling pointer.
    QImage pixels = rgba.convertToFormat(kPixelFormat);
    if (pixels.isNull())
        return std::nullopt;
    // No resolution is read from HEIF, so one pixel is one point.
    return Decoded{pixels, CGSize(pw, ph)};
}

// A Qt reader over outside bytes whose format the caller chose from the bytes: the reader never
// guesses one of its own (the SVG reader follows references out of the file).
struct RasterReader {
    // The order of these members matters: buffer points at data and reader at buffer, so they are
    // built in this order and destroyed in reverse. fromRawData copies nothing, so the bytes given
    // to the constructor must outlive the reader.
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
    RasterReader(std::string_view bytes, const char* format)
        : data(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))), buffer(&data) {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setFormat(format);
        // With both kinds of guessing off, bytes that don't suit the chosen format end in a failed
        // read instead of going to another plugin.
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
    }
};

// The bytes a decode through a Qt reader holds at its peak per pixel: the reader's picture in its
// own layout (unknown before reading: taken as 64 bits), a second copy in the kept format when
// that layout is not as wide, and libwebp's own picture beside Qt's.
int64_t qtPeakBytesPerPixel(QImageReader& reader, const char* format) {
    const QImage::Format layout = reader.imageFormat();
    // A layout under 8 bits a pixel would divide down to 0, so it counts as one byte.
    const int64_t own = layout == QImage::Format_Invalid
                            ? 8
                            : std::max<int64_t>(1, QImage::toPixelFormat(layout).bitsPerPixel() / 8);
    // A 32-bit layout is converted in place and needs no second copy. So 8-bit grey takes 1 + 4 =
    // 5 bytes, 32-bit colour 4, a 64-bit or unknown layout 8 + 4 = 12, and a 32-bit WebP 4 + 4 = 8
    // with the line below.
    int64_t peak = own + (own == 4 ? 0 : 4);
    if (std::strcmp(format, "webp") == 0)
        peak += 4;
    return peak;
}

// Looks at real pixels, not just at the format: a picture with an alpha channel whose pixels are
// all opaque gives false, after a full scan. The scan stops at the first pixel that isn't opaque.
bool hasTransparency(const QImage& image) {
    if (!image.hasAlphaChannel())
        return false;
    // The kept format guarantees 32-bit pixels, which the cast to QRgb below depends on.
    const QImage argb = normalized(image);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

bool isHeif(std::string_view bytes) {
    if (bytes.size() < 12)
        return false;
    // The start of the file is enough to tell its type, and capping the length at 64 keeps it
    // within int.
    const auto kind = heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          int(std::min<size_t>(bytes.size(), 64)));
    // HEIF that libheif knows but can't decode counts too, so such bytes go to decodeHeif and fail
    // there rather than reaching a Qt reader.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

// Writes through a Qt plugin into memory. A negative quality leaves the writer's default in place.
// The resolutions must be finite, since they are rounded to integers; the callers that compute
// them fall back to 72 when they aren't.
std::optional<std::string> writeWithQt(const QImage& pixels, const char* format, int quality, double dpiX,
                                       double dpiY) {
    if (pixels.isNull())
        return std::nullopt;
    QImage image = pixels;
    // Qt stores dots per metre: 72 / 0.0254 is 2834.6, kept as 2835. recordedDpi turns that into
    // 72.009 and rounds it back to 72, so whole dpi values survive the round trip.
    image.setDotsPerMeterX(int(std::lround(dpiX / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpiY / 0.0254)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

std::optional<std::pair<double, double>> recordedDpi(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(p, pngSignature, 8) == 0) {
        // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the
        // data and a 4-byte checksum, so 12 bytes plus the data; after an IHDR of 13 bytes the
        // next one starts at 8 + 25 = 33.
        size_t at = 8;
        while (at + 12 <= n) {
            const uint32_t length = be32(p + at);
            // Written as a subtraction so that a huge declared length can't wrap around; the loop
            // condition guarantees that n - at - 12 isn't negative.
            if (length > n - at - 12)
                break;
            const std::string_view type(bytes.data() + at + 4, 4);
            // PNG puts pHYs ahead of the pixel data, so there is nothing more to find from here
            // on.
            if (type == "IDAT" || type == "IEND")
                break;
            if (type == "pHYs" && length == 9) {
                const unsigned char* d = p + at + 8;
                if (d[8] != 1) // unit unknown: only an aspect ratio
                    return std::nullopt;
                // Dots per metre become dots per inch: 3780 gives 96.012 and so 96. A density too
                // low to round to 1, such as 19 per metre, counts as not recorded, which also
                // keeps decode from dividing by zero.
                const double x = std::round(be32(d) * 0.0254), y = std::round(be32(d + 4) * 0.0254);
                if (x > 0 && y > 0)
                    return std::make_pair(x, y);
                return std::nullopt;
            }
            at += 12 + length;
        }
        return std::nullopt;
    }
    // Matches when the JFIF segment directly follows the start marker; a JPEG that opens with
    // another segment, such as Exif, reports no resolution. The density fields end at byte 17,
    // hence the 18 bytes.
    if (n >= 18 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0 &&
        std::memcmp(p + 6, "JFIF\0", 5) == 0) {
        const int unit = p[13];
        double x = be16(p + 14), y = be16(p + 16);
        if (unit == 2) { // dots per centimetre
            // 118 dots per centimetre are 299.72 and so 300 per inch.
            x = std::round(x * 2.54);
            y = std::round(y * 2.54);
        } else if (unit != 1) {
            // With any other unit, including 0, the two numbers give no more than an aspect ratio.
            return std::nullopt;
        }
        if (x > 0 && y > 0)
            return std::make_pair(x, y);
    }
    return std::nullopt;
}

std::optional<Decoded> decode(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    if (isHeif(bytes))
        return decodeHeif(bytes);

    // Only the raster readers, chosen by the bytes: Qt would otherwise pick any reader it has by
    // guessing, the SVG one among them, which reads the files and pipes an image names.
    const char* format = rasterImageFormat(bytes);
    // A "heif" answer here means that isHeif did not accept the bytes, so they are refused rather
    // than offered to a Qt plugin for HEIF.
    if (!format || std::strcmp(format, "heif") == 0)
        return std::nullopt;
    RasterReader raster(bytes, format);
    QImageReader& reader = raster.reader;
    // Qt's own allocation limit backs ours up for formats whose header gives no size.
    reader.setAllocationLimit(int(kDecodeBudgetBytes / (1024 * 1024)) + 1);
    // An invalid size means the header doesn't tell; then the allocation limit above is what
    // holds. It comes to 382 MB, since 400,000,000 / 1,048,576 gives 381, and the extra one keeps
    // the rounding from cutting into the budget.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        !withinDecodeBudget(declared.width(), declared.height(), qtPeakBytesPerPixel(reader, format)))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull() || !withinPixelLimit(image.width(), image.height()))
        return std::nullopt;
    // In place when the layout has the kept format's width (most do): no second copy.
    image.convertTo(kPixelFormat);
    Decoded result{std::move(image), CGSize(0, 0)};
    // Read from result.pixels because image has just been moved from. This is the 72 dpi default,
    // and it stands for formats other than PNG and JPEG, whose resolution recordedDpi doesn't
    // read.
    result.pointSize = CGSize(result.pixels.width(), result.pixels.height());
    // 3000 pixels at 300 dpi become 720 points. Each axis uses its own density.
    if (const auto dpi = recordedDpi(bytes))
        result.pointSize =
            CGSize(result.pixels.width() * 72.0 / dpi->first, result.pixels.height() * 72.0 / dpi->second);
    return result;
}

// Gives an estimate and doesn't judge it: the result may exceed kDecodeBudgetBytes, and comparing
// the two is left to the caller.
std::optional<int64_t> peakDecodeBytes(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    if (isHeif(bytes)) {
        const auto source = openHeif(bytes);
        if (!source)
            return std::nullopt;
        const int w = heif_image_handle_get_width(source->handle.get());
        const int h = heif_image_handle_get_height(source->handle.get());
        if (w <= 0 || h <= 0)
            return std::nullopt;
        // Widened before multiplying, since the product of two int sides can overflow int.
        return int64_t(w) * int64_t(h) * heifPeakBytesPerPixel(source->handle.get());
    }
    const char* format = rasterImageFormat(bytes);
    if (!format)
        return std::nullopt;
    RasterReader raster(bytes, format);
    const QSize declared = raster.reader.size();
    if (!declared.isValid() || declared.isEmpty())
        return std::nullopt;
    // An 8-bit grey picture of 4000 × 3000 gives 12,000,000 × 5 = 60,000,000 bytes.
    return int64_t(declared.width()) * int64_t(declared.height()) *
           qtPeakBytesPerPixel(raster.reader, format);
}

std::optional<std::string> encodePng(const QImage& pixels, double dpiX, double dpiY) {
    return writeWithQt(pixels, "png", -1, dpiX, dpiY);
}

// The resolution goes into the file, but recordedDpi doesn't read TIFF, so decoding these bytes
// here gives one point per pixel again.
std::optional<std::string> encodeTiff(const QImage& pixels, double dpiX, double dpiY) {
    return writeWithQt(pixels, "tiff", -1, dpiX, dpiY);
}

std::optional<std::string> encodeJpeg(const QImage& pixels, double quality) {
    // clamp lets NaN through and lround has no defined result for it, so it is refused first.
    // Finite values outside the range are pulled in: 1.7 encodes as 100.
    if (!std::isfinite(quality))
        return std::nullopt;
    const int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    // JPEG has no alpha: transparent pixels become black, as a premultiplied bitmap gives them.
    return writeWithQt(pixels.convertToFormat(QImage::Format_RGB32), "jpeg", q, 72, 72);
}

std::optional<std::string> encodeHeif(const QImage& source, double quality, HeifPixels layout) {
    if (source.isNull() || !std::isfinite(quality))
        return std::nullopt;
    ensureHeifInit();
    const int w = source.width(), h = source.height();
    // As they are: an alpha plane only when some pixel is not opaque.
    const bool alpha =
        layout == HeifPixels::rgba8 || (layout == HeifPixels::asTheyAre && hasTransparency(source));

    // Chroma, depth and the copy loop further down have to agree: 3 bytes a pixel for RGB, 4 for
    // RGBA, 6 for the 10-bit layout, which has no alpha.
    heif_chroma chroma = heif_chroma_interleaved_RGB;
    int depth = 8;
    if (layout == HeifPixels::rgb10) {
        chroma = heif_chroma_interleaved_RRGGBB_LE;
        depth = 10;
    } else if (alpha) {
        chroma = heif_chroma_interleaved_RGBA;
    }

    heif_image* rawImage = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, chroma, &rawImage).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, depth).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    // libheif decides the stride, which may be wider than the pixels, so rows are addressed
    // through it and not through the width.
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;

    if (layout == HeifPixels::rgb10) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGBX64);
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(rgb.constScanLine(y));
            uint8_t* out = plane + size_t(y) * size_t(stride);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Keeps the top 10 of 16 bits: 65535 becomes 1023, and an 8-bit 128, widened
                    // to 32896, becomes 514. The fourth sample of each input pixel is skipped.
                    const uint16_t v = uint16_t(in[x * 4 + c] >> 6);
                    // Two bytes a sample, low byte first as the LE layout demands: 1023 is stored
                    // as FF 03. Blue of the second pixel lands at (1 × 3 + 2) × 2 = 10.
                    out[(x * 3 + c) * 2] = uint8_t(v & 0xFF);
                    out[(x * 3 + c) * 2 + 1] = uint8_t(v >> 8);
                }
        }
    } else {
        // Both target formats hold plain colour, so converting from the kept format also undoes
        // the premultiplied alpha.
        const QImage rgb = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        // Copies pixels without padding, because the two strides can differ: five RGB pixels are
        // 15 bytes, while a QImage row is padded to 16.
        const size_t rowBytes = size_t(w) * (alpha ? 4 : 3);
        for (int y = 0; y < h; ++y)
            std::memcpy(plane + size_t(y) * size_t(stride), rgb.constScanLine(y), rowBytes);
    }

    // sRGB: BT.709 primaries, the sRGB transfer curve, full range.
    if (heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc()) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image.get(), nclx);
        heif_nclx_color_profile_free(nclx);
    }

    std::unique_ptr<heif_context, HeifContextDeleter> ctx(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    // This fails when the installed libheif has no HEVC encoder, and the caller then gets nothing.
    if (!ctx || heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code !=
                    heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    heif_encoder_set_logging_level(encoder.get(), 0);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The result is held in a variable so that the options are freed before either return.
    const heif_error encoded =
        heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options, nullptr);
    heif_encoding_options_free(options);
    if (encoded.code != heif_error_Ok)
        return std::nullopt;

    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda can't capture; the string arrives
    // through userdata instead. Appending keeps the output whole even if it comes in several
    // pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(ctx.get(), &writer, &bytes).code != heif_error_Ok || bytes.empty())
        return std::nullopt;
    return bytes;
}

} // namespace codecs
} // namespace xq
