#include "PngWriter.h"

#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <zlib.h>

namespace pictrim {
namespace {

// Once a photograph's rows are filtered, what is left is mostly small residues with few long
// repeats: run-length matching packs them about as tight as a full match search (often tighter,
// as fewer bits go on useless far matches) in a fraction of the time.
constexpr int kCompressionLevel = 6;
constexpr int kStrategy = Z_RLE;
// Filtered data is deflated in slices this large, one per thread, each primed with the 32 KiB
// before it so that matches across a seam are not lost; the slices join into one zlib stream.
constexpr std::size_t kSliceBytes = 256 * 1024;
constexpr std::size_t kWindowBytes = 32 * 1024;

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t size) {
    putU32(out, std::uint32_t(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    putU32(out, std::uint32_t(crc32(0, out.data() + typeAt, uInt(size + 4))));
}

// Raw deflate of one slice. Every slice but the last ends on a byte boundary with a sync
// flush and leaves the stream open, so the slices simply follow one another.
bool deflateSlice(const std::uint8_t* data, std::size_t size, const std::uint8_t* window,
                  std::size_t windowSize, bool last, std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (deflateInit2(&zs, kCompressionLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK)
        return false;
    bool ok = windowSize == 0 || deflateSetDictionary(&zs, window, uInt(windowSize)) == Z_OK;
    try {
        out.resize(deflateBound(&zs, uLong(size)) + 64);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = uInt(size);
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int result = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && zs.avail_in == 0 && zs.avail_out > 0;
        out.resize(zs.total_out);
    }
    deflateEnd(&zs);
    return ok;
}

bool zlibCompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                  ThreadPool& pool) {
    const std::size_t slices = std::max<std::size_t>(1, (size + kSliceBytes - 1) / kSliceBytes);
    std::vector<std::vector<std::uint8_t>> packed(slices);
    std::atomic<bool> ok{true};
    pool.parallelFor(slices, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t at = i * kSliceBytes;
            const std::size_t length = std::min(kSliceBytes, size - std::min(size, at));
            const std::size_t window = std::min(at, kWindowBytes);
            if (!deflateSlice(data + at, length, data + at - window, window, i + 1 == slices, packed[i]))
                ok = false;
        }
    });
    if (!ok)
        return false;
    std::size_t total = 6;
    for (const auto& p : packed)
        total += p.size();
    try {
        out.clear();
        out.reserve(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.push_back(0x78); // deflate, 32 KiB window
    out.push_back(0x9C); // default level; the header's check bits make 0x789C a multiple of 31
    for (const auto& p : packed)
        out.insert(out.end(), p.begin(), p.end());
    std::uint32_t adler = std::uint32_t(adler32(0, nullptr, 0));
    for (std::size_t at = 0; at < size; at += std::size_t(1) << 30)
        adler = std::uint32_t(adler32(adler, data + at, uInt(std::min(size - at, std::size_t(1) << 30))));
    putU32(out, adler);
    return true;
}

// Filters one row five ways and keeps the one with the smallest sum of absolute signed bytes,
// the usual predictor of what deflate packs best (libpng's choice too). Each filter is its own
// straight loop so that the compiler can vectorise it.
void filterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
               std::uint8_t* out, std::uint8_t* trial) {
    auto cost = [n](const std::uint8_t* v) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += v[i] < 128 ? v[i] : 256u - v[i];
        return sum;
    };
    std::uint8_t* candidates[5] = {trial, trial + n, trial + 2 * n, trial + 3 * n, trial + 4 * n};
    std::memcpy(candidates[0], row, n);
    std::uint8_t* sub = candidates[1];
    std::uint8_t* up = candidates[2];
    std::uint8_t* avg = candidates[3];
    std::uint8_t* pae = candidates[4];
    for (std::size_t i = 0; i < bpp; ++i) {
        const int b = prev ? prev[i] : 0;
        sub[i] = row[i];
        up[i] = std::uint8_t(row[i] - b);
        avg[i] = std::uint8_t(row[i] - (b >> 1));
        pae[i] = std::uint8_t(row[i] - b); // Paeth with a = c = 0 picks b
    }
    for (std::size_t i = bpp; i < n; ++i)
        sub[i] = std::uint8_t(row[i] - row[i - bpp]);
    if (prev) {
        for (std::size_t i = bpp; i < n; ++i)
            up[i] = std::uint8_t(row[i] - prev[i]);
        for (std::size_t i = bpp; i < n; ++i)
            avg[i] = std::uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        for (std::size_t i = bpp; i < n; ++i) {
            const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int p = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            pae[i] = std::uint8_t(row[i] - p);
        }
    } else {
        std::memcpy(up + bpp, row + bpp, n - bpp);
        for (std::size_t i = bpp; i < n; ++i)
            avg[i] = std::uint8_t(row[i] - (row[i - bpp] >> 1));
        std::memcpy(pae + bpp, sub + bpp, n - bpp); // Paeth with b = c = 0 picks a
    }
    int best = 0;
    std::uint32_t bestCost = cost(candidates[0]);
    for (int type = 1; type < 5; ++type) {
        const std::uint32_t c = cost(candidates[type]);
        if (c < bestCost) {
            bestCost = c;
            best = type;
        }
    }
    out[0] = std::uint8_t(best);
    std::memcpy(out + 1, candidates[best], n);
}

} // namespace

