#include "Resize.h"

#include "ImageSource.h"
#include "PngWriter.h"
#include "Resampler.h"
#include "ThreadPool.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace pictrim {

TargetSize targetSize(double width, double height, double maxDimension) {
    const double aspect = width / height;
    TargetSize target{width, height};
    if (maxDimension < width || maxDimension < height) {
        if (height < width) {
            target.width = maxDimension;
            target.height = std::trunc(maxDimension / aspect);
        } else {
            target.height = maxDimension;
            target.width = std::trunc(maxDimension * aspect);
        }
    }
    return target;
}

bool parseMaxDimension(const std::string& text, long long& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    // Accumulate toward the negative side, which holds one more value than the positive one.
    long long result = 0;
    constexpr long long lowest = std::numeric_limits<long long>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (result < (lowest + digit) / 10)
            return false;
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == lowest)
            return false;
        result = -result;
    }
    value = result;
    return true;
}

std::string resizeImage(const std::string& sourcePath, const std::string& destinationPath,
                        double maxDimension) {
    std::unique_ptr<ImageSource> source = openImage(sourcePath);
    if (!source)
        return message::kCannotLoad + sourcePath;
    const std::uint32_t sourceWidth = source->info().width;
    const std::uint32_t sourceHeight = source->info().height;

    const TargetSize target = targetSize(sourceWidth, sourceHeight, maxDimension);
    // A side that truncates to nothing (or a size of 0 or below) leaves no pixels to draw into.
    if (!(target.width >= 1 && target.height >= 1))
        return message::kNoContext;
    const auto width = std::uint32_t(target.width);
    const auto height = std::uint32_t(target.height);

    // Decoding at a fraction of the size is allowed only while twice the target remains: the
    // decoder's reduction is a plain average, and the final filter needs room to work.
    if (width < sourceWidth || height < sourceHeight)
        source->preferSize(std::min<std::uint64_t>(sourceWidth, 2ull * width),
                           std::min<std::uint64_t>(sourceHeight, 2ull * height));

    ThreadPool pool(ThreadPool::defaultThreads());
    std::vector<std::uint8_t> pixels;
    switch (Resampler(width, height, pool).run(*source, pixels)) {
    case Resampler::Outcome::Done:
        break;
    case Resampler::Outcome::SourceFailed:
        return message::kCannotLoad + sourcePath;
    case Resampler::Outcome::OutOfMemory:
        return message::kNoContext;
    }
    // The source is closed before anything is written, so writing over it is safe too.
    ImageInfo layout = std::move(source->info());
    source.reset();

    PngImage image;
    image.width = width;
    image.height = height;
    image.channels = layout.channels;
    image.bitDepth = layout.bitDepth;
    image.pixels = pixels.data();
    image.iccProfile = &layout.iccProfile;
    std::vector<std::vector<std::uint8_t>> png;
    if (!encodePng(image, png, pool))
        return message::kNoResizedImage;
    std::vector<std::uint8_t>().swap(pixels);

    std::FILE* file = std::fopen(destinationPath.c_str(), "wb");
    if (!file)
        return message::kNoDestination;
    struct stat status {};
    const bool regularFile = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    bool written = true;
    for (const auto& part : png)
        written = written && std::fwrite(part.data(), 1, part.size(), file) == part.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A half-written PNG would pass for a picture to anyone who looks only at the name.
        // Only a file the tool wrote goes: a destination such as a device stays.
        if (regularFile)
            std::remove(destinationPath.c_str());
        return message::kCannotFinalize;
    }
    return message::kDone;
}

int runPictrim(int argc, const char* const* argv) {
    auto say = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    if (argc != 4) {
        say(message::kUsage);
        return 1;
    }
    long long maxDimension = 0;
    if (!parseMaxDimension(argv[3], maxDimension)) {
        say(message::kNotANumber);
        return 1;
    }
    say(resizeImage(argv[1], argv[2], double(maxDimension)));
    return 0;
}

} // namespace pictrim
