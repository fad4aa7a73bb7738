/*
 * Turns a reader's name into one of the decoders and drives that decoder over a block of bytes.
 * decode() copies the bytes into an in-memory file, has open() pick the matching source, asks for
 * a reduced size and then pulls rows in small batches down to the decoded height. A failure at any
 * step just ends the run.
 */
#include "PictrimFuzzTargets.h"

#include "ImageSource.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace pictrim::fuzz {

std::optional<Reader> readerNamed(std::string_view name) {
    static const std::pair<std::string_view, Reader> names[] = {
        {"bmp", Reader::Bmp},   {"gif", Reader::Gif},   {"jpeg", Reader::Jpeg}, {"png", Reader::Png},
        {"tiff", Reader::Tiff}, {"webp", Reader::Webp}, {"heif", Reader::Heif},
    };
    for (const auto& [text, reader] : names)
        if (text == name)
            return reader;
    return std::nullopt;
}

namespace {

std::unique_ptr<ImageSource> open(Reader reader, int fd) {
    switch (reader) {
    case Reader::Bmp:
        return openBmp(fd);
    case Reader::Gif:
        return openGif(fd);
    case Reader::Jpeg:
        return openJpeg(fd);
    case Reader::Png:
        return openPng(fd);
    case Reader::Tiff:
        return openTiff(fd);
    case Reader::Webp:
        return openWebp(fd);
    case Reader::Heif:
        return openHeif(fd);
    }
    return nullptr;
}

} // namespace

void decode(Reader reader, const std::uint8_t* data, std::size_t size) {
    // The readers take a file; an anonymous one in memory costs no disk.
    const int fd = ::memfd_create("pictrim-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t done = 0;
    // write() may take only part of the bytes, so the loop goes on from where it stopped. If it
    // ends early, done stays below size and no reader is opened.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // The descriptor is closed right after this, so a source that reads rows later needs a
    // duplicate of its own, as the BMP and GIF readers make.
    std::unique_ptr<ImageSource> source = done == size ? open(reader, fd) : nullptr;
    ::close(fd);
    if (!source)
        return;
    const ImageInfo& info = source->info();
    // Ask for a quarter of the size, as a resize to a thumbnail would.
    source->preferSize(std::max(1u, info.width / 4), std::max(1u, info.height / 4));
    // Taken after preferSize(), which may change them.
    const std::uint64_t width = source->decodedWidth();
    const std::uint64_t height = source->decodedHeight();
    if (width == 0 || height == 0 || width * height > 4'000'000)
        return;
    constexpr std::uint32_t batch = 7; // not a divisor of common sizes: the last batch is short
    const std::size_t rowBytes =
        std::size_t(width) * std::size_t(info.channels) * std::size_t(info.bitDepth / 8);
    std::vector<std::uint8_t> rows(rowBytes * batch);
    for (std::uint32_t y = 0; y < height;) {
        // Never more than the buffer holds: a height of 10 gives batches of 7 and 3.
        const std::uint32_t count = std::min<std::uint64_t>(batch, height - y);
        if (!source->readRows(rows.data(), rowBytes, count))
            return;
        y += count;
    }
}

} // namespace pictrim::fuzz
