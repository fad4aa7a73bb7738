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

template <typename Out> void putU32(Out& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

template <typename Out>
void putChunk(Out& out, const char type[4], const std::uint8_t* data, std::size_t size) {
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

PngEncoder::PngEncoder(const PngImage& image) : m_image(image) {
    const std::size_t bytesPerSample = image.bitDepth == 16 ? 2 : 1;
    m_bytesPerPixel = std::size_t(image.channels) * bytesPerSample;
    m_rowBytes = std::size_t(image.width) * m_bytesPerPixel;
    m_swap = bytesPerSample == 2 && std::endian::native == std::endian::little;
    const std::size_t filteredRow = m_rowBytes + 1;
    m_rowsPerSlice = std::max<std::size_t>(1, kSliceBytes / filteredRow);
    m_windowRows = (kWindowBytes + filteredRow - 1) / filteredRow;
    const std::size_t slices = (image.height + m_rowsPerSlice - 1) / m_rowsPerSlice;
    m_chunks.resize(slices);
    m_adlers.resize(slices);
    m_crcs.resize(slices);
    m_lengths.resize(slices);
}

std::uint32_t PngEncoder::rowsNeeded(std::size_t slice) const {
    return std::uint32_t(std::min<std::size_t>(m_image.height, (slice + 1) * m_rowsPerSlice));
}

// Each slice's deflate window is primed with the filtered rows just before it, which the slice
// filters again itself: that costs a few rows per slice and lets slices go in any order. Rows are
// filtered one at a time and handed to deflate as they come, so a slice needs no more than a row
// and that window of filtered bytes besides its output.
bool PngEncoder::encodeSlice(std::size_t slice) {
    const std::size_t filteredRow = m_rowBytes + 1;
    const std::size_t first = slice * m_rowsPerSlice;
    const std::size_t last = std::min<std::size_t>(m_image.height, first + m_rowsPerSlice);
    const std::size_t from = first - std::min(first, m_windowRows);
    const bool lastSlice = slice + 1 == m_chunks.size();
    const std::size_t headBytes = 8 + (slice == 0 ? 2 : 0); // length, type, the zlib header first
    z_stream zs{};
    if (deflateInit2(&zs, kCompressionLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK)
        return false;
    struct End {
        z_stream& zs;
        ~End() { deflateEnd(&zs); }
    } end{zs};
    try {
        // This thread's scratch, kept from one slice to the next.
        thread_local Bytes trial, window, line, swapped[2];
        trial.resize(m_rowBytes * 5);
        line.resize(filteredRow);
        window.resize((first - from) * filteredRow);
        int slot = 0; // the buffer the next byte-swapped row goes into; the other holds the one before
        auto next = [&](std::size_t y) -> const std::uint8_t* {
            const std::uint8_t* r = m_image.pixels + y * m_rowBytes;
            if (!m_swap)
                return r;
            Bytes& b = swapped[slot];
            slot ^= 1;
            b.resize(m_rowBytes);
            for (std::size_t i = 0; i < m_rowBytes; i += 2) {
                b[i] = r[i + 1];
                b[i + 1] = r[i];
            }
            return b.data();
        };
        const std::uint8_t* prev = from > 0 ? next(from - 1) : nullptr;
        for (std::size_t y = from; y < first; ++y) {
            const std::uint8_t* current = next(y);
            filterRow(current, prev, m_rowBytes, m_bytesPerPixel, window.data() + (y - from) * filteredRow,
                      trial.data());
            prev = current;
        }
        const std::size_t windowBytes = std::min(kWindowBytes, window.size());
        if (windowBytes &&
            deflateSetDictionary(&zs, window.data() + window.size() - windowBytes, uInt(windowBytes)) != Z_OK)
            return false;

        const std::size_t size = (last - first) * filteredRow;
        Bytes& chunk = m_chunks[slice];
        // Room for the checksums too, so that appending them later moves nothing.
        chunk.resize(headBytes + deflateBound(&zs, uLong(size)) + 64 + 8);
        std::uint8_t* out = chunk.data();
        std::memcpy(out + 4, "IDAT", 4);
        if (slice == 0) {
            out[8] = 0x78; // deflate, 32 KiB window
            out[9] = 0x9C; // default level; makes the header a multiple of 31
        }
        zs.next_out = out + headBytes;
        zs.avail_out = uInt(chunk.size() - headBytes - 8);
        std::uint32_t adler = std::uint32_t(adler32(0, nullptr, 0));
        for (std::size_t y = first; y < last; ++y) {
            const std::uint8_t* current = next(y);
            filterRow(current, prev, m_rowBytes, m_bytesPerPixel, line.data(), trial.data());
            prev = current;
            adler = std::uint32_t(adler32(adler, line.data(), uInt(filteredRow)));
            zs.next_in = line.data();
            zs.avail_in = uInt(filteredRow);
            // Every slice but the last ends on a byte boundary with a sync flush and leaves the
            // stream open, so the slices simply follow one another.
            const int flush = y + 1 < last ? Z_NO_FLUSH : lastSlice ? Z_FINISH : Z_SYNC_FLUSH;
            const int result = deflate(&zs, flush);
            if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || zs.avail_in != 0 || zs.avail_out == 0)
                return false;
        }
        chunk.resize(headBytes + zs.total_out);
        m_lengths[slice] = size;
        m_adlers[slice] = adler;
        m_crcs[slice] = std::uint32_t(crc32(0, out + 4, uInt(chunk.size() - 4)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PngEncoder::finish(std::vector<Bytes>& parts, ThreadPool& pool,
                        const std::vector<std::uint8_t>* iccProfile) {
    const std::size_t slices = m_chunks.size();
    std::uint32_t adler = std::uint32_t(adler32(0, nullptr, 0));
    for (std::size_t i = 0; i < slices; ++i)
        adler = std::uint32_t(adler32_combine(adler, m_adlers[i], z_off_t(m_lengths[i])));

    std::vector<std::uint8_t> iccp;
    if (iccProfile && !iccProfile->empty()) {
        std::vector<std::uint8_t> profile;
        if (!zlibCompress(iccProfile->data(), iccProfile->size(), profile, pool))
            return false;
        static const char name[] = "ICC Profile";
        iccp.assign(name, name + sizeof name); // the name and its terminating zero
        iccp.push_back(0);                     // compression method: deflate
        iccp.insert(iccp.end(), profile.begin(), profile.end());
    }

    try {
        parts.clear();
        Bytes head;
        static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        head.insert(head.end(), signature, signature + 8);
        static const std::uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
        std::uint8_t ihdr[13];
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = std::uint8_t(m_image.width >> (24 - 8 * i));
            ihdr[4 + i] = std::uint8_t(m_image.height >> (24 - 8 * i));
        }
        ihdr[8] = std::uint8_t(m_image.bitDepth);
        ihdr[9] = colourTypes[m_image.channels];
        ihdr[10] = 0; // deflate
        ihdr[11] = 0; // adaptive filtering
        ihdr[12] = 0; // not interlaced
        putChunk(head, "IHDR", ihdr, sizeof ihdr);
        if (!iccp.empty())
            putChunk(head, "iCCP", iccp.data(), iccp.size());
        parts.push_back(std::move(head));

        // One IDAT chunk per slice (a slice is far below PNG's 2^31 limit on a chunk): the zlib
        // header is in the first and the checksum goes after the last.
        for (std::size_t i = 0; i < slices; ++i) {
            Bytes& chunk = m_chunks[i];
            std::uint32_t crc = m_crcs[i];
            if (i + 1 == slices) {
                const std::size_t at = chunk.size();
                putU32(chunk, adler);
                crc = std::uint32_t(crc32(crc, chunk.data() + at, 4));
            }
            const auto length = std::uint32_t(chunk.size() - 8);
            for (int k = 0; k < 4; ++k)
                chunk[std::size_t(k)] = std::uint8_t(length >> (24 - 8 * k));
            putU32(chunk, crc);
            parts.push_back(std::move(chunk));
        }
        Bytes tail;
        putChunk(tail, "IEND", nullptr, 0);
        parts.push_back(std::move(tail));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace pictrim
