#pragma once

#include "PngWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pictrim {

class ImageSource;
class ThreadPool;

// Filter taps of a one-dimensional Lanczos-3 reduction: for each output sample, the first input
// sample it reads and the weights of the inputs from there on.
struct FilterTaps {
    std::vector<std::uint32_t> first; // per output sample
    std::vector<std::uint32_t> count; // per output sample
    std::vector<float> weights;       // `stride` slots per output sample, normalised to sum 1
    std::uint32_t stride = 0;         // the largest count

    static FilterTaps lanczos3(std::uint32_t inSize, std::uint32_t outSize);

    // Whether every output sample is the input sample at its own place, unweighted.
    bool isIdentity() const;
};

// Scales the picture that an ImageSource delivers to outWidth × outHeight with a separable
// Lanczos-3 filter. Rows stream through: each batch from the decoder is filtered across while
// it is fresh and only the few filtered rows that the next output rows still need are kept, so
// memory stays a small multiple of one output row however large the source. Colour is filtered
// premultiplied by alpha (no dark fringes round transparent parts) in the source's own encoding,
// not linear light, as a graphics library drawing into a context of that colour space does.
class Resampler {
public:
    Resampler(std::uint32_t outWidth, std::uint32_t outHeight, ThreadPool& pool);

    enum class Outcome { Done, SourceFailed, OutOfMemory, Stopped };

    // Told on the calling thread, whenever more output rows are final, that the first `rows` rows
    // at `pixels` may be read from now on (and will not change). False stops the run.
    using Progress = std::function<bool(const std::uint8_t* pixels, std::uint32_t rows)>;

    // Reads every row of the source and fills `pixels` with the result in the source's layout
    // (channels, bits). A picture that keeps its size goes straight from the decoder into
    // `pixels`, only turned through premultiplied alpha as the filter would.
    Outcome run(ImageSource& source, Bytes& pixels, const Progress& progress = {});

private:
    std::uint32_t m_outWidth;
    std::uint32_t m_outHeight;
    ThreadPool& m_pool;
};

} // namespace pictrim
