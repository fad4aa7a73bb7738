/*
 * Helpers for the canvas tests: two-coloured pictures, access to and comparison of single pixels,
 * and a directory that is removed together with its object.
 */
#pragma once

#include "XQImage.h"

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace canvasfixture {

// A picture whose halves differ: top red, bottom blue (top-down rows), so that y flips show.
inline QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, y < height / 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    return image;
}

inline xq::XQImage::Ptr picture(int w, int h) {
    return xq::XQImage::fromCGImage(halves(w, h));
}

inline QColor at(const xq::XQImage::Ptr& image, int x, int y) {
    // Needs an image that holds pixels, as cgImage() is dereferenced; y counts from the top row.
    return image->cgImage()->pixelColor(x, y);
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    // The tolerance applies to each channel by itself, alpha included, so a half-transparent red
    // is not near an opaque one.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "xq-canvas-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, which is why the pattern is a
        // writable string.
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code error;
        // With the error argument a failed removal is not thrown, since an exception must not
        // leave a destructor.
        std::filesystem::remove_all(m_path, error);
    }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace canvasfixture