bool encodePng(const PngImage& image, std::vector<std::vector<std::uint8_t>>& parts, ThreadPool& pool) {
    const std::size_t bytesPerSample = image.bitDepth == 16 ? 2 : 1;
    const std::size_t bpp = std::size_t(image.channels) * bytesPerSample;
    const std::size_t rowBytes = std::size_t(image.width) * bpp;
    const std::size_t filteredRow = rowBytes + 1;
    const bool swap = bytesPerSample == 2 && std::endian::native == std::endian::little;

    // Each slice of rows is filtered and deflated by one task. Its deflate window is primed with
    // the filtered rows just before it, which the task filters again itself: that costs a few
    // rows per slice and spares a filtered copy of the whole picture.
    const std::size_t rowsPerSlice = std::max<std::size_t>(1, kSliceBytes / filteredRow);
    const std::size_t windowRows = (kWindowBytes + filteredRow - 1) / filteredRow;
    const std::size_t slices = (image.height + rowsPerSlice - 1) / rowsPerSlice;
    std::vector<std::vector<std::uint8_t>> packed(slices);
    std::vector<std::uint32_t> adlers(slices);
    std::vector<std::size_t> lengths(slices);
    std::atomic<bool> ok{true};
    pool.parallelFor(slices, 1, [&](std::size_t begin, std::size_t end) {
        try {
            std::vector<std::uint8_t> trial(rowBytes * 5);
            std::vector<std::uint8_t> swapped[2];
            auto row = [&](std::size_t y, int which) -> const std::uint8_t* {
                const std::uint8_t* r = image.pixels + y * rowBytes;
                if (!swap)
                    return r;
                std::vector<std::uint8_t>& b = swapped[which];
                b.resize(rowBytes);
                for (std::size_t i = 0; i < rowBytes; i += 2) {
                    b[i] = r[i + 1];
                    b[i + 1] = r[i];
                }
                return b.data();
            };
            std::vector<std::uint8_t> filtered;
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t first = i * rowsPerSlice;
                const std::size_t last = std::min<std::size_t>(image.height, first + rowsPerSlice);
                const std::size_t from = first - std::min(first, windowRows);
                filtered.resize((last - from) * filteredRow);
                const std::uint8_t* prev = from > 0 ? row(from - 1, 1) : nullptr;
                if (prev && swap)
                    std::swap(swapped[0], swapped[1]); // keep it in slot 0 while slot 1 is refilled
                for (std::size_t y = from; y < last; ++y) {
                    const std::uint8_t* current = row(y, 1);
                    filterRow(current, prev, rowBytes, bpp, filtered.data() + (y - from) * filteredRow,
                              trial.data());
                    if (swap) {
                        std::swap(swapped[0], swapped[1]);
                        prev = swapped[0].data();
                    } else {
                        prev = current;
                    }
                }
                const std::size_t windowBytes = std::min(kWindowBytes, (first - from) * filteredRow);
                const std::uint8_t* data = filtered.data() + (first - from) * filteredRow;
                const std::size_t size = (last - first) * filteredRow;
                lengths[i] = size;
                adlers[i] = std::uint32_t(adler32(adler32(0, nullptr, 0), data, uInt(size)));
                if (!deflateSlice(data, size, data - windowBytes, windowBytes, i + 1 == slices, packed[i]))
                    ok = false;
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    });
    if (!ok)
        return false;
    std::uint32_t adler = std::uint32_t(adler32(0, nullptr, 0));
    for (std::size_t i = 0; i < slices; ++i)
        adler = std::uint32_t(adler32_combine(adler, adlers[i], z_off_t(lengths[i])));

    std::vector<std::uint8_t> iccp;
    if (image.iccProfile && !image.iccProfile->empty()) {
        std::vector<std::uint8_t> profile;
        if (!zlibCompress(image.iccProfile->data(), image.iccProfile->size(), profile, pool))
            return false;
        static const char name[] = "ICC Profile";
        iccp.assign(name, name + sizeof name); // the name and its terminating zero
        iccp.push_back(0);                     // compression method: deflate
        iccp.insert(iccp.end(), profile.begin(), profile.end());
    }

    parts.clear();
    std::vector<std::uint8_t> head;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    head.insert(head.end(), signature, signature + 8);
    static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
    std::uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = std::uint8_t(image.width >> (24 - 8 * i));
        ihdr[4 + i] = std::uint8_t(image.height >> (24 - 8 * i));
    }
    ihdr[8] = std::uint8_t(image.bitDepth);
    ihdr[9] = colourTypes[image.channels];
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // not interlaced
    putChunk(head, "IHDR", ihdr, sizeof ihdr);
    if (!iccp.empty())
        putChunk(head, "iCCP", iccp.data(), iccp.size());
    parts.push_back(std::move(head));

    // One IDAT chunk per slice (a slice is far below PNG's 2^31 limit on a chunk): the zlib
    // header goes before the first slice and the checksum after the last.
    for (std::size_t i = 0; i < slices; ++i) {
        std::vector<std::uint8_t> data;
        if (i == 0) {
            data.push_back(0x78); // deflate, 32 KiB window
            data.push_back(0x9C); // default level; makes the header a multiple of 31
        }
        data.insert(data.end(), packed[i].begin(), packed[i].end());
        std::vector<std::uint8_t>().swap(packed[i]);
        if (i + 1 == slices)
            putU32(data, adler);
        std::vector<std::uint8_t> chunk;
        chunk.reserve(data.size() + 12);
        putChunk(chunk, "IDAT", data.data(), data.size());
        parts.push_back(std::move(chunk));
    }
    std::vector<std::uint8_t> tail;
    putChunk(tail, "IEND", nullptr, 0);
    parts.push_back(std::move(tail));
    return true;
}

} // namespace pictrim
