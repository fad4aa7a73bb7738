#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pictrim {

// Largest image the tool agrees to decode. Beyond it a file is reported as unreadable rather
// than risking an allocation that the machine cannot honour: a decoder's header is outside
// input, and a few bytes can declare a picture of billions of pixels.
inline constexpr std::uint64_t kMaxSide = 65535;
inline constexpr std::uint64_t kMaxPixels = 500'000'000;

bool dimensionsAllowed(std::uint64_t width, std::uint64_t height);

// The most memory one run may hold for a picture: the decoders' buffers, the rows in flight and
// the scaled result. What can stream streams (rows pass through a few at a time); a reader whose
// library must hold the whole picture, or whose result would not fit, refuses the file before
// allocating, as past the size limit. A small file can claim a huge picture, and the tool must
// not let it take gigabytes.
inline constexpr std::uint64_t kMemoryBudget = std::uint64_t(1) << 30;

// Whether a buffer of that many bytes (or their sum, for several at once) fits the budget.
inline bool withinBudget(std::uint64_t bytes) {
    return bytes <= kMemoryBudget;
}

// What a decoder delivers: interleaved samples, grey / grey+alpha / RGB / RGBA, 8 or 16 bits
// (16-bit samples in the machine's byte order), alpha straight (not premultiplied).
struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;                     // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bitDepth = 8;                     // 8 or 16
    std::vector<std::uint8_t> iccProfile; // empty when the file carries none

    bool hasAlpha() const { return channels == 2 || channels == 4; }
    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(channels) * (bitDepth / 8); }
};

// A decoder that hands out the first image of a file top row first, a few rows at a time, so
// that large pictures never need to sit in memory whole.
class ImageSource {
public:
    virtual ~ImageSource() = default;

    // The image's full size and layout, known once the source is open.
    const ImageInfo& info() const { return m_info; }
    ImageInfo& info() { return m_info; }
    void dropIccProfile() { m_info.iccProfile.clear(); }

    // Lets a decoder that can shrink while decoding (JPEG's scaled DCT) deliver a smaller
    // picture, as long as it stays at least minWidth × minHeight. Call before the first
    // readRows(); decodedWidth()/decodedHeight() then tell the size that the rows have.
    virtual void preferSize(std::uint32_t minWidth, std::uint32_t minHeight);
    std::uint32_t decodedWidth() const { return m_decodedWidth; }
    std::uint32_t decodedHeight() const { return m_decodedHeight; }

    // Fills count rows of decodedWidth() samples each into dst (rows stride bytes apart).
    // False when the file turns out to be damaged.
    virtual bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) = 0;

protected:
    ImageInfo m_info;
    std::uint32_t m_decodedWidth = 0;
    std::uint32_t m_decodedHeight = 0;
};

// Decoders for sources held whole in memory once decoded (formats whose libraries offer no
// row-by-row access) share this: they fill m_pixels and readRows() copies from it.
class BufferedSource : public ImageSource {
public:
    bool readRows(std::uint8_t* dst, std::size_t stride, std::uint32_t count) override;

protected:
    // Sizes m_pixels for m_info; false when the size cannot be allocated.
    bool allocatePixels();
    std::vector<std::uint8_t> m_pixels;
    std::uint32_t m_nextRow = 0;
};

enum class ImageFormat { Unknown, Jpeg, Png, Tiff, Webp, Gif, Heif, Bmp };

// Tells the format from the file's first bytes; the file name plays no part.
ImageFormat sniffFormat(const std::uint8_t* head, std::size_t size);

// Opens the file and reads its header. Null when the file cannot be opened or is not a regular
// file (a named pipe or a device is never read: it could block the tool forever), its format is
// not one the tool decodes, or the header is damaged or declares a size beyond the limits above.
std::unique_ptr<ImageSource> openImage(const std::string& path);

// The decoders, each reading the file open at `fd` from its first byte. The descriptor stays
// the caller's: a decoder that needs the file after it returns keeps a duplicate of its own.
std::unique_ptr<ImageSource> openJpeg(int fd);
std::unique_ptr<ImageSource> openPng(int fd);
std::unique_ptr<ImageSource> openTiff(int fd);
std::unique_ptr<ImageSource> openWebp(int fd);
std::unique_ptr<ImageSource> openGif(int fd);
std::unique_ptr<ImageSource> openHeif(int fd);
std::unique_ptr<ImageSource> openBmp(int fd);

// Reads the whole file open at `fd` from its first byte; false when it cannot be read.
bool readFile(int fd, std::vector<std::uint8_t>& bytes);

// A duplicate of `fd` as a stdio stream positioned at the first byte, for the libraries that read
// through one; null on failure.
std::FILE* streamFrom(int fd);

// True when the ICC profile describes the colour model of the given channel count, so that
// writing it beside those samples makes sense (a CMYK profile beside RGB samples would not).
bool iccMatchesChannels(const std::vector<std::uint8_t>& profile, int channels);

} // namespace pictrim
