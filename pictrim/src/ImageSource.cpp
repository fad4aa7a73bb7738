#include "ImageSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace pictrim {

bool dimensionsAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void ImageSource::preferSize(std::uint32_t, std::uint32_t) {}

bool BufferedSource::allocatePixels() {
    m_decodedWidth = m_info.width;
    m_decodedHeight = m_info.height;
    try {
        m_pixels.assign(m_info.rowBytes() * m_info.height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BufferedSource::readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) {
    const std::size_t rowBytes = m_info.rowBytes();
    if (count > m_info.height - m_nextRow)
        return false;
    for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow)
        std::memcpy(dst + i * stride, m_pixels.data() + std::size_t(m_nextRow) * rowBytes, rowBytes);
    if (m_nextRow == m_info.height)
        std::vector<std::uint8_t>().swap(m_pixels);
    return true;
}

ImageFormat sniffFormat(const std::uint8_t* h, std::size_t n) {
    auto starts = [&](std::size_t at, const char* magic) {
        const std::size_t len = std::strlen(magic);
        return n >= at + len && std::memcmp(h + at, magic, len) == 0;
    };
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (starts(0, "\x89PNG\r\n\x1a\n"))
        return ImageFormat::Png;
    if (starts(0, "II*\0") || starts(0, "MM\0*") || starts(0, "II+\0") || starts(0, "MM\0+"))
        return ImageFormat::Tiff;
    if (starts(0, "RIFF") && starts(8, "WEBP"))
        return ImageFormat::Webp;
    if (starts(0, "GIF87a") || starts(0, "GIF89a"))
        return ImageFormat::Gif;
    if (starts(0, "BM") && n >= 18 && h[14] >= 12 && h[15] == 0 && h[16] == 0 && h[17] == 0)
        return ImageFormat::Bmp;
    if (starts(4, "ftyp")) {
        static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                             "heis", "mif1", "msf1", "avif", "avis"};
        // The major brand, then the compatible brands after the minor version.
        if (n >= 12) {
            for (const char* b : brands)
                if (starts(8, b))
                    return ImageFormat::Heif;
        }
        std::uint32_t boxSize = n >= 4 ? (std::uint32_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3]) : 0;
        for (std::size_t at = 16; at + 4 <= std::min<std::size_t>(boxSize, n); at += 4)
            for (const char* b : brands)
                if (starts(at, b))
                    return ImageFormat::Heif;
    }
    return ImageFormat::Unknown;
}

std::unique_ptr<ImageSource> openImage(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    std::uint8_t head[64];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);

    std::unique_ptr<ImageSource> source;
    switch (sniffFormat(head, n)) {
    case ImageFormat::Jpeg:
        source = openJpeg(path);
        break;
    case ImageFormat::Png:
        source = openPng(path);
        break;
    case ImageFormat::Tiff:
        source = openTiff(path);
        break;
    case ImageFormat::Webp:
        source = openWebp(path);
        break;
    case ImageFormat::Gif:
        source = openGif(path);
        break;
    case ImageFormat::Heif:
        source = openHeif(path);
        break;
    case ImageFormat::Bmp:
        source = openBmp(path);
        break;
    case ImageFormat::Unknown:
        return nullptr;
    }
    if (source && !dimensionsAllowed(source->info().width, source->info().height))
        return nullptr;
    // A profile for another colour model (CMYK beside samples already turned into RGB, say)
    // would mislabel the output, so it goes.
    if (source && !iccMatchesChannels(source->info().iccProfile, source->info().channels))
        source->dropIccProfile();
    return source;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            bytes.resize(std::size_t(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok;
}

bool iccMatchesChannels(const std::vector<std::uint8_t>& p, int channels) {
    if (p.empty())
        return true;
    if (p.size() < 132)
        return false;
    const bool grey = std::memcmp(p.data() + 16, "GRAY", 4) == 0;
    const bool rgb = std::memcmp(p.data() + 16, "RGB ", 4) == 0;
    return channels <= 2 ? grey : rgb;
}

} // namespace pictrim
