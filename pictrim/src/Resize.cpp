#include "Resize.h"

#include "ImageSource.h"
#include "PngWriter.h"
#include "Resampler.h"
#include "ThreadPool.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

    // The PNG is encoded slice by slice beside the scaling: each slice goes to the pool as soon as
    // its rows are final, so that little is left to do once the last rows come.
    PngImage image;
    image.width = width;
    image.height = height;
    image.channels = source->info().channels;
    image.bitDepth = source->info().bitDepth;
    std::optional<PngEncoder> encoder;
    std::size_t submitted = 0;
    std::atomic<bool> encoded{true};
    // Everything the pool's tasks touch outlives the pool: its threads end first, and the memory
    // goes back from a process of one thread, which spares every other core a flush of its
    // address cache.
    Bytes pixels;
    std::vector<Bytes> png;
    ThreadPool pool(ThreadPool::defaultThreads());
    auto encodeReady = [&](const std::uint8_t* rows, std::uint32_t ready) {
        try {
            if (!encoder) {
                image.pixels = rows;
                encoder.emplace(image);
            }
            for (; submitted < encoder->slices() && encoder->rowsNeeded(submitted) <= ready; ++submitted)
                pool.submit([&encoder, &encoded, slice = submitted] {
                    if (!encoder->encodeSlice(slice))
                        encoded = false;
                });
        } catch (const std::bad_alloc&) {
            encoded = false;
        }
        return encoded.load();
    };
    const Resampler::Outcome outcome = Resampler(width, height, pool).run(*source, pixels, encodeReady);
    // However the run ended, no slice may still be reading the rows when they go.
    pool.wait();
    switch (outcome) {
    case Resampler::Outcome::Done:
        break;
    case Resampler::Outcome::SourceFailed:
        return message::kCannotLoad + sourcePath;
    case Resampler::Outcome::OutOfMemory:
        return message::kNoContext;
    case Resampler::Outcome::Stopped:
        return message::kNoResizedImage;
    }
    // The source is closed before anything is written, so writing over it is safe too.
    ImageInfo layout = std::move(source->info());
    source.reset();

    if (!encoded || !encoder || submitted != encoder->slices())
        return message::kNoResizedImage;
    if (!encoder->finish(png, pool, &layout.iccProfile))
        return message::kNoResizedImage;

    return saveFile(destinationPath, png);
}

namespace {

bool writeParts(std::FILE* file, const ByteRuns& parts) {
    bool written = true;
    for (const auto& part : parts)
        written = written && std::fwrite(part.data(), 1, part.size(), file) == part.size();
    return written && std::fflush(file) == 0;
}

} // namespace

std::string saveFile(const std::string& destinationPath, const ByteRuns& parts, StreamOpener openStream) {
    struct stat existing {};
    const bool exists = ::stat(destinationPath.c_str(), &existing) == 0;
    // Only a file is replaced. Anything else there (a folder, a named pipe, a device, a socket;
    // through a link as well) is refused without being opened: opening a named pipe for writing
    // would wait for a reader for ever, and a device is no place for a picture.
    if (exists && !S_ISREG(existing.st_mode))
        return message::kNoDestination;

    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string target = destinationPath;
    if (exists) {
        if (char* real = ::realpath(destinationPath.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".pictrim-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return message::kNoDestination;

    // The new file gets what the old one had (mode, and owner where allowed), or what a plain
    // create would have given it.
    if (exists) {
        ::fchmod(fd, existing.st_mode & 07777);
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    std::FILE* file = openStream ? openStream(fd) : ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return message::kNoDestination;
    }
    // Replacing a file (the source itself, when resizing in place) waits for every byte to be on
    // the disk first, so that a crash leaves the old file or the new one whole. A path that held
    // nothing has nothing to lose: a crash there can at worst leave no file or an empty one.
    bool written = writeParts(file, parts) && (!exists || ::fsync(fd) == 0);
    written = std::fclose(file) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return message::kCannotFinalize;
    }
    if (!exists)
        return message::kDone;
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
