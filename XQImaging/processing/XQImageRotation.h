#pragma once

#include "XQImage.h"

#include <QImage>

namespace xq::turns {

// The workers behind XQImage::rotate(_:) and XQImage::rotateAndZoom(byDegrees:), writing into a
// picture the caller provides, so that a caller turning many pictures can keep one.

// Fills `out`, which must be of the turned size (sides swapped for a quarter turn) and of the
// source's format, with the source's pixels moved where `direction` takes them. False, with
// `out` untouched, when the source has no byte layout (less than a byte a pixel, or a depth not
// a whole number of bytes), when `out` does not fit, or for `none`.
bool quarterTurn(const QImage& source, XQImage::RotationDirection direction, QImage& out);

// Fills `out` (the source's size and format) with `source` (premultiplied RGBA8888 or ARGB32,
// each channel sampled alike) turned about its centre by `radians` (counter-clockwise) and
// enlarged just enough to cover the whole rectangle; samples are bilinear, edges clamped. False
// for another format, when the sizes or formats differ, or for an angle that is no number.
// How straightening samples: `portable` one pixel at a time on any processor, `avx2` four and
// `avx512` eight pixels a step with those instructions, `fastest` the best this processor has.
// All write the same bytes. False, with `out` untouched, for a sampler the processor lacks.
enum class Sampler { fastest, portable, avx2, avx512 };
bool straighten(const QImage& source, double radians, QImage& out, Sampler sampler = Sampler::fastest);

// Whether this processor can run `sampler`.
bool hasSampler(Sampler sampler);

} // namespace xq::turns
