/*
 * Keeps a WebP file whole in memory and hands its picture out as 8-bit RGB or RGBA rows. open()
 * settles the size, channels and colour profile and checks the memory budget, but decodes no
 * pixels. The first readRows() decodes everything into the base class's pixel buffer, from which
 * all rows are then served. The file bytes must stay in place until that decoding ends, since both
 * decoders read them. An animation yields its first frame only.
 */
#include "ImageSource.h"

#include <cstring>
#include <webp/decode.h>
#include <webp/demux.h>

namespace pictrim {
namespace {

class WebpSource final : public BufferedSource {
public:
    bool open(int fd) {
        if (!readFile(fd, m_file))
            return false;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(m_file.data(), m_file.size(), &features) != VP8_STATUS_OK)
            return false;
        WebPData data{m_file.data(), m_file.size()};
        WebPDemuxer* demux = WebPDemux(&data);
        if (!demux)
            return false;
        const std::uint32_t canvasWidth = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
        const std::uint32_t canvasHeight = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        WebPChunkIterator chunk;
        if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
            WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            // The iterator points into memory tied to the demuxer, so the profile is copied before
            // either is released.
            m_info.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        // All that is needed has been copied out by now, so the early returns below have nothing
        // left to free.
        WebPDemuxDelete(demux);

        m_animated = features.has_animation != 0;
        m_info.width = m_animated ? canvasWidth : std::uint32_t(features.width);
        m_info.height = m_animated ? canvasHeight : std::uint32_t(features.height);
        if (!dimensionsAllowed(m_info.width, m_info.height))
            return false;
        // An animation's frames are drawn over a transparent canvas, so its first frame has alpha.
        m_info.channels = (features.has_alpha || m_animated) ? 4 : 3;
        m_info.bitDepth = 8;
        // The picture is decoded whole beside the file; an animation's decoder keeps two canvases
        // of its own besides.
        const std::uint64_t picture = std::uint64_t(m_info.rowBytes()) * m_info.height;
        // For a 1000 × 500 animation this is 2 × 1000 × 500 × 4 = 4,000,000 bytes. The cast comes
        // first so that the product is formed in 64 bits.
        const std::uint64_t canvases = m_animated ? 2 * std::uint64_t(m_info.width) * m_info.height * 4 : 0;
        if (!withinBudget(m_file.size() + picture + canvases))
            return false;
        m_decodedWidth = m_info.width;
        m_decodedHeight = m_info.height;
        return true;
    }

    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override {
        if (!m_decoded) {
            m_decoded = true;
            if (!allocatePixels() || !(m_animated ? decodeFirstFrame() : decodeStill()))
                return false;
            // Swapping with an empty vector gives the memory back at once, where clear() would
            // keep the capacity.
            std::vector<std::uint8_t>().swap(m_file);
        }
        return BufferedSource::readRows(dst, stride, count);
    }

private:
    bool decodeStill() {
        const int stride = int(m_info.rowBytes());
        // The channel count from open() fixes both the decoder and the stride. Null means damaged
        // data or a buffer too small for the picture.
        const std::uint8_t* done =
            m_info.channels == 4
                ? WebPDecodeRGBAInto(m_file.data(), m_file.size(), m_pixels.data(), m_pixels.size(), stride)
                : WebPDecodeRGBInto(m_file.data(), m_file.size(), m_pixels.data(), m_pixels.size(), stride);
        return done != nullptr;
    }

    bool decodeFirstFrame() {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return false;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPData data{m_file.data(), m_file.size()};
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        if (!decoder)
            return false;
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        // The frame belongs to the decoder, so it is copied before the decoder is deleted. The
        // copy's length fits because open() gave animations four channels and the canvas size,
        // which is what the decoder returns.
        const bool ok = WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame;
        if (ok)
            std::memcpy(m_pixels.data(), frame, m_pixels.size());
        WebPAnimDecoderDelete(decoder);
        return ok;
    }

    std::vector<std::uint8_t> m_file;
    bool m_animated = false;
    bool m_decoded = false;
};

} // namespace

std::unique_ptr<ImageSource> openWebp(int fd) {
    auto source = std::make_unique<WebpSource>();
    if (!source->open(fd))
        return nullptr;
    return source;
}

} // namespace pictrim
