/*
 * Decodes a TIFF picture into rows of grey or RGB samples, with or without alpha, through a
 * libtiff that is loaded at run time. Opening reads the tags and settles on one of three ways to
 * read: scanlines straight into the caller's rows, bands of RGBA samples, or one RGBA raster of
 * the whole picture. Reading rows then follows that choice and keeps its place between calls, so
 * rows come from top to bottom and a successful open must come first. Associated alpha is divided
 * out again on each of these ways, so the samples handed on are straight.
 */
#include "ImageSource.h"
#include "LazyLibrary.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <tiffio.h>
#include <unistd.h>

namespace pictrim {
namespace {

// The few libtiff entry points the decoder uses, bound when the first TIFF file comes.
struct TiffApi {
    // Each pointer takes its type from the declaration in tiffio.h, so a call through the table is
    // checked against the same signature as a direct call.
    decltype(&::TIFFSetErrorHandler) TIFFSetErrorHandler = nullptr;
    decltype(&::TIFFSetWarningHandler) TIFFSetWarningHandler = nullptr;
    decltype(&::TIFFFdOpen) TIFFFdOpen = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
    decltype(&::TIFFSetField) TIFFSetField = nullptr;
    decltype(&::TIFFIsTiled) TIFFIsTiled = nullptr;
    decltype(&::TIFFScanlineSize64) TIFFScanlineSize64 = nullptr;
    decltype(&::TIFFReadScanline) TIFFReadScanline = nullptr;
    decltype(&::TIFFRGBAImageOK) TIFFRGBAImageOK = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) TIFFReadRGBAImageOriented = nullptr;
    decltype(&::TIFFRGBAImageBegin) TIFFRGBAImageBegin = nullptr;
    decltype(&::TIFFRGBAImageGet) TIFFRGBAImageGet = nullptr;
    decltype(&::TIFFRGBAImageEnd) TIFFRGBAImageEnd = nullptr;
    decltype(&::TIFFTileSize64) TIFFTileSize64 = nullptr;
    decltype(&::TIFFStripSize64) TIFFStripSize64 = nullptr;
    // The library object is static because the bound pointers are used long after this returns.
    // The chain stops at the first failed bind, so true means the whole table is filled.
    bool load() {
        static const LazyLibrary library(PICTRIM_LIBTIFF_SONAME);
        return library.bind(TIFFSetErrorHandler, "TIFFSetErrorHandler") &&
               library.bind(TIFFSetWarningHandler, "TIFFSetWarningHandler") &&
               library.bind(TIFFFdOpen, "TIFFFdOpen") && library.bind(TIFFClose, "TIFFClose") &&
               library.bind(TIFFGetField, "TIFFGetField") &&
               library.bind(TIFFGetFieldDefaulted, "TIFFGetFieldDefaulted") &&
               library.bind(TIFFSetField, "TIFFSetField") && library.bind(TIFFIsTiled, "TIFFIsTiled") &&
               library.bind(TIFFScanlineSize64, "TIFFScanlineSize64") &&
               library.bind(TIFFReadScanline, "TIFFReadScanline") &&
               library.bind(TIFFRGBAImageOK, "TIFFRGBAImageOK") &&
               library.bind(TIFFReadRGBAImageOriented, "TIFFReadRGBAImageOriented") &&
               library.bind(TIFFRGBAImageBegin, "TIFFRGBAImageBegin") &&
               library.bind(TIFFRGBAImageGet, "TIFFRGBAImageGet") &&
               library.bind(TIFFRGBAImageEnd, "TIFFRGBAImageEnd") &&
               library.bind(TIFFTileSize64, "TIFFTileSize64") &&
               library.bind(TIFFStripSize64, "TIFFStripSize64");
    }
};

// Both statics are set up once, on the first call, and later calls share the result. A failed load
// is remembered too and not tried again.
const TiffApi* tiffApi() {
    static TiffApi api;
    static const bool ok = api.load();
    return ok ? &api : nullptr;
}

class TiffSource final : public BufferedSource {
public:
    // Also cleans up after an open() that failed halfway. The RGBA reader's state refers to the
    // open TIFF, so it has to end before the handle closes.
    ~TiffSource() override {
        if (m_bandsBegun)
            m_api->TIFFRGBAImageEnd(&m_image);
        if (m_tiff)
            m_api->TIFFClose(m_tiff);
    }

