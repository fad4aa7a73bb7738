/*
 * Decodes PNG through libpng into the grey or RGB layouts, with or without alpha, that ImageSource
 * promises. open() reads the header, sets up the conversions and records the resulting layout;
 * readRows() then decodes straight into the caller's buffer, or, for an interlaced file, decodes
 * the whole picture once and copies from it. libpng reports errors by jumping, so each entry point
 * sets its own return point before calling into it.
 */
#include "ImageSource.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>
#include <png.h>

namespace pictrim {
namespace {

// libpng would print both on standard error; the tool reports failures only as its own line.
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
    // libpng requires that its error handler not return; this jumps to the setjmp() most recently
    // set on the same png struct.
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

class PngSource final : public ImageSource {
public:
    ~PngSource() override {
        // Also runs after an open() that failed halfway, so each handle is tested, and the info
        // struct may be missing while the read struct exists.
        if (m_png)
            png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
        if (m_file)
            std::fclose(m_file);
    }

    bool open(int fd) {
        m_file = streamFrom(fd);
        if (!m_file)
            return false;
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onPngError, onPngWarning);
        if (!m_png)
            return false;
        m_pngInfo = png_create_info_struct(m_png);
        if (!m_pngInfo)
            return false;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_init_io(m_png, m_file);
        png_set_user_limits(m_png, kMaxSide, kMaxSide);
        png_read_info(m_png, m_pngInfo);

        png_uint_32 width = 0, height = 0;
        int depth = 0, colorType = 0, interlace = 0;
        png_get_IHDR(m_png, m_pngInfo, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
        if (!dimensionsAllowed(width, height))
            return false;

        // The conversions below must be requested before png_read_update_info(). Together they
        // leave 8 or 16 bits per sample: a palette becomes RGB, or RGBA when the file has a tRNS
        // chunk, and 2-bit grey becomes 8-bit grey.
        const bool hasTrns = png_get_valid(m_png, m_pngInfo, PNG_INFO_tRNS) != 0;
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(m_png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(m_png);
        if (hasTrns)
            png_set_tRNS_to_alpha(m_png);
        // PNG stores 16-bit samples high byte first, while ImageInfo promises the machine's order.
        if (depth == 16 && std::endian::native == std::endian::little)
            png_set_swap(m_png);
        if (interlace != PNG_INTERLACE_NONE)
            m_passes = png_set_interlace_handling(m_png);
        // From here on libpng reports the layout after conversion, which is what m_info has to
        // describe.
        png_read_update_info(m_png, m_pngInfo);

        m_info.width = width;
        m_info.height = height;
        m_info.channels = png_get_channels(m_png, m_pngInfo);
        m_info.bitDepth = png_get_bit_depth(m_png, m_pngInfo) == 16 ? 16 : 8;
        // Callers size rows by rowBytes() and libpng writes its own count, so a difference would
        // overrun the buffer. For 100 pixels of 16-bit RGBA both must say 800.
        if (m_info.channels < 1 || m_info.channels > 4 ||
            png_get_rowbytes(m_png, m_pngInfo) != m_info.rowBytes())
            return false;
        // An interlaced picture is held whole (its last pass brings rows to the top again).
        if (m_passes > 1 && !withinBudget(std::uint64_t(m_info.rowBytes()) * m_info.height))
            return false;

        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileLength = 0;
        // The profile belongs to libpng's info struct, hence the copy.
        if (png_get_iCCP(m_png, m_pngInfo, &name, &compression, &profile, &profileLength) && profile)
            m_info.iccProfile.assign(profile, profile + profileLength);

        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        return true;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        // The return point set in open() died with that call, so it has to be set afresh here
        // before any row is read.
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        if (m_passes > 1)
            return readInterlaced(dst, stride, count);
        for (std::uint32_t i = 0; i < count; ++i)
            png_read_row(m_png, dst + i * stride, nullptr);
        return true;
    }

private:
    // An interlaced file delivers its last rows only in its last pass, so it is read whole.
    bool readInterlaced(std::uint8_t* dst, std::size_t stride, std::uint32_t count) {
        const std::size_t rowBytes = m_info.rowBytes();
        // An empty buffer marks the first call, the one that decodes; later calls only copy.
        if (m_whole.empty()) {
            try {
                m_whole.assign(rowBytes * m_info.height, 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
            // Each pass runs over all rows of the same buffer, because libpng fills in only that
            // pass's pixels and relies on the earlier ones still being there.
            for (int pass = 0; pass < m_passes; ++pass)
                for (std::uint32_t y = 0; y < m_info.height; ++y)
                    png_read_row(m_png, m_whole.data() + y * rowBytes, nullptr);
        }
        if (count > m_info.height - m_nextRow)
            return false;
        for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow)
            std::copy_n(m_whole.data() + std::size_t(m_nextRow) * rowBytes, rowBytes, dst + i * stride);
        return true;
    }

    std::FILE* m_file = nullptr;
    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    int m_passes = 1;
    std::vector<std::uint8_t> m_whole;
    // Used for interlaced files only; otherwise libpng keeps track of the row.
    std::uint32_t m_nextRow = 0;
};

} // namespace

std::unique_ptr<ImageSource> openPng(int fd) {
    auto source = std::make_unique<PngSource>();
    // On failure the destructor releases whatever open() had acquired.
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
