#include "ImageSource.h"

#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

namespace pictrim {
namespace {

class GifSource final : public BufferedSource {
public:
    ~GifSource() override {
        if (m_gif)
            DGifCloseFile(m_gif, nullptr);
    }

    // The first frame is read here already: whether the picture needs alpha is known only once
    // its transparency and its placement on the canvas are.
    bool open(int fd) {
        // giflib closes the descriptor it was given, so it gets a duplicate of its own.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return false;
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
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                while (block) {
                    if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR)
                        return false;
                }
            } else if (record == IMAGE_DESC_RECORD_TYPE) {
                return readFirstFrame(transparent);
            }
        } while (record != TERMINATE_RECORD_TYPE);
        return false;
    }

private:
    bool readFirstFrame(int transparent) {
        if (DGifGetImageDesc(m_gif) == GIF_ERROR)
            return false;
        const GifImageDesc& frame = m_gif->Image;
        if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
            !dimensionsAllowed(std::uint64_t(frame.Width), std::uint64_t(frame.Height)))
            return false;
        std::uint64_t width = m_gif->SWidth > 0 ? std::uint64_t(m_gif->SWidth) : std::uint64_t(frame.Width);
        std::uint64_t height =
            m_gif->SHeight > 0 ? std::uint64_t(m_gif->SHeight) : std::uint64_t(frame.Height);
        if (!dimensionsAllowed(width, height))
            return false;
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : m_gif->SColorMap;
        if (!map)
            return false;

        const bool covers = frame.Left == 0 && frame.Top == 0 && std::uint64_t(frame.Width) >= width &&
                            std::uint64_t(frame.Height) >= height;
        m_info.width = std::uint32_t(width);
        m_info.height = std::uint32_t(height);
        m_info.channels = (transparent != NO_TRANSPARENT_COLOR || !covers) ? 4 : 3;
        m_info.bitDepth = 8;
        if (!allocatePixels())
            return false;

        std::vector<GifPixelType> line(std::size_t(frame.Width));
        auto readLine = [&](int y) {
            if (DGifGetLine(m_gif, line.data(), frame.Width) == GIF_ERROR)
                return false;
            const std::uint64_t canvasY = std::uint64_t(frame.Top) + std::uint64_t(y);
            if (canvasY >= height)
                return true;
            std::uint8_t* out = m_pixels.data() + canvasY * m_info.rowBytes();
            for (int x = 0; x < frame.Width; ++x) {
                const std::uint64_t canvasX = std::uint64_t(frame.Left) + std::uint64_t(x);
                if (canvasX >= width)
                    break;
                std::uint8_t* px = out + canvasX * std::uint64_t(m_info.channels);
                const int index = line[std::size_t(x)];
                if (index == transparent)
                    continue; // stays transparent black
                const GifColorType colour =
                    index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                px[0] = colour.Red;
                px[1] = colour.Green;
                px[2] = colour.Blue;
                if (m_info.channels == 4)
                    px[3] = 255;
            }
            return true;
        };
        if (frame.Interlace) {
            static const int start[] = {0, 4, 2, 1};
            static const int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < frame.Height; y += step[pass])
                    if (!readLine(y))
                        return false;
        } else {
            for (int y = 0; y < frame.Height; ++y)
                if (!readLine(y))
                    return false;
        }
        return true;
    }

    GifFileType* m_gif = nullptr;
};

} // namespace

std::unique_ptr<ImageSource> openGif(int fd) {
    auto source = std::make_unique<GifSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
