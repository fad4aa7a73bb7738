#pragma once

#include <string>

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

// The whole program behind main(): prints one line on standard output, returns the exit status.
int runPictrim(int argc, const char* const* argv);

} // namespace pictrim
