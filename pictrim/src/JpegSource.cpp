#include "ImageSource.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace pictrim {
namespace {

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The library would print its warnings (a truncated file, say) on standard error, which the
// tool keeps silent; a truncated file still decodes, its missing part grey, as other decoders do.
void onJpegMessage(j_common_ptr) {}

class JpegSource final : public ImageSource {
public:
    ~JpegSource() override {
        jpeg_destroy_decompress(&m_cinfo);
        if (m_file)
            std::fclose(m_file);
    }

    bool open(int fd) {
        m_cinfo.err = jpeg_std_error(&m_error.base);
        m_error.base.error_exit = onJpegError;
        m_error.base.output_message = onJpegMessage;
        jpeg_create_decompress(&m_cinfo);
        // Past this the library fails (it has no backing store) instead of allocating more.
        m_cinfo.mem->max_memory_to_use = long(kMemoryBudget);
        m_file = streamFrom(fd);
        if (!m_file)
            return false;
        if (setjmp(m_error.jump))
            return false;
        jpeg_stdio_src(&m_cinfo, m_file);
        jpeg_save_markers(&m_cinfo, JPEG_APP0 + 2, 0xFFFF);
        if (jpeg_read_header(&m_cinfo, TRUE) != JPEG_HEADER_OK)
            return false;
        if (!dimensionsAllowed(m_cinfo.image_width, m_cinfo.image_height))
            return false;
        // A progressive (or otherwise multi-scan) file is decoded from coefficients of the whole
        // picture held at once, two bytes per sample of every component, whatever the output size.
        if (jpeg_has_multiple_scans(&m_cinfo) && !withinBudget(coefficientBytes()))
            return false;

        switch (m_cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            m_cinfo.out_color_space = JCS_GRAYSCALE;
            m_info.channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            // PNG has no CMYK: the ink values become RGB below, and a CMYK profile is dropped.
            m_cinfo.out_color_space = JCS_CMYK;
            m_cmyk = true;
            m_info.channels = 3;
            break;
        default:
            m_cinfo.out_color_space = JCS_RGB;
            m_info.channels = 3;
            break;
        }
        m_info.width = m_cinfo.image_width;
        m_info.height = m_cinfo.image_height;
        m_info.bitDepth = 8;
        JOCTET* icc = nullptr;
        unsigned int iccLength = 0;
        if (jpeg_read_icc_profile(&m_cinfo, &icc, &iccLength) && icc) {
            m_info.iccProfile.assign(icc, icc + iccLength);
            std::free(icc);
        }
        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        return true;
    }

    void preferSize(std::uint32_t minWidth, std::uint32_t minHeight) override {
        if (m_started)
            return;
        // Scaled decoding is an exact box-like reduction inside the inverse DCT and skips most
        // of the decoder's work, so take the largest factor that leaves enough pixels for the
        // final filter to do the fine work.
        for (unsigned denom : {8u, 4u, 2u}) {
            const std::uint64_t w = (std::uint64_t(m_info.width) + denom - 1) / denom;
            const std::uint64_t h = (std::uint64_t(m_info.height) + denom - 1) / denom;
            if (w >= minWidth && h >= minHeight) {
                m_cinfo.scale_num = 1;
                m_cinfo.scale_denom = denom;
                break;
            }
        }
        if (setjmp(m_error.jump)) {
            m_cinfo.scale_denom = 1;
            return;
        }
        jpeg_calc_output_dimensions(&m_cinfo);
        m_decodedWidth = m_cinfo.output_width;
        m_decodedHeight = m_cinfo.output_height;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        if (setjmp(m_error.jump))
            return false;
        if (!m_started) {
            m_started = true;
            if (!jpeg_start_decompress(&m_cinfo))
                return false;
            // The caller sized its buffers by decodedWidth(): the decoder must agree.
            if (m_cinfo.output_width != m_decodedWidth || m_cinfo.output_height != m_decodedHeight)
                return false;
            if (m_cmyk)
                m_cmykRow.resize(std::size_t(m_decodedWidth) * 4);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (m_cinfo.output_scanline >= m_cinfo.output_height)
                return false;
            std::uint8_t* row = dst + i * stride;
            JSAMPROW target = m_cmyk ? m_cmykRow.data() : row;
            if (jpeg_read_scanlines(&m_cinfo, &target, 1) != 1)
                return false;
            if (m_cmyk)
                cmykToRgb(row);
        }
        return true;
    }

private:
    std::uint64_t coefficientBytes() const {
        std::uint64_t bytes = 0;
        for (int ci = 0; ci < m_cinfo.num_components; ++ci) {
            const jpeg_component_info& c = m_cinfo.comp_info[ci];
            auto roundUp = [](std::uint64_t n, std::uint64_t m) { return m ? (n + m - 1) / m * m : n; };
            bytes += roundUp(c.width_in_blocks, std::uint64_t(c.h_samp_factor)) *
                     roundUp(c.height_in_blocks, std::uint64_t(c.v_samp_factor)) * sizeof(JBLOCK);
        }
        return bytes;
    }

    void cmykToRgb(std::uint8_t* rgb) const {
        // Adobe's encoders store the inks inverted; everyone else stores them plain.
        const bool inverted = m_cinfo.saw_Adobe_marker;
        const std::uint8_t* s = m_cmykRow.data();
        for (std::uint32_t x = 0; x < m_decodedWidth; ++x, s += 4, rgb += 3) {
            const unsigned k = inverted ? s[3] : 255u - s[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? s[c] : 255u - s[c];
                rgb[c] = std::uint8_t((ink * k + 127) / 255);
            }
        }
    }

    jpeg_decompress_struct m_cinfo{};
    JpegError m_error{};
    std::FILE* m_file = nullptr;
    bool m_started = false;
    bool m_cmyk = false;
    std::vector<std::uint8_t> m_cmykRow;
};

} // namespace

std::unique_ptr<ImageSource> openJpeg(int fd) {
    auto source = std::make_unique<JpegSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
