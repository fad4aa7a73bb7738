#pragma once

#include <QImage>
#include <optional>

namespace xq::shrink {

// `source` made smaller on both sides by area averaging, with exactly the bytes Qt's smooth
// scaling gives (QImage::scaled with Qt::SmoothTransformation): each output pixel weighs the
// source pixels it covers in 1/16384ths, first along the row, then down the column, and drops
// the remainder. The rows go in bands on Qt's global pool.
//
// No result when this path does not apply: a format other than premultiplied ARGB32, a side that
// does not shrink, a processor without SSE4.1, or weights that would reach past the source's
// last row or column. The caller then asks Qt.
std::optional<QImage> areaShrink(const QImage& source, int width, int height);

} // namespace xq::shrink
