#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace pictrim {

// The lines the tool prints; exactly one of them ends each run.
namespace message {
inline constexpr const char* kUsage = "Usage: pictrim <sourcePath> <destinationPath> <maxDimension>";
inline constexpr const char* kNotANumber = "Error: maxDimension must be a number.";
inline constexpr const char* kCannotLoad = "Error: Could not load the image at ";
inline constexpr const char* kNoContext = "Error: Could not create CGContext for resizing.";
inline constexpr const char* kNoResizedImage = "Error: Could not retrieve resized image from context.";
inline constexpr const char* kNoDestination = "Error: Could not create destination for saving the image.";
inline constexpr const char* kCannotFinalize = "Error: Could not finalize saving the image.";
inline constexpr const char* kDone = "DONE";
} // namespace message

struct TargetSize {
    double width = 0;
    double height = 0;
};

// Fits width × height into maxDimension on both sides, keeping the aspect ratio and never
// enlarging; the shorter side is truncated toward zero, so it may come out as 0.
TargetSize targetSize(double width, double height, double maxDimension);

// Parses the size argument: an optional sign and decimal digits only, within 64 bits.
bool parseMaxDimension(const std::string& text, long long& value);

// Scales the first image of sourcePath to fit maxDimension and writes it as PNG at
// destinationPath. Returns the one line to print: "DONE" or the error that stopped it.
std::string resizeImage(const std::string& sourcePath, const std::string& destinationPath,
                        double maxDimension);

// Turns the descriptor of a new file into the stream its bytes are written through; the stream
// owns the descriptor from then on. fdopen() unless a test hands in a stream that fails.
using StreamOpener = std::FILE* (*)(int fd);

// Writes the byte runs one after another to destinationPath and returns the line to print
// (kDone, kNoDestination or kCannotFinalize). A regular file, or one that does not exist yet, is
// written to a new temporary file in its folder that takes its name only once every byte is
// written, and, when it replaces a file, on the disk: on any failure the temporary file goes and
// whatever was at the path before (the source itself, when resizing in place) stays untouched.
// Anything else that exists there (a folder, a named pipe, a device such as /dev/null) is left
// as it is, never opened, and gives kNoDestination.
using ByteRuns = std::vector<std::span<const std::uint8_t>>;
std::string saveFile(const std::string& destinationPath, const ByteRuns& parts,
                     StreamOpener openStream = nullptr);

// The same for any list of byte buffers.
template <typename Buffer>
std::string saveFile(const std::string& destinationPath, const std::vector<Buffer>& parts,
                     StreamOpener openStream = nullptr) {
    return saveFile(destinationPath, ByteRuns(parts.begin(), parts.end()), openStream);
}

// The whole program behind main(): prints one line on standard output, returns the exit status.
int runPictrim(int argc, const char* const* argv);

} // namespace pictrim
