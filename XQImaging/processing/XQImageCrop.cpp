#include "XQImageCrop.h"

#include "XQCanvas.h"
#include "XQImage.h"

#include <QRect>
#include <algorithm>
#include <cmath>

namespace xq {

int64_t xqInt(double value) {
    if (std::isnan(value))
        return 0;
    return int64_t(std::trunc(std::clamp(value, -9.0e18, 9.0e18)));
}

double xqDivided(double value, int64_t by) {
    if (by == 0)
        return std::nan("");
    const int64_t whole = xqInt(value);
    int64_t quotient = whole / by;
    if (whole % by != 0)
        ++quotient;
    return double(quotient);
}

bool xqIsInt(double value) {
    return value == std::trunc(value);
}

// ---- Cropping

std::optional<QImage> XQImage::cropToCGImnage(const CGRect& rect) const {
    if (!m_cgImage)
        return std::nullopt;
    const double W = m_cgImage->width(), H = m_cgImage->height();
    // Rounded outward to whole pixels, then clipped to the picture.
    const double x0 = std::max(std::floor(rect.minX()), 0.0), y0 = std::max(std::floor(rect.minY()), 0.0);
    const double x1 = std::min(std::ceil(rect.maxX()), W), y1 = std::min(std::ceil(rect.maxY()), H);
    if (!(x1 > x0) || !(y1 > y0)) // also a rectangle that is not a number
        return std::nullopt;
    QImage cropped = m_cgImage->copy(QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
    if (cropped.isNull())
        return std::nullopt;
    return cropped;
}

XQImage::Ptr XQImage::cropToTargetRect(const CGRect& rect) const {
    const auto cropped = cropToCGImnage(rect);
    if (!cropped)
        return nullptr;
    return fromCGImage(*cropped);
}

// ---- Tiles

namespace {
// How many tiles of `tile` stepping by `step` (> 0) the split makes along a side of `side`: the
// first, then one more for each step until a tile reaches the end.
double tileCount(double side, double tile, double step) {
    if (!(tile < side))
        return 1;
    return std::ceil((side - tile) / step) + 1;
}
} // namespace

XQImage::TileGrid XQImage::split(CGSize to, int64_t tileBorder) const {
    const double w = to.width, h = to.height;
    const int64_t b = tileBorder;
    // Tiles must move forward: each step is w − 2b across and h − 2b down.
    if (b < 0 || !(w > 2.0 * double(b)) || !(h > 2.0 * double(b)) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const double W = m_size.width, H = m_size.height;
    // A tile just over twice the border steps by a sliver: refuse a grid with more tiles than the
    // picture has pixels before making any of it.
    const double tiles = tileCount(W, w, w - 2.0 * double(b)) * tileCount(H, h, h - 2.0 * double(b));
    if (!(tiles <= std::max(W * H, 1.0)))
        return {};
    TileGrid grid;
    for (int64_t r = 0;; ++r) {
        std::vector<Ptr> row;
        const double y = double(r) * h - 2.0 * double(r * b);
        for (int64_t c = 0;; ++c) {
            const double x = double(c) * w - 2.0 * double(c * b);
            if (m_cgImage)
                if (Ptr tile = cropToTargetRect(CGRect(x, y, w, h)))
                    row.push_back(std::move(tile));
            if (!(x + w < W))
                break;
        }
        grid.push_back(std::move(row));
        if (!(y + h < H))
            break;
    }
    return grid;
}

XQImage::TileGrid XQImage::split(std::optional<double> toWidth, std::optional<double> height,
                                 int64_t tileBorder) const {
    return split(CGSize(toWidth.value_or(m_size.width), height.value_or(m_size.height)), tileBorder);
}

XQImage::TileGrid XQImage::split(std::optional<int64_t> rows, std::optional<int64_t> columns) const {
    if ((rows && *rows == 0) || (columns && *columns == 0))
        return {};
    const double w = rows ? xqDivided(m_size.width, *rows) : m_size.width;
    const double h = columns ? xqDivided(m_size.height, *columns) : m_size.height;
    return split(CGSize(w, h), 0);
}

XQImage::TileGrid XQImage::boundedSplit(std::optional<double> toWidth, bool widthIsMax,
                                        std::optional<double> height, bool heightIsMax) const {
    // The tile size along one side, or nothing when no count of tiles follows from the value.
    auto tileSide = [](double side, std::optional<double> value, bool isMax) -> std::optional<double> {
        if (!value)
            return side;
        if (!isMax)
            return *value;
        double count = side / *value;
        if (!xqIsInt(count))
            count = std::trunc(count + 1);
        if (!(count >= 1) || !std::isfinite(count))
            return std::nullopt;
        return xqDivided(side, xqInt(count));
    };
    const auto w = tileSide(m_size.width, toWidth, widthIsMax);
    const auto h = tileSide(m_size.height, height, heightIsMax);
    if (!w || !h)
        return {};
    return split(CGSize(*w, *h), 0);
}

// ---- Joining

namespace {

// The image resized to `size`, or the image itself when that fails.
XQImage::Ptr resizedOrSelf(const XQImage::Ptr& image, CGSize size) {
    XQImage::Ptr resized = image->resize(size);
    return resized ? resized : image;
}

XQCanvasLayer joinLayer(const XQImage::Ptr& image, CGPoint position) {
    XQCanvasLayer::Source source(XQCanvasLayer::Source::Identification::image, std::nullopt, std::nullopt,
                                 image);
    return XQCanvasLayer(XQCanvasLayer::newLayerId(), XQCanvasLayer::LayerType::image, std::move(source),
                         XQSpatialConforming::none,
                         XQCanvasLayer::Transform(CGPoint(0.5, 0.5), position, 1, 1));
}

} // namespace

XQImage::Ptr XQImage::join(const Ptr& first, const Ptr& with, JoinOrientation orientation,
                           ScaleMode scaleMode) {
    if (!first || !with) {
        const Ptr present = first ? first : with;
        return present ? present : withSize(CGSize());
    }
    Ptr a = first, b = with;
    const bool reduce = scaleMode == ScaleMode::min;
    if (orientation == JoinOrientation::horizontal) {
        const double ah = a->size().height, bh = b->size().height;
        // The image to change is the taller one (min) or the shorter one (max).
        if (reduce ? bh < ah : ah < bh)
            a = resizedOrSelf(a, CGSize(a->size().width * bh / ah, bh));
        else if (reduce ? ah < bh : bh < ah)
            b = resizedOrSelf(b, CGSize(b->size().width * ah / bh, ah));
    } else {
        const double aw = a->size().width, bw = b->size().width;
        if (reduce ? bw < aw : aw < bw)
            a = resizedOrSelf(a, CGSize(bw, a->size().height * bw / aw));
        else if (reduce ? aw < bw : bw < aw)
            b = resizedOrSelf(b, CGSize(aw, b->size().height * aw / bw));
    }

    const CGSize A = a->size(), B = b->size();
    const bool horizontal = orientation == JoinOrientation::horizontal;
    const double W = horizontal ? A.width + B.width : A.width;
    const double H = horizontal ? A.height : A.height + B.height;

    // Positions are fractions of the canvas, x from the left, y from the bottom.
    XQCanvas canvas{XQCanvas::Size(CGSize(W, H))};
    if (horizontal) {
        canvas.layerList.push_back(joinLayer(a, CGPoint(A.width / (2 * W), 0.5)));
        canvas.layerList.push_back(joinLayer(b, CGPoint((A.width + B.width / 2) / W, B.height / (2 * H))));
    } else {
        canvas.layerList.push_back(joinLayer(a, CGPoint(0.5, 1 - A.height / (2 * H))));
        canvas.layerList.push_back(
            joinLayer(b, CGPoint(B.width / (2 * W), 1 - (A.height + B.height / 2) / H)));
    }
    return canvas.getImage();
}

} // namespace xq