    // The caller keeps fd. After a false return the object is fit only for destruction, which
    // releases whatever had been opened by then.
    bool open(int fd) {
        m_api = tiffApi();
        if (!m_api)
            return false;
        // libtiff prints its complaints on standard error unless told otherwise.
        m_api->TIFFSetErrorHandler(nullptr);
        m_api->TIFFSetWarningHandler(nullptr);
        // libtiff closes the descriptor it was given, so it gets a duplicate of its own.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        // A duplicate shares its file offset with the original, so this rewinds both; whatever was
        // read earlier to recognise the format would otherwise shift the start. A descriptor that
        // cannot seek is refused here.
        if (copy < 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
            if (copy >= 0)
                ::close(copy);
            return false;
        }
        m_tiff = m_api->TIFFFdOpen(copy, "image", "r");
        // libtiff takes over the duplicate only along with a handle, so without one it is closed
        // here.
        if (!m_tiff) {
            ::close(copy);
            return false;
        }

        // TIFFGetField takes untyped variable arguments: the width of each variable must match its
        // tag, or libtiff would write past it. An absent tag leaves its variable alone, so a
        // missing width or height reaches the size check as 0.
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
        std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
        m_api->TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
        m_api->TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
        // The photometric tag has no default, and without it the samples cannot be interpreted, so
        // the file is refused.
        if (!m_api->TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            return false;
        if (!dimensionsAllowed(width, height))
            return false;

        // The list of types belongs to libtiff and is not freed here. The first extra sample alone
        // decides whether the colours count as premultiplied.
        std::uint16_t extraCount = 0;
        std::uint16_t* extraTypes = nullptr;
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
        m_associatedAlpha = extraCount > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;

        // The profile's bytes belong to libtiff and go when the handle closes, hence the copy.
        std::uint32_t iccLength = 0;
        void* icc = nullptr;
        if (m_api->TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(icc);
            m_info.iccProfile.assign(bytes, bytes + iccLength);
        }

        m_info.width = width;
        m_info.height = height;
        m_decodedWidth = width;
        m_decodedHeight = height;

        // Has the JPEG codec deliver RGB instead of YCbCr, which lets such pictures take the
        // direct way. It must come before the scanline size is asked for, since the setting
        // changes that size.
        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            m_api->TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        // Grey may have 1 or 2 samples and colour 3 or 4. Other counts fail the comparison below:
        // RGB with 5 samples wants 4, so it goes to the general reader.
        const int wanted = grey ? (samples >= 2 ? 2 : 1) : (samples >= 4 ? 4 : 3);
        m_direct = !m_api->TIFFIsTiled(m_tiff) && planar == PLANARCONFIG_CONTIG &&
                   sampleFormat == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16) &&
                   (grey || photometric == PHOTOMETRIC_RGB) && samples == wanted;
        if (m_direct) {
            m_info.channels = wanted;
            m_info.bitDepth = bits;
            m_minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
            // TIFFReadScanline writes a whole scanline into the caller's row, so the two sizes
            // must agree or it would run past the end. An RGB row of 100 pixels at 16 bits takes
            // 100 * 3 * 2 = 600 bytes. The channels and depth are set first because the row size
            // depends on them.
            return m_api->TIFFScanlineSize64(m_tiff) == std::uint64_t(m_info.rowBytes());
        }

        // Everything else (palettes, CMYK, tiles, planes, odd depths) goes through libtiff's
        // general RGBA reader, at 8 bits.
        char message[1024] = {};
        if (!m_api->TIFFRGBAImageOK(m_tiff, message))
            return false;
        // The general reader returns colour even for grey pictures, so this way never yields 1 or
        // 2 channels.
        m_info.channels = extraCount > 0 ? 4 : 3;
        m_info.bitDepth = 8;

        // A picture stored top row first is read in bands of whole tiles or strips, so only a
        // band of RGBA samples and the one tile or strip being decoded are held. Any other
        // orientation is turned round whole, so that raster and picture must fit together.
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
        const std::uint64_t pixels = std::uint64_t(width) * height;
        // Counts 4 bytes of raster and one byte per channel for each pixel: 1000 x 1000 with 3
        // channels comes to 7,000,000 bytes. m_banded stays false, which sends readRows() to
        // decodeRgba().
        if (orientation != ORIENTATION_TOPLEFT)
            return withinBudget(pixels * (4 + std::uint64_t(m_info.channels)));
        std::uint32_t bandRows = 0;
        std::uint64_t chunkBytes = 0;
        if (m_api->TIFFIsTiled(m_tiff)) {
            m_api->TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &bandRows);
            chunkBytes = m_api->TIFFTileSize64(m_tiff);
        } else {
            // A file without this tag is one single strip, for which libtiff reports a huge row
            // count; the minimum brings it down to the picture's height.
            std::uint32_t rowsPerStrip = height;
            m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            bandRows = std::min(rowsPerStrip, height);
            chunkBytes = m_api->TIFFStripSize64(m_tiff);
        }
        // Tiles are decoded once when a band is a row of them; strips come in bands of 16 to 256
        // rows (libtiff decodes a strip from its start up to the last row a band needs).
        m_bandRows = m_api->TIFFIsTiled(m_tiff) ? std::clamp<std::uint32_t>(bandRows, 1, height)
                                                : std::clamp<std::uint32_t>(bandRows, 16, 256);
        // Strips of 8 rows give bands of 16, and one strip of 1000 rows gives bands of 256; at a
        // width of 2000 the latter takes 2000 * 256 * 4 = 2,048,000 bytes.
        const std::uint64_t bandBytes = std::uint64_t(width) * m_bandRows * 4;
        // libtiff reports a size of 0 when it cannot work one out.
        if (chunkBytes == 0 || !withinBudget(chunkBytes + bandBytes))
            return false;
        m_banded = true;
        return true;
    }

