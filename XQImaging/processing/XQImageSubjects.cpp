/*
 * Flood fills over a picture's alpha, used to paint enclosed transparent regions and to cut
 * connected shapes out as separate images. Both free functions first render the input into an RGBA
 * bitmap of their own through `workOn`, so their writes do not touch the caller's image. The fills
 * mark a pixel when it is queued, not when it is taken out, which keeps it from being queued
 * twice. The shape search shares its bitmap and its `visited` map with `fillSubjectHoles`: a
 * filled hole appears in the crops taken afterwards and is not scanned again as a new shape. The
 * XQImage methods at the end wrap the free functions and report an image without pixels as no
 * result.
 */
#include "XQImageSubjects.h"

#include "XQColorQt.h"
#include "XQImage.h"
#include "XQImageBitmapPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace xq {

namespace {

// The working bitmap: the picture unscaled, bytes R, G, B, A premultiplied, top row first.
struct Work {
    QImage rgba;
    int w = 0;
    int h = 0;
    // The non-const `scanLine` detaches the QImage when its data is shared, so writes stay in this
    // bitmap; this is also why `alpha` is not const. Neither accessor checks its coordinates.
    uint8_t* at(int x, int y) { return rgba.scanLine(y) + size_t(x) * 4; }
    uint8_t alpha(int x, int y) { return at(x, y)[3]; }
};

// Gives nothing for an empty picture or when the rendering comes back null, so callers can index
// pixels without testing again.
std::optional<Work> workOn(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    Work work{pixels::renderRGBA(image, image.width(), image.height()), image.width(), image.height()};
    if (work.rgba.isNull())
        return std::nullopt;
    return work;
}

// The four edge neighbours in their fixed order: right, left, below, above.
template <class F> void eachNeighbour(int x, int y, int w, int h, F f) {
    // The bounds are tested here, so callbacks may index their grid directly with the position
    // they get. Diagonal cells are not visited: two regions that touch only at a corner stay
    // separate.
    if (x + 1 < w)
        f(x + 1, y);
    if (x - 1 >= 0)
        f(x - 1, y);
    if (y + 1 < h)
        f(x, y + 1);
    if (y - 1 >= 0)
        f(x, y - 1);
}

// Takes 0..1 to a byte by truncation, not rounding: 0.5 gives 127.5 and then 127. The clamp keeps
// the cast within a byte.
uint8_t componentByte(double v) {
    const double b = std::trunc(v * 255.0);
    return uint8_t(std::clamp(b, 0.0, 255.0));
}

// Both ends are inclusive: columns 3 to 5 make a width of 5 - 3 + 1 = 3.
struct Box {
    int minX, maxX, minY, maxY;
};

// Makes the holes of one shape opaque: cells of its box not reached from the box's border
// except through the shape. Filled pixels are marked visited.
void fillSubjectHoles(Work& work, std::vector<bool>& visited, const std::vector<int64_t>& pixelList,
                      const Box& box, int64_t pixelCount, bool fillAll, double percentage) {
    const int bw = box.maxX - box.minX + 1, bh = box.maxY - box.minY + 1;
    // `open` cells are undecided; `outside` ones connect to the box's edge; `taken` ones belong to
    // a hole already collected, whether or not it gets filled.
    enum : uint8_t { open = 0, subject = 1, outside = 2, taken = 3 };
    std::vector<uint8_t> grid(size_t(bw) * size_t(bh), open);
    auto cell = [&](int gx, int gy) -> uint8_t& { return grid[size_t(gx) + size_t(gy) * size_t(bw)]; };
    // The list holds indices into the whole picture. With a picture 10 wide, index 23 is column 3,
    // row 2; a box starting at (2, 1) puts it in cell (1, 1).
    for (const int64_t index : pixelList)
        cell(int(index % work.w) - box.minX, int(index / work.w) - box.minY) = subject;

    std::vector<XQPoint> list;
    auto seed = [&](int gx, int gy) {
        if (cell(gx, gy) == open) {
            cell(gx, gy) = outside;
            list.push_back({gx, gy});
        }
    };
    // A path out of the shape has to cross the edge of its box, so flooding from every edge cell
    // that is not part of the shape finds all that is outside. What stays `open` is enclosed.
    for (int gy = 0; gy < bh; ++gy) {
        if (gy == 0 || gy == bh - 1) {
            for (int gx = 0; gx < bw; ++gx)
                seed(gx, gy);
        } else {
            seed(0, gy);
            seed(bw - 1, gy);
        }
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied, not referenced: `seed` appends to `list` and may move its storage.
        const XQPoint p = list[i];
        eachNeighbour(p.x, p.y, bw, bh, [&](int nx, int ny) { seed(nx, ny); });
    }

    // The limit is truncated to whole pixels: 0.05 of a 150-pixel shape is 7.5, so a hole of 7
    // pixels is filled and one of 8 is left. The count is the shape's own, without its holes.
    const double limitValue = std::trunc(percentage * double(pixelCount));
    for (int gy = 0; gy < bh; ++gy)
        for (int gx = 0; gx < bw; ++gx) {
            if (cell(gx, gy) != open)
                continue;
            // Cells of another shape lying inside the hole are `open` too, so they count towards
            // its size and are filled with it.
            std::vector<XQPoint> region{{gx, gy}};
            cell(gx, gy) = taken;
            for (size_t i = 0; i < region.size(); ++i) {
                const XQPoint p = region[i];
                eachNeighbour(p.x, p.y, bw, bh, [&](int nx, int ny) {
                    if (cell(nx, ny) == open) {
                        cell(nx, ny) = taken;
                        region.push_back({nx, ny});
                    }
                });
            }
            if (!fillAll && !(double(region.size()) <= limitValue))
                continue;
            for (const XQPoint& p : region) {
                const int x = p.x + box.minX, y = p.y + box.minY;
                // Only alpha changes. A fully transparent premultiplied pixel has zero colour
                // bytes, so it turns opaque black.
                work.at(x, y)[3] = 255;
                // With alpha 255 the pixel would pass the caller's threshold test and start a
                // shape of its own if it were not marked.
                visited[size_t(x) + size_t(y) * size_t(work.w)] = true;
            }
        }
}

} // namespace

