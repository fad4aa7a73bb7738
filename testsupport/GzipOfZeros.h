#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>
#include <zlib.h>

namespace xq::test {

// `bytes` zero bytes, gzip-compressed: about a thousandth of their size. A small body that
// inflates to as much as a hostile server wants.
inline std::string gzipOfZeros(std::size_t bytes) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::vector<unsigned char> zeros(std::size_t(1) << 20, 0);
    std::string out;
    std::vector<unsigned char> buffer(std::size_t(1) << 16);
    std::size_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            const std::size_t n = std::min(left, zeros.size());
            z.next_in = const_cast<unsigned char*>(zeros.data());
            z.avail_in = unsigned(n);
            left -= n;
            if (left == 0)
                flush = Z_FINISH;
        }
        z.next_out = buffer.data();
        z.avail_out = unsigned(buffer.size());
        deflate(&z, flush);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (!(flush == Z_FINISH && z.avail_out != 0));
    deflateEnd(&z);
    return out;
}

} // namespace xq::test
