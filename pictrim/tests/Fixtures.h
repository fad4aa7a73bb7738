#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Small encoders and decoders for test pictures, written straight against the codec libraries
// so that the tool's own decoders are checked against an independent path.
namespace fixture {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;                   // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bitDepth = 8;                   // 8 or 16
    std::vector<std::uint16_t> samples; // interleaved, in 0..(2^bitDepth - 1)

    std::uint16_t at(std::uint32_t x, std::uint32_t y, int c) const {
        return samples[(std::size_t(y) * width + x) * channels + c];
    }
    std::uint16_t& at(std::uint32_t x, std::uint32_t y, int c) {
        return samples[(std::size_t(y) * width + x) * channels + c];
    }
};

// A picture with a smooth gradient, a sharp-edged block and some noise: something like a photo.
Picture photoLike(std::uint32_t width, std::uint32_t height, int channels, int bitDepth = 8);
Picture flat(std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t> colour, int bitDepth = 8);

struct PngExtras {
    std::vector<std::uint8_t> iccProfile;
    bool textAndTime = false; // tEXt, zTXt, iTXt and tIME chunks
    bool exif = false;        // an eXIf chunk
    bool interlaced = false;
    int compression = 1;
};
void writePng(const std::filesystem::path& path, const Picture& picture, const PngExtras& extras = {});

struct JpegExtras {
    std::vector<std::uint8_t> iccProfile;
    bool exif = false; // an APP1 Exif block with an orientation of 6
    int quality = 90;
};
void writeJpeg(const std::filesystem::path& path, const Picture& picture, const JpegExtras& extras = {});
void writeTiff(const std::filesystem::path& path, const Picture& picture, int pages = 1);
void writeWebp(const std::filesystem::path& path, const Picture& picture);
// Two frames: the given picture's colours quantised, then a frame of another colour.
void writeGif(const std::filesystem::path& path, const Picture& picture);
// 24-bit, bottom-up, or 32-bit with an alpha mask (a V5 header) for a picture with alpha.
void writeBmp(const std::filesystem::path& path, const Picture& picture);
// False when no HEVC encoder is at hand.
bool writeHeif(const std::filesystem::path& path, const Picture& picture);

std::vector<std::uint8_t> srgbProfile();
std::vector<std::uint8_t> greyProfile();

// A decoded PNG and what its chunk list holds.
struct PngFile {
    Picture picture;
    std::vector<std::string> chunks; // in file order
    std::vector<std::uint8_t> iccProfile;
};
bool readPng(const std::filesystem::path& path, PngFile& out);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace fixture
