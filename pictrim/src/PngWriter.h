#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace pictrim {

class ThreadPool;

// An allocator whose vectors leave new room unset when they grow. The tool's large buffers are
// written whole once, and zero-filling them first would touch every page twice; on a new mapping
// each first touch is a page fault, which for a small picture costs more than the work itself.
template <typename T> struct UninitialisedAllocator {
    using value_type = T;
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <typename U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const UninitialisedAllocator<U>&) const noexcept { return true; }
};
using Bytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;                     // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bitDepth = 8;                     // 8 or 16 (16-bit samples in the machine's byte order)
    const std::uint8_t* pixels = nullptr; // rows packed, top row first
};

// Encodes a PNG of exactly IHDR, an optional iCCP, IDAT and IEND: nothing else of the source
// (no text, time or EXIF chunks) ever reaches the file. Rows are filtered with the adaptive
// choice libpng makes and deflated in slices of rows, one IDAT chunk each, that join into one zlib
// stream. A slice can be encoded as soon as its rows are final, while later rows are still being
// made, and slices may be encoded in any order and on several threads at once.
class PngEncoder {
public:
    explicit PngEncoder(const PngImage& image);

    std::size_t slices() const { return m_chunks.size(); }
    // Slice i reads the rows [0, rowsNeeded(i)) at most: they must be final before it is encoded.
    std::uint32_t rowsNeeded(std::size_t slice) const;
    // Filters and deflates one slice into its IDAT chunk; false only when memory runs out.
    bool encodeSlice(std::size_t slice);
    // Once every slice is encoded: the whole file as byte runs to be written one after another,
    // with the ICC profile (when not null or empty) as iCCP. False only when memory runs out.
    bool finish(std::vector<Bytes>& parts, ThreadPool& pool, const std::vector<std::uint8_t>* iccProfile);

private:
    PngImage m_image;
    std::size_t m_rowBytes = 0;
    std::size_t m_bytesPerPixel = 0;
    std::size_t m_rowsPerSlice = 0;
    std::size_t m_windowRows = 0;
    bool m_swap = false;
    std::vector<Bytes> m_chunks;
    std::vector<std::uint32_t> m_adlers;
    std::vector<std::uint32_t> m_crcs; // of each chunk's type and data, the last one's but its checksum
    std::vector<std::size_t> m_lengths;
};

} // namespace pictrim
