/*
 * Turns a path into a decoder that is ready to deliver rows. openImage() opens the file, accepts
 * only a regular one, recognises the format from its first bytes and passes the descriptor to the
 * matching decoder, then checks the declared size and the colour profile of what comes back. The
 * decoders can reach the bytes through readFile(), which loads the file whole, or streamFrom(),
 * which gives them a stream of their own. BufferedSource serves rows from a picture already
 * decoded into memory.
 */
#include "ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace pictrim {

bool dimensionsAllowed(std::uint64_t width, std::uint64_t height) {
    // The side checks come first, so the product cannot overflow: 65535 × 65535 fits easily in 64
    // bits. Both limits matter, as 30000 × 20000 passes the sides but is refused for its 600
    // million pixels.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void ImageSource::preferSize(std::uint32_t, std::uint32_t) {}

// m_info must be filled in before this call, since the buffer size comes from it: 300 × 200 in
// 8-bit RGB gives 900 bytes a row and 180000 in all.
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
    // A request for more rows than remain fails before anything is copied. m_nextRow never passes
    // the height, so the unsigned subtraction cannot wrap.
    if (count > m_info.height - m_nextRow)
        return false;
    for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow)
        std::memcpy(dst + i * stride, m_pixels.data() + std::size_t(m_nextRow) * rowBytes, rowBytes);
    // The pixels are released as soon as the last row is out; swapping with an empty vector gives
    // the memory back, where clear() would keep the capacity.
    if (m_nextRow == m_info.height)
        std::vector<std::uint8_t>().swap(m_pixels);
    return true;
}

ImageFormat sniffFormat(const std::uint8_t* h, std::size_t n) {
    // The length test comes before the comparison, so a short head simply fails to match and is
    // never read past its end.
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
    // RIFF is a container for other kinds of data too, so the tag after its four length bytes has
    // to match as well.
    if (starts(0, "RIFF") && starts(8, "WEBP"))
        return ImageFormat::Webp;
    if (starts(0, "GIF87a") || starts(0, "GIF89a"))
        return ImageFormat::Gif;
    // Two letters alone would match too much, so the little-endian header size at byte 14 must
    // also be plausible, from 12 to 255.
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
        // The box size is big-endian and bounds the compatible brands, which are four bytes each
        // from byte 16. A size of 24 gives two, at 16 and 20; the bytes actually read cap the scan
        // if the box is longer.
        std::uint32_t boxSize = n >= 4 ? (std::uint32_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3]) : 0;
        for (std::size_t at = 16; at + 4 <= std::min<std::size_t>(boxSize, n); at += 4)
            for (const char* b : brands)
                if (starts(at, b))
                    return ImageFormat::Heif;
    }
    return ImageFormat::Unknown;
}

namespace {
// Closes the descriptor on every way out of openImage(), success included, because a decoder that
// still needs the file holds a duplicate.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

std::unique_ptr<ImageSource> openImage(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer. The kind is then checked on
    // what was opened, so nothing can be swapped in between.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    // Non-blocking mode was wanted for the open alone. It is cleared before any decoder duplicates
    // the descriptor, as duplicates share these flags.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    std::uint8_t head[64];
    // pread() leaves the file offset where it was. A file shorter than the buffer gives a smaller
    // n, and an empty one ends up as Unknown.
    const ssize_t n = ::pread(file.fd, head, sizeof head, 0);
    if (n < 0)
        return nullptr;

    std::unique_ptr<ImageSource> source;
    switch (sniffFormat(head, std::size_t(n))) {
    case ImageFormat::Jpeg:
        source = openJpeg(file.fd);
        break;
    case ImageFormat::Png:
        source = openPng(file.fd);
        break;
    case ImageFormat::Tiff:
        source = openTiff(file.fd);
        break;
    case ImageFormat::Webp:
        source = openWebp(file.fd);
        break;
    case ImageFormat::Gif:
        source = openGif(file.fd);
        break;
    case ImageFormat::Heif:
        source = openHeif(file.fd);
        break;
    case ImageFormat::Bmp:
        source = openBmp(file.fd);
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

bool readFile(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0 || !withinBudget(std::uint64_t(status.st_size)))
        return false;
    try {
        bytes.resize(std::size_t(status.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A read may return less than asked, so the loop continues from done. Reaching the end early,
    // when the file has shrunk since fstat(), counts as failure; an empty file succeeds with no
    // bytes.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::FILE* streamFrom(int fd) {
    // Closing the stream closes its descriptor, so it gets a copy and the caller's stays open.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(copy, "rb");
    if (!stream) {
        ::close(copy);
        return nullptr;
    }
    // The libraries read a few KiB at a time; stdio's default buffer of one block would make
    // each of those a system call of its own.
    std::setvbuf(stream, nullptr, _IOFBF, std::size_t(64) << 10);
    // The copy shares its file offset with the original, so the stream has to be rewound
    // explicitly.
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

// An empty profile counts as a match, as there is nothing to mislabel. Otherwise the colour space
// signature at byte 16 decides: GRAY for one or two channels, RGB with its trailing space for
// three or four.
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
