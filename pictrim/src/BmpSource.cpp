#include "ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictrim {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Reads `size` bytes at `offset`; false unless all of them came.
bool readAt(int fd, std::uint8_t* to, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, to, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Uncompressed Windows bitmaps: 8-bit palettes and 24- or 32-bit colour, rows stored either
// bottom-up or top-down. The rarer kinds (run-length, 1/4/16-bit, embedded JPEG/PNG) are refused.
// The headers are read at once; the rows are read from the file as they are asked for, so the
// picture is never held whole.
class BmpSource final : public ImageSource {
public:
    ~BmpSource() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(int fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_size < 54)
            return false;
        const auto fileSize = std::uint64_t(status.st_size);
        // The fixed part of the longest header (V5) and the colour masks after a short one.
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(fileSize, 256));
        if (!readAt(fd, head.data(), head.size(), 0))
            return false;
        const std::uint8_t* f = head.data();
        const std::uint32_t dataOffset = u32(f + 10);
        const std::uint32_t headerSize = u32(f + 14);
        if (headerSize < 40 || std::uint64_t(14) + headerSize > fileSize)
            return false;
        const auto width = std::int32_t(u32(f + 18));
        const auto height = std::int32_t(u32(f + 22));
        const std::uint16_t bits = u16(f + 28);
        const std::uint32_t compression = u32(f + 30);
        std::uint32_t colours = u32(f + 46);
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return false;
        m_topDown = height < 0;
        const std::uint64_t w = std::uint64_t(width);
        const std::uint64_t h = m_topDown ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
        if (!dimensionsAllowed(w, h))
            return false;
        const bool bitfields = compression == 3 && bits == 32;
        if (!(compression == 0 || bitfields) || !(bits == 8 || bits == 24 || bits == 32))
            return false;
        if (bitfields) {
            // Only the usual byte-aligned layout. The three colour masks follow a 40-byte header
            // (or sit inside a longer one), the alpha mask sits in the V3/V4/V5 header; each is
            // read only when the file holds it.
            if (head.size() < 14 + 40 + 12)
                return false;
            const std::uint32_t alphaMask = headerSize >= 56 ? u32(f + 14 + 52) : 0;
            if (u32(f + 54) != 0x00FF0000u || u32(f + 58) != 0x0000FF00u || u32(f + 62) != 0x000000FFu)
                return false;
            m_alpha = alphaMask == 0xFF000000u;
        } else if (bits == 32 && headerSize >= 56) {
            m_alpha = u32(f + 14 + 52) == 0xFF000000u;
        }
        m_bits = bits;
        m_stride = ((w * bits + 31) / 32) * 4;
        if (dataOffset > fileSize || m_stride * h > fileSize - dataOffset)
            return false;
        m_data = dataOffset;
        if (bits == 8) {
            if (colours == 0 || colours > 256)
                colours = 256;
            const std::uint64_t paletteAt = 14 + std::uint64_t(headerSize);
            if (paletteAt + std::uint64_t(colours) * 4 > dataOffset)
                return false;
            m_palette.resize(std::size_t(colours) * 4);
            if (!readAt(fd, m_palette.data(), m_palette.size(), paletteAt))
                return false;
        }
        m_row8.resize(std::size_t(m_stride));
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        m_info.width = std::uint32_t(w);
        m_info.height = std::uint32_t(h);
        m_info.channels = m_alpha ? 4 : 3;
        m_info.bitDepth = 8;
        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        return true;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        if (count > m_info.height - m_row)
            return false;
        const int c = m_info.channels;
        for (std::uint32_t i = 0; i < count; ++i, ++m_row) {
            const std::uint64_t stored = m_topDown ? m_row : m_info.height - 1 - m_row;
            if (!readAt(m_fd, m_row8.data(), m_row8.size(), m_data + stored * m_stride))
                return false;
            const std::uint8_t* in = m_row8.data();
            std::uint8_t* out = dst + i * stride;
            for (std::uint32_t x = 0; x < m_info.width; ++x, out += c) {
                const std::uint8_t* bgr;
                if (m_bits == 8) {
                    const std::size_t index = std::size_t(in[x]) * 4;
                    static const std::uint8_t black[4] = {};
                    bgr = index + 4 <= m_palette.size() ? m_palette.data() + index : black;
                } else {
                    bgr = in + std::size_t(x) * (m_bits / 8);
                }
                out[0] = bgr[2];
                out[1] = bgr[1];
                out[2] = bgr[0];
                if (c == 4)
                    out[3] = bgr[3];
            }
        }
        return true;
    }

private:
    int m_fd = -1;
    std::vector<std::uint8_t> m_palette;
    std::vector<std::uint8_t> m_row8; // one stored row
    std::uint64_t m_data = 0;
    std::uint64_t m_stride = 0;
    std::uint32_t m_row = 0;
    int m_bits = 0;
    bool m_topDown = false;
    bool m_alpha = false;
};

} // namespace

std::unique_ptr<ImageSource> openBmp(int fd) {
    auto source = std::make_unique<BmpSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
