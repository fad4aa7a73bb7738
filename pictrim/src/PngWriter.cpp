#include "PngWriter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

#include "ThreadPool.h"

namespace pictrim {
namespace {

// The level that gives files about the size of other tools' at default settings, several
// times faster than zlib would take for them.
constexpr int kCompressionLevel = 6;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size)
{
    putU32(out, std::uint32_t(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    putU32(out, libdeflate_crc32(0, out.data() + typeAt, size + 4));
}

bool zlibCompress(libdeflate_compressor* c, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    try {
        out.resize(libdeflate_zlib_compress_bound(c, size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t written = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
    if (written == 0)
        return false;
    out.resize(written);
    return true;
}

inline std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Filters one row five ways and keeps the one with the smallest sum of absolute signed bytes,
// the usual predictor of what deflate packs best.
void filterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
               std::uint8_t* out, std::uint8_t* trial)
{
    std::uint64_t best = ~std::uint64_t(0);
    for (int type = 0; type < 5; ++type) {
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prev ? prev[i] : 0;
            const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
            std::uint8_t v = row[i];
            switch (type) {
            case 1: v = std::uint8_t(v - a); break;
            case 2: v = std::uint8_t(v - b); break;
            case 3: v = std::uint8_t(v - ((a + b) >> 1)); break;
            case 4: v = std::uint8_t(v - paeth(a, b, c)); break;
            default: break;
            }
            trial[i] = v;
            cost += v < 128 ? v : 256 - v;
        }
        if (cost < best) {
            best = cost;
            out[0] = std::uint8_t(type);
            std::memcpy(out + 1, trial, n);
        }
    }
}

}  // namespace

bool encodePng(const PngImage& image, std::vector<std::uint8_t>& out, ThreadPool& pool)
{
    const std::size_t bytesPerSample = image.bitDepth == 16 ? 2 : 1;
    const std::size_t bpp = std::size_t(image.channels) * bytesPerSample;
    const std::size_t rowBytes = std::size_t(image.width) * bpp;
    const std::size_t filteredRow = rowBytes + 1;

    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> bigEndian;
    try {
        filtered.resize(filteredRow * image.height);
        if (bytesPerSample == 2 && std::endian::native == std::endian::little)
            bigEndian.resize(rowBytes * image.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint8_t* rows = image.pixels;
    if (!bigEndian.empty()) {
        pool.parallelFor(image.height, 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin * rowBytes; i < end * rowBytes; i += 2) {
                bigEndian[i] = image.pixels[i + 1];
                bigEndian[i + 1] = image.pixels[i];
            }
        });
        rows = bigEndian.data();
    }
    pool.parallelFor(image.height, 16, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint8_t> trial(rowBytes);
        for (std::size_t y = begin; y < end; ++y)
            filterRow(rows + y * rowBytes, y ? rows + (y - 1) * rowBytes : nullptr, rowBytes, bpp,
                      filtered.data() + y * filteredRow, trial.data());
    });
    std::vector<std::uint8_t>().swap(bigEndian);

    Compressor compressor(libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor)
        return false;
    std::vector<std::uint8_t> idat;
    if (!zlibCompress(compressor.get(), filtered.data(), filtered.size(), idat))
        return false;
    std::vector<std::uint8_t>().swap(filtered);

    std::vector<std::uint8_t> iccp;
    if (image.iccProfile && !image.iccProfile->empty()) {
        std::vector<std::uint8_t> packed;
        if (!zlibCompress(compressor.get(), image.iccProfile->data(), image.iccProfile->size(), packed))
            return false;
        static const char name[] = "ICC Profile";
        iccp.assign(name, name + sizeof name);  // the name and its terminating zero
        iccp.push_back(0);                      // compression method: deflate
        iccp.insert(iccp.end(), packed.begin(), packed.end());
    }

    try {
        out.clear();
        out.reserve(idat.size() + iccp.size() + 64);
    } catch (const std::bad_alloc&) {
        return false;
    }
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);

    static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
    std::uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = std::uint8_t(image.width >> (24 - 8 * i));
        ihdr[4 + i] = std::uint8_t(image.height >> (24 - 8 * i));
    }
    ihdr[8] = std::uint8_t(image.bitDepth);
    ihdr[9] = colourTypes[image.channels];
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // not interlaced
    putChunk(out, "IHDR", ihdr, sizeof ihdr);
    if (!iccp.empty())
        putChunk(out, "iCCP", iccp.data(), iccp.size());
    // IDAT chunks are capped well below PNG's 2^31 limit on a chunk's length.
    constexpr std::size_t kMaxIdat = std::size_t(1) << 30;
    for (std::size_t at = 0; at < idat.size() || at == 0; at += kMaxIdat)
        putChunk(out, "IDAT", idat.data() + at, std::min(kMaxIdat, idat.size() - at));
    putChunk(out, "IEND", nullptr, 0);
    return true;
}

}  // namespace pictrim
