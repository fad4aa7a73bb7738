/*
 * Composites images onto a target through a per-thread stack of surfaces, each holding a pixel
 * buffer and the QPainter bound to it. Starting pushes a surface, copies paint on the top one, and
 * ending pops it and hands its pixels back, so the target does not show the drawing until then.
 * Rectangles stay in points through clipping and scaling and become pixels just before painting.
 */
#include "XQDraw.h"

#include "XQDisplayScale.h"
#include "XQImageCodecs.h"

#include <QPainter>
#include <memory>
#include <vector>

namespace xq {

namespace {

struct Surface {
    // Not owned: the image given to start() must stay alive and in place until the matching end()
    // writes through this pointer.
    XQPlatformImage* target = nullptr;
    QImage pixels;
    std::unique_ptr<QPainter> painter;
};

// Surfaces stay where they were made: the painter holds the address of their pixels.
thread_local std::vector<std::unique_ptr<Surface>> t_surfaces;

} // namespace

void Draw::start(XQPlatformImage& target) {
    auto owned = std::make_unique<Surface>();
    Surface& surface = *owned;
    surface.target = &target;
    if (target.hasRepresentation()) {
        surface.pixels = codecs::normalized(target.representation());
        // QImage copies share their data, so this gives the surface a buffer of its own to paint
        // on.
        surface.pixels.detach();
    } else {
        const double k = DisplayScale::k();
        const int w = pixelCount(target.width(), k), h = pixelCount(target.height(), k);
        if (w > 0 && h > 0 && codecs::withinPixelLimit(w, h)) {
            surface.pixels = QImage(w, h, codecs::kPixelFormat);
            if (!surface.pixels.isNull())
                surface.pixels.fill(Qt::transparent);
        }
    }
    if (!surface.pixels.isNull()) {
        surface.painter = std::make_unique<QPainter>(&surface.pixels);
        surface.painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        surface.painter->setRenderHint(QPainter::Antialiasing, true);
    }
    // Pushed even when no pixels could be made, so that the matching end() still closes this
    // start() and not an outer one.
    t_surfaces.push_back(std::move(owned));
}

void Draw::copybits(const XQPlatformImage& srcImage, std::optional<CGRect> srcRect,
                    std::optional<CGRect> dstRect, std::optional<CGPoint> dstPoint, double opacity,
                    Composite composite) {
    if (t_surfaces.empty() || !t_surfaces.back()->painter || !srcImage.hasRepresentation())
        return;
    Surface& surface = *t_surfaces.back();
    const CGSize srcPoints = srcImage.size();
    const CGSize dstPoints = surface.target->size();
    if (!(srcPoints.width > 0) || !(srcPoints.height > 0) || !(dstPoints.width > 0) ||
        !(dstPoints.height > 0))
        return;

    const CGRect from = srcRect.value_or(CGRect(srcPoints)).standardized();
    const CGRect to = dstRect ? dstRect->standardized() : CGRect(dstPoint.value_or(CGPoint()), from.size);
    if (from.isEmpty() || to.isEmpty())
        return;
    // Only the part of the source rectangle inside the source is drawn, where it would have
    // landed.
    const CGRect clipped = from.intersection(CGRect(srcPoints));
    if (clipped.isEmpty())
        return;
    // The scale comes from the unclipped rectangles, so clipping trims without stretching: with
    // from (-10, 0, 20, 10) and to (0, 0, 40, 20), only (0, 0, 10, 10) of the source remains and
    // lands at (20, 0, 20, 20).
    const double sx = to.width() / from.width(), sy = to.height() / from.height();
    const CGRect target(to.minX() + (clipped.minX() - from.minX()) * sx,
                        to.minY() + (clipped.minY() - from.minY()) * sy, clipped.width() * sx,
                        clipped.height() * sy);

    const QImage& src = srcImage.representation();
    const double spx = src.width() / srcPoints.width, spy = src.height() / srcPoints.height;
    // Flips y: in a source 50 points high at 2 pixels a point, y from 0 to 20 becomes rows 60 to
    // 99.
    const QRectF srcPixels(clipped.minX() * spx, (srcPoints.height - clipped.maxY()) * spy,
                           clipped.width() * spx, clipped.height() * spy);
    const double tpx = surface.pixels.width() / dstPoints.width,
                 tpy = surface.pixels.height() / dstPoints.height;
    const QRectF dstPixels(target.minX() * tpx, (dstPoints.height - target.maxY()) * tpy,
                           target.width() * tpx, target.height() * tpy);

    QPainter& painter = *surface.painter;
    painter.save();
    painter.setCompositionMode(composite == Composite::copy ? QPainter::CompositionMode_Source
                                                            : QPainter::CompositionMode_SourceOver);
    painter.setOpacity(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0);
    painter.drawImage(dstPixels, src, srcPixels);
    painter.restore();
}

void Draw::end() {
    if (t_surfaces.empty())
        return;
    std::unique_ptr<Surface> surface = std::move(t_surfaces.back());
    t_surfaces.pop_back();
    // The painter must finish while its pixels are still in place, before they are moved into the
    // target.
    if (surface->painter)
        surface->painter->end();
    surface->painter.reset();
    if (!surface->pixels.isNull())
        surface->target->setRepresentation(std::move(surface->pixels));
}

} // namespace xq
