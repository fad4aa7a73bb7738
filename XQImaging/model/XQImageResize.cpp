/*
 * Computes target sizes from a side, a bound or a scale and hands them to resize(to), which
 * stretches the ciImage() form and wraps it as a new image. Depending on the method, failure comes
 * back as nothing or as the same object.
 */
#include "XQImage.h"

#include <cmath>

namespace xq {

XQImage::Ptr XQImage::resize(CGSize to) {
    const auto ci = ciImage();
    if (!ci)
        return nullptr;
    const auto stretched = ci->resized(to, false);
    if (!stretched)
        return nullptr;
    return fromCIImage(*stretched);
}

XQImage::Ptr XQImage::resizeWithMaxSide(double maxSide) {
    const double f = maxSide / std::max(m_size.width, m_size.height);
    CGSize target = m_size;
    // Shrinks but never enlarges: 1000 × 10 with a limit of 50 gives f = 0.05 and 50 × 0.5,
    // truncated and raised to 50 × 1.
    if (f < 1)
        target =
            CGSize(std::max(std::trunc(m_size.width * f), 1.0), std::max(std::trunc(m_size.height * f), 1.0));
    if (!(target.width > 0) || !(target.height > 0))
        return nullptr;
    return resize(target);
}

XQImage::Ptr XQImage::resizeWithMinSideBoundedTo(double bound) {
    const double f = bound / std::min(m_size.width, m_size.height);
    // A shorter side already at or under the bound gives the same object, not a copy.
    if (!(f < 1)) // also not a number
        return shared_from_this();
    return resize(
        CGSize(std::max(std::trunc(m_size.width * f), 1.0), std::max(std::trunc(m_size.height * f), 1.0)));
}

XQImage::Ptr XQImage::resizeToWidth(double width) {
    const double f = width / m_size.width;
    auto result = resize(m_size * f);
    return result ? result : shared_from_this();
}

XQImage::Ptr XQImage::resizeToHeight(double height) {
    const double f = height / m_size.height;
    auto result = resize(m_size * f);
    return result ? result : shared_from_this();
}

XQImage::Ptr XQImage::thumb(double maxSide) {
    // The smaller factor keeps both sides within maxSide, and small images grow: 200 × 100 toward
    // 400 gives 400 × 200.
    const double f = std::min(maxSide / m_size.width, maxSide / m_size.height);
    return resize(CGSize(m_size.width * f, m_size.height * f));
}

CGSize XQImage::thumbSize(CGSize size, double maxSide) {
    const double f = std::min(maxSide / size.width, maxSide / size.height);
    return CGSize(size.width * f, size.height * f);
}

XQImage::Ptr XQImage::resizeWithFit(CGSize to) {
    return resize(to, Conforming::fit);
}
XQImage::Ptr XQImage::resizeWithFill(CGSize to) {
    return resize(to, Conforming::fill);
}

} // namespace xq
