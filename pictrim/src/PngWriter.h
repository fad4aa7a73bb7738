#pragma once

#include <cstdint>
#include <vector>

namespace pictrim {

class ThreadPool;

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;                     // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bitDepth = 8;                     // 8 or 16 (16-bit samples in the machine's byte order)
    const std::uint8_t* pixels = nullptr; // rows packed, top row first
    const std::vector<std::uint8_t>* iccProfile = nullptr; // written as iCCP when not empty
};

// Encodes a PNG of exactly IHDR, an optional iCCP, IDAT and IEND: nothing else of the source
// (no text, time or EXIF chunks) ever reaches the file. Rows are filtered in parallel with the
// adaptive choice libpng makes; false only when memory runs out.
// The file comes out as a list of byte runs to be written one after another.
bool encodePng(const PngImage& image, std::vector<std::vector<std::uint8_t>>& parts, ThreadPool& pool);

} // namespace pictrim
