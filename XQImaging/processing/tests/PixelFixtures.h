#pragma once

#include <QImage>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fixture {

// A picture from rows of premultiplied 0xAARRGGBB values, top row first.
inline QImage rows(std::initializer_list<std::initializer_list<uint32_t>> lines) {
    const int h = int(lines.size());
    const int w = h ? int(lines.begin()->size()) : 0;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    int y = 0;
    for (const auto& line : lines) {
        int x = 0;
        for (uint32_t v : line)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x++] = v;
        ++y;
    }
    return image;
}

// A w × h picture of one premultiplied value.
inline QImage filled(int w, int h, uint32_t value) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(value);
    return image;
}

// The raw premultiplied value of a pixel, whatever the picture's format.
inline uint32_t raw(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(
        image.convertToFormat(QImage::Format_ARGB32_Premultiplied).constScanLine(y))[x];
}

} // namespace fixture