std::optional<QImage> fillHoles(const QImage& image, const QColor& fillColor) {
    // The colour is tested before the image, so an invalid one prints its message even when the
    // image is empty.
    if (!fillColor.isValid()) {
        std::printf("Impossibile convertire il colore in RGB\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    const QRgba64 c = fillColor.toRgb().rgba64();
    const uint8_t r = componentByte(c.red() / 65535.0), g = componentByte(c.green() / 65535.0),
                  b = componentByte(c.blue() / 65535.0);
    auto work = workOn(image);
    if (!work)
        return std::nullopt;
    const int w = work->w, h = work->h;
    std::vector<bool> visited(size_t(w) * size_t(h), false);
    // Alpha 9 still counts as transparent, while 10 already acts as a wall.
    auto transparent = [&](int x, int y) { return work->alpha(x, y) < 10; };
    std::vector<XQPoint> border;
    // Corners are offered twice, and in a picture one pixel high so is the whole row; the
    // `visited` test drops the repeats.
    auto seed = [&](int x, int y) {
        if (transparent(x, y) && !visited[size_t(x) + size_t(y) * size_t(w)]) {
            visited[size_t(x) + size_t(y) * size_t(w)] = true;
            border.push_back({x, y});
        }
    };
    for (int x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
    for (size_t i = 0; i < border.size(); ++i) {
        const XQPoint p = border[i];
        eachNeighbour(p.x, p.y, w, h, [&](int nx, int ny) { seed(nx, ny); });
    }
    // Runs only after the flood from the border has ended; until then an unvisited transparent
    // pixel could still turn out to be connected to the outside.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (transparent(x, y) && !visited[size_t(x) + size_t(y) * size_t(w)]) {
                uint8_t* p = work->at(x, y);
                p[0] = r;
                p[1] = g;
                p[2] = b;
                // At full alpha the plain colour bytes written above are also the premultiplied
                // ones.
                p[3] = 255;
            }
    return pixels::toImageFormat(work->rgba);
}

std::vector<QImage> xqFindSeparateSubjects(const QImage& image, uint8_t alphaThreshold, int padding,
                                           int minPixelCount, bool fillHoles, double fillHolesPercentage) {
    std::vector<QImage> result;
    auto work = workOn(image);
    if (!work)
        return result;
    // Padding only ever widens a crop: a negative one would trim the subject unevenly (left and
    // top first) and drop a small one altogether.
    padding = std::max(padding, 0);
    const int w = work->w, h = work->h;
    const bool holeFilling = fillHoles || fillHolesPercentage > 0;
    std::vector<bool> visited(size_t(w) * size_t(h), false);
    auto index = [w](int x, int y) { return size_t(x) + size_t(y) * size_t(w); };

    for (int sy = 0; sy < h; ++sy)
        for (int sx = 0; sx < w; ++sx) {
            if (visited[index(sx, sy)])
                continue;
            // The threshold itself counts as background: 0 keeps pixels of alpha 1 and up, and 255
            // finds no shape at all.
            if (work->alpha(sx, sy) <= alphaThreshold) {
                visited[index(sx, sy)] = true;
                continue;
            }
            visited[index(sx, sy)] = true;
            std::deque<XQPoint> queue{{sx, sy}};
            std::vector<int64_t> pixelList{int64_t(index(sx, sy))};
            Box box{sx, sx, sy, sy};
            int64_t pixelCount = 0;
            while (!queue.empty()) {
                const XQPoint p = queue.front();
                queue.pop_front();
                eachNeighbour(p.x, p.y, w, h, [&](int nx, int ny) {
                    if (!visited[index(nx, ny)] && work->alpha(nx, ny) > alphaThreshold) {
                        visited[index(nx, ny)] = true;
                        pixelList.push_back(int64_t(index(nx, ny)));
                        queue.push_back({nx, ny});
                    }
                });
                ++pixelCount;
                box.minX = std::min(box.minX, p.x);
                box.maxX = std::max(box.maxX, p.x);
                box.minY = std::min(box.minY, p.y);
                box.maxY = std::max(box.maxY, p.y);
            }
            // A dropped shape stays marked, so it is not collected again. Its pixels also stay in
            // the bitmap and can show in the crop of a neighbour.
            if (pixelCount < minPixelCount)
                continue;
            // Has to come before the crop is copied, or the filled pixels would be missing from
            // it.
            if (holeFilling)
                fillSubjectHoles(*work, visited, pixelList, box, pixelCount, fillHoles, fillHolesPercentage);

            // In a picture 100 wide, a box over columns 10 to 19 with padding 2 gives left 8 and
            // right 22, so x1 is 23 and the crop is 15 wide: two columns spare on the left, three
            // on the right. The 64-bit sums keep a huge padding from overflowing.
            const int64_t left = std::max<int64_t>(int64_t(box.minX) - padding, 0);
            const int64_t top = std::max<int64_t>(int64_t(box.minY) - padding, 0);
            const int64_t right = std::min<int64_t>(int64_t(box.maxX) + 1 + padding, w - 1);
            const int64_t bottom = std::min<int64_t>(int64_t(box.maxY) + 1 + padding, h - 1);
            // The crop keeps only what lies inside the picture; nothing inside, no image.
            const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
            const int64_t x1 = std::min<int64_t>(right + 1, w), y1 = std::min<int64_t>(bottom + 1, h);
            if (x1 <= x0 || y1 <= y0)
                continue;
            // `copy` makes a deep copy, so holes filled for later shapes do not alter crops
            // already taken.
            const QImage crop = work->rgba.copy(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
            if (!crop.isNull())
                result.push_back(pixels::toImageFormat(crop));
        }
    return result;
}

XQImage::Ptr XQImage::fillHoles(const XQColor& with) const {
    const QColor color = toQColor(with);
    if (!m_cgImage)
        return nullptr;
    // The `xq::` is needed: inside a member function the plain name finds XQImage::fillHoles
    // first.
    const auto filled = xq::fillHoles(*m_cgImage, color);
    if (!filled)
        return nullptr;
    return fromCGImage(*filled);
}

// No value means there were no pixels to search; an empty list means the search ran and kept no
// shape.
std::optional<std::vector<XQImage::Ptr>> XQImage::xqFindSeparateSubjects(uint8_t alphaThreshold, int padding,
                                                                         int minPixelCount, bool fillHoles,
                                                                         double fillHolesPercentage) const {
    if (!m_cgImage)
        return std::nullopt;
    std::vector<Ptr> result;
    for (const QImage& crop : xq::xqFindSeparateSubjects(*m_cgImage, alphaThreshold, padding, minPixelCount,
                                                         fillHoles, fillHolesPercentage))
        result.push_back(fromCGImage(crop));
    return result;
}

} // namespace xq
