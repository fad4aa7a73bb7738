#pragma once

#include "XQImage.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fixture {

// A picture whose four quadrants differ (top-left red, top-right green, bottom-left blue,
// bottom-right white, in the top-down rows of a QImage), so that flips and swaps show.
QImage quadrants(int width, int height);
// Noise, so that encoders cannot shrink it to nothing.
QImage noise(int width, int height, unsigned seed = 1);

// The colour of a pixel counted from the top-left.
QColor at(const QImage& image, int x, int y);
bool near(const QColor& a, const QColor& b, int tolerance = 8);

extern const QColor red, green, blue, white, clear;

// A temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// PNG bytes of the picture, with a resolution recorded when dpi > 0.
std::string pngBytes(const QImage& image, double dpi = 0);
QImage decodeBytes(const std::string& bytes);
// The CRC of PNG chunks.
uint32_t crc32(std::string_view bytes);

} // namespace fixture
