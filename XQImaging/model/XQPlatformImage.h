#pragma once

#include "XQGeometry.h"

#include <QImage>
#include <optional>

namespace xq {

// The platform image inside an XQImage: a size in points plus, when it has pixels, one
// representation (a QImage). An empty platform image has no pixels until something is drawn
// into it (Draw::start), which adds a representation at the display backing scale k pixels a
// point. Points and pixels differ for decoded files (the resolution they record) and for blank
// images made at k > 1.
class XQPlatformImage {
public:
    XQPlatformImage() = default;
    // An empty image of that point size (no pixels).
    explicit XQPlatformImage(CGSize pointSize) : m_size(pointSize) {}
    // Pixels shown at that point size.
    XQPlatformImage(QImage pixels, CGSize pointSize) : m_size(pointSize), m_pixels(std::move(pixels)) {}
    // Pixels at one pixel a point.
    static XQPlatformImage fromPixels(QImage pixels);

    CGSize size() const { return m_size; }
    void setSize(CGSize pointSize) { m_size = pointSize; }
    double width() const { return m_size.width; }
    double height() const { return m_size.height; }

    bool hasRepresentation() const { return !m_pixels.isNull(); }
    const QImage& representation() const { return m_pixels; }
    void setRepresentation(QImage pixels) { m_pixels = std::move(pixels); }

    // The pixels as a pixel image (premultiplied ARGB32), or nothing when it holds none. A
    // proposed rectangle changes nothing: the representation is given whole.
    std::optional<QImage> cgImage() const;

private:
    CGSize m_size;
    QImage m_pixels;
};

// The pixel count that covers `points` at `scale` pixels a point: fractions round up, and a side
// that is not positive or not finite gives 0.
int pixelCount(double points, double scale = 1.0);

} // namespace xq
