/*
 * Decodes the first frame of a GIF into RGB or RGBA canvas rows through giflib. open() walks the
 * records up to the first image descriptor, keeping the transparent index it meets on the way, and
 * openFirstFrame() settles the canvas size, the channels and the memory to hold. readRows() then
 * goes down the canvas, taking index lines from frameLine() and colouring them in paint(). The
 * position in the giflib stream and m_row move forward together, so rows come once, from top to
 * bottom.
 */
#include "ImageSource.h"

#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <new>
#include <unistd.h>

namespace pictrim {
namespace {

class GifSource final : public ImageSource {
public:
    ~GifSource() override {
        if (m_gif)
            DGifCloseFile(m_gif, nullptr);
    }

    // Reads up to the first frame's descriptor: whether the picture needs alpha is known once
    // its transparency and its placement on the canvas are. Its pixels stream in readRows().
    bool open(int fd) {
        // giflib closes the descriptor it was given, so it gets a duplicate of its own.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return false;
        // The duplicate shares its file offset with the caller's descriptor, so reading has to be
        // set back to the start, wherever earlier use left it; this moves the caller's offset too.
        if (::lseek(copy, 0, SEEK_SET) != 0) {
            ::close(copy);
            return false;
        }
        int error = 0;
        m_gif = DGifOpenFileHandle(copy, &error);
        if (!m_gif)
            return false;
        int transparent = NO_TRANSPARENT_COLOR;
        GifRecordType record;
        do {
            if (DGifGetRecordType(m_gif, &record) == GIF_ERROR)
                return false;
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(m_gif, &code, &block) == GIF_ERROR)
                    return false;
                // The first byte of a giflib block is its length and the data follow it, hence
                // block + 1. A later control block that parses replaces the index of an earlier
                // one.
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                // The remaining sub-blocks must be read up to the null one, or the next record
                // type would be taken from the middle of the extension.
                while (block) {
                    if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR)
                        return false;
                }
            } else if (record == IMAGE_DESC_RECORD_TYPE) {
                // The stream now stands at the descriptor, which openFirstFrame() must read before
                // any line can follow.
                return openFirstFrame(transparent);
            }
        } while (record != TERMINATE_RECORD_TYPE);
        return false;
    }

    // Canvas rows top first: outside the frame transparent black, inside it the frame's pixels.
    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        // m_row never passes the height, so the subtraction can't wrap.
        if (count > m_info.height - m_row)
            return false;
        for (std::uint32_t i = 0; i < count; ++i, ++m_row) {
            std::uint8_t* out = dst + i * stride;
            // Cleared before the frame is looked at, because rows outside it, columns beside it
            // and transparent pixels all rely on these zeros.
            std::memset(out, 0, m_info.rowBytes());
            const std::uint64_t top = std::uint64_t(m_frame.Top);
            if (m_row < top || m_row >= top + std::uint64_t(m_frame.Height))
                continue;
            const GifPixelType* line = frameLine(int(m_row - top));
            if (!line)
                return false;
            paint(line, out);
        }
        return true;
    }

