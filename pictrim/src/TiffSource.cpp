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
               library.bind(TIFFReadRGBAImageOriented, "TIFFReadRGBAImageOriented");
    }
};

const TiffApi* tiffApi() {
    static TiffApi api;
    static const bool ok = api.load();
    return ok ? &api : nullptr;
}

class TiffSource final : public BufferedSource {
public:
    ~TiffSource() override {
        if (m_tiff)
            m_api->TIFFClose(m_tiff);
    }

    bool open(int fd) {
        m_api = tiffApi();
        if (!m_api)
            return false;
        // libtiff prints its complaints on standard error unless told otherwise.
        m_api->TIFFSetErrorHandler(nullptr);
        m_api->TIFFSetWarningHandler(nullptr);
        // libtiff closes the descriptor it was given, so it gets a duplicate of its own.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
            if (copy >= 0)
                ::close(copy);
            return false;
        }
        m_tiff = m_api->TIFFFdOpen(copy, "image", "r");
        if (!m_tiff) {
            ::close(copy);
            return false;
        }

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
        if (!m_api->TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            return false;
        if (!dimensionsAllowed(width, height))
            return false;

        std::uint16_t extraCount = 0;
        std::uint16_t* extraTypes = nullptr;
        m_api->TIFFGetFieldDefaulted(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
        m_associatedAlpha = extraCount > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;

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

        if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            m_api->TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        const int wanted = grey ? (samples >= 2 ? 2 : 1) : (samples >= 4 ? 4 : 3);
        m_direct = !m_api->TIFFIsTiled(m_tiff) && planar == PLANARCONFIG_CONTIG &&
                   sampleFormat == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16) &&
                   (grey || photometric == PHOTOMETRIC_RGB) && samples == wanted;
        if (m_direct) {
            m_info.channels = wanted;
            m_info.bitDepth = bits;
            m_minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
            return m_api->TIFFScanlineSize64(m_tiff) == std::uint64_t(m_info.rowBytes());
        }

        // Everything else (palettes, CMYK, tiles, planes, odd depths) goes through libtiff's
        // general RGBA reader, at 8 bits.
        char message[1024] = {};
        if (!m_api->TIFFRGBAImageOK(m_tiff, message))
            return false;
        m_info.channels = extraCount > 0 ? 4 : 3;
        m_info.bitDepth = 8;
        return true;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        if (!m_direct) {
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
            auto* r16 = reinterpret_cast<std::uint16_t*>(row);
            if (m_minIsWhite)
                for (std::size_t i = 0; i < samples; i += c)
                    r16[i] = std::uint16_t(65535 - r16[i]);
            if (m_associatedAlpha && m_info.hasAlpha())
                unpremultiply(r16, c, 65535u);
        }
    }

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
            std::uint8_t px[4] = {std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)),
                                  std::uint8_t(TIFFGetB(p)), std::uint8_t(TIFFGetA(p))};
            if (m_info.channels == 4 && m_associatedAlpha && px[3] != 0 && px[3] != 255)
                for (int k = 0; k < 3; ++k)
                    px[k] = std::uint8_t(std::min(255u, (px[k] * 255u + px[3] / 2u) / px[3]));
            std::memcpy(out, px, std::size_t(m_info.channels));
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
    std::uint32_t m_row = 0;
};

} // namespace

std::unique_ptr<ImageSource> openTiff(int fd) {
    auto source = std::make_unique<TiffSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