    // Successive calls continue where the last one stopped. After a failure the rows in dst may be
    // partly written.
    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        if (!m_direct && m_banded)
            return readBands(dst, stride, count);
        if (!m_direct) {
            // The first call decodes the whole picture; the base class then serves the rows from
            // its pixel buffer.
            if (!m_decoded && !decodeRgba())
                return false;
            return BufferedSource::readRows(dst, stride, count);
        }
        for (std::uint32_t i = 0; i < count; ++i, ++m_row) {
            std::uint8_t* row = dst + i * stride;
            if (m_api->TIFFReadScanline(m_tiff, row, m_row, 0) < 0)
                return false;
            fixRow(row);
        }
        return true;
    }

private:
    // Works in place on one scanline. Inversion steps by whole pixels and so touches the grey
    // sample but not the alpha beside it.
    void fixRow(std::uint8_t* row) const {
        const std::size_t samples = std::size_t(m_info.width) * m_info.channels;
        const int c = m_info.channels;
        if (m_info.bitDepth == 8) {
            if (m_minIsWhite)
                for (std::size_t i = 0; i < samples; i += c)
                    row[i] = std::uint8_t(255 - row[i]);
            if (m_associatedAlpha && m_info.hasAlpha())
                unpremultiply(row, c, 255u);
        } else {
            // libtiff has already put 16-bit samples into the machine's byte order, so they can be
            // used as numbers directly.
            auto* r16 = reinterpret_cast<std::uint16_t*>(row);
            if (m_minIsWhite)
                for (std::size_t i = 0; i < samples; i += c)
                    r16[i] = std::uint16_t(65535 - r16[i]);
            if (m_associatedAlpha && m_info.hasAlpha())
                unpremultiply(r16, c, 65535u);
        }
    }

    // Divides each colour by alpha, the last sample, rounding to nearest. At 8 bits, 50 under
    // alpha 100 gives (50 * 255 + 50) / 100 = 128. A colour above its alpha, such as 120 under
    // 100, would give 306 and is capped at 255. Alpha 0 gives black instead of a division by zero.
    template <typename T> void unpremultiply(T* row, int c, unsigned maxValue) const {
        for (std::uint32_t x = 0; x < m_info.width; ++x, row += c) {
            const unsigned a = row[c - 1];
            for (int k = 0; k < c - 1; ++k)
                row[k] =
                    a == 0 ? T(0)
                           : T(std::min<unsigned long long>(
                                 maxValue, (static_cast<unsigned long long>(row[k]) * maxValue + a / 2) / a));
        }
    }

    // Rows through libtiff's general RGBA reader, a band at a time.
    bool readBands(std::uint8_t* dst, std::size_t stride, std::uint32_t count) {
        // m_row never passes the height, so the subtraction cannot wrap. A request for too many
        // rows is refused before any is written.
        if (count > m_info.height - m_row)
            return false;
        if (!m_bandsBegun) {
            char message[1024] = {};
            if (!m_api->TIFFRGBAImageBegin(&m_image, m_tiff, 0, message))
                return false;
            // Set before the allocation, so that the destructor ends the reader even if the memory
            // is not there.
            m_bandsBegun = true;
            // Must follow TIFFRGBAImageBegin, which fills in the structure and would overwrite it.
            // The reader's own default puts the bottom row first.
            m_image.req_orientation = ORIENTATION_TOPLEFT;
            try {
                m_band.resize(std::size_t(m_info.width) * m_bandRows);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i, ++m_row) {
            // The empty band at the start makes the first row load one. With 600 rows and bands of
            // 256, bands start at 0, 256 and 512, the last with 88 rows. Because rows are taken in
            // order, each start is a multiple of m_bandRows and so falls on a tile edge.
            if (m_row >= m_bandStart + m_bandHeight) {
                m_bandStart = m_row;
                m_bandHeight = std::min(m_bandRows, m_info.height - m_row);
                m_image.row_offset = int(m_bandStart);
                m_image.col_offset = 0;
                if (!m_api->TIFFRGBAImageGet(&m_image, m_band.data(), m_info.width, m_bandHeight))
                    return false;
            }
            const std::uint32_t* in = m_band.data() + std::size_t(m_row - m_bandStart) * m_info.width;
            std::uint8_t* out = dst + i * stride;
            for (std::uint32_t x = 0; x < m_info.width; ++x)
                storePixel(in[x], out + std::size_t(x) * m_info.channels);
        }
        return true;
    }

    // One RGBA sample of libtiff's reader in the output's layout, associated alpha undone.
    void storePixel(std::uint32_t p, std::uint8_t* out) const {
        std::uint8_t px[4] = {std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)),
                              std::uint8_t(TIFFGetA(p))};
        // Alpha 255 would change nothing and alpha 0 cannot be divided by, so both skip the step.
        // Otherwise 64 under alpha 128 becomes (64 * 255 + 64) / 128 = 128.
        if (m_info.channels == 4 && m_associatedAlpha && px[3] != 0 && px[3] != 255)
            for (int k = 0; k < 3; ++k)
                px[k] = std::uint8_t(std::min(255u, (px[k] * 255u + px[3] / 2u) / px[3]));
        // With 3 channels the copy stops before alpha.
        std::memcpy(out, px, std::size_t(m_info.channels));
    }

    // The raster and the finished pixels exist side by side until this returns, which is why
    // open() budgets for their sum.
    bool decodeRgba() {
        m_decoded = true;
        std::vector<std::uint32_t> raster;
        try {
            raster.resize(std::size_t(m_info.width) * m_info.height);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!m_api->TIFFReadRGBAImageOriented(m_tiff, m_info.width, m_info.height, raster.data(),
                                              ORIENTATION_TOPLEFT, 0))
            return false;
        if (!allocatePixels())
            return false;
        // The RGBA reader premultiplies associated alpha and leaves unassociated alpha straight.
        std::uint8_t* out = m_pixels.data();
        for (const std::uint32_t p : raster) {
            storePixel(p, out);
            out += m_info.channels;
        }
        return true;
    }

    const TiffApi* m_api = nullptr;
    TIFF* m_tiff = nullptr;
    bool m_direct = false;
    bool m_decoded = false;
    bool m_minIsWhite = false;
    bool m_associatedAlpha = false;
    // The next row to deliver on the direct and banded ways; decoding the whole picture does not
    // use it.
    std::uint32_t m_row = 0;
    // The banded RGBA reading.
    bool m_banded = false;
    bool m_bandsBegun = false;
    TIFFRGBAImage m_image{};
    std::vector<std::uint32_t> m_band;
    std::uint32_t m_bandRows = 0;
    // The band in memory covers rows m_bandStart up to, but not including, m_bandStart +
    // m_bandHeight.
    std::uint32_t m_bandStart = 0;
    std::uint32_t m_bandHeight = 0;
};

} // namespace

// Gives null for whatever open() refuses; the half-opened source is destroyed on the way out, and
// fd stays open for the caller.
std::unique_ptr<ImageSource> openTiff(int fd) {
    auto source = std::make_unique<TiffSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