private:
    bool openFirstFrame(int transparent) {
        if (DGifGetImageDesc(m_gif) == GIF_ERROR)
            return false;
        m_frame = m_gif->Image;
        if (m_frame.Width <= 0 || m_frame.Height <= 0 || m_frame.Left < 0 || m_frame.Top < 0 ||
            !dimensionsAllowed(std::uint64_t(m_frame.Width), std::uint64_t(m_frame.Height)))
            return false;
        // A screen size of zero falls back to the frame's own size. The canvas gets its own check
        // below, as it may be larger than the frame.
        const std::uint64_t width =
            m_gif->SWidth > 0 ? std::uint64_t(m_gif->SWidth) : std::uint64_t(m_frame.Width);
        const std::uint64_t height =
            m_gif->SHeight > 0 ? std::uint64_t(m_gif->SHeight) : std::uint64_t(m_frame.Height);
        if (!dimensionsAllowed(width, height))
            return false;
        // The frame's own palette goes before the shared one; with neither, the indices have no
        // colours and the file is refused.
        m_map = m_frame.ColorMap ? m_frame.ColorMap : m_gif->SColorMap;
        if (!m_map)
            return false;
        m_transparent = transparent;

        // A 100x80 frame at the origin covers a 100x80 canvas, but moved to Left 1 it leaves a
        // column bare, and that takes an alpha channel to show. A frame larger than the canvas
        // counts as covering and is cut off.
        const bool covers = m_frame.Left == 0 && m_frame.Top == 0 && std::uint64_t(m_frame.Width) >= width &&
                            std::uint64_t(m_frame.Height) >= height;
        m_info.width = std::uint32_t(width);
        m_info.height = std::uint32_t(height);
        m_info.channels = (transparent != NO_TRANSPARENT_COLOR || !covers) ? 4 : 3;
        m_info.bitDepth = 8;
        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        // An interlaced frame brings its rows out of order, so its indices (a byte a pixel) are
        // held whole; any other frame passes a line at a time.
        const std::uint64_t held = m_frame.Interlace
                                       ? std::uint64_t(m_frame.Width) * std::uint64_t(m_frame.Height)
                                       : std::uint64_t(m_frame.Width);
        if (!withinBudget(held))
            return false;
        // Only the size is kept here; frameLine() allocates the buffer when the first line is
        // needed.
        m_held = std::size_t(held);
        return true;
    }

    // The frame's line y; lines are asked for in order.
    const GifPixelType* frameLine(int y) {
        const std::size_t width = std::size_t(m_frame.Width);
        // The held size is at least 1, so an empty buffer means it has not been allocated yet.
        // Running out of memory becomes a failed read instead of an exception.
        if (m_lines.empty()) {
            try {
                m_lines.resize(m_held);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        if (!m_frame.Interlace) {
            // The next line in the stream is the wanted one, so y is not used. The buffer is
            // overwritten by each call, and the caller must paint the line before asking for
            // another.
            if (DGifGetLine(m_gif, m_lines.data(), m_frame.Width) == GIF_ERROR)
                return nullptr;
            return m_lines.data();
        }
        if (!m_interlacedRead) {
            m_interlacedRead = true;
            // Four passes fill each row once. For a height of 10 they bring rows 0 and 8, then 4,
            // then 2 and 6, then 1, 3, 5, 7 and 9.
            static const int start[] = {0, 4, 2, 1};
            static const int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = start[pass]; row < m_frame.Height; row += step[pass])
                    if (DGifGetLine(m_gif, m_lines.data() + std::size_t(row) * width, m_frame.Width) ==
                        GIF_ERROR)
                        return nullptr;
        }
        return m_lines.data() + std::size_t(y) * width;
    }

    void paint(const GifPixelType* line, std::uint8_t* out) const {
        for (int x = 0; x < m_frame.Width; ++x) {
            const std::uint64_t canvasX = std::uint64_t(m_frame.Left) + std::uint64_t(x);
            // The part of a frame that reaches past the right edge of the canvas is dropped, which
            // keeps the writes inside the row.
            if (canvasX >= m_info.width)
                break;
            std::uint8_t* px = out + canvasX * std::uint64_t(m_info.channels);
            const int index = line[x];
            // Without a transparent colour m_transparent is negative and matches no index.
            if (index == m_transparent)
                continue; // stays transparent black
            // An index beyond the palette's end is drawn black instead of reading past the table.
            const GifColorType colour =
                index < m_map->ColorCount ? m_map->Colors[index] : GifColorType{0, 0, 0};
            px[0] = colour.Red;
            px[1] = colour.Green;
            px[2] = colour.Blue;
            if (m_info.channels == 4)
                px[3] = 255;
        }
    }

    GifFileType* m_gif = nullptr;
    GifImageDesc m_frame{};
    // Borrowed from m_gif, which frees it on closing.
    const ColorMapObject* m_map = nullptr;
    int m_transparent = NO_TRANSPARENT_COLOR;
    std::size_t m_held = 0; // frame indices held: one line, or the whole interlaced frame
    std::vector<GifPixelType> m_lines;
    bool m_interlacedRead = false;
    std::uint32_t m_row = 0;
};

} // namespace

std::unique_ptr<ImageSource> openGif(int fd) {
    auto source = std::make_unique<GifSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
