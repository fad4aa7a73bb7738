/*
 * Checks cropping, splitting and joining by where pixels end up, not only by sizes. The crop and
 * split sources store each pixel's own coordinates in its red and green channels, so the top-left
 * pixel of a result tells which source pixel it was cut from. That reading is turned into a
 * rectangle and compared with the expected one, for a grid tile by tile against lists of column
 * and row positions. Joins use flat colours instead and probe single pixels on both sides of the
 * seam. Images that have a size but no pixels run through all three groups, because each operation
 * answers them differently.
 */
#include "ImageFixtures.h"
#include "XQDisplayScale.h"
#include "XQImage.h"
#include "XQImageCrop.h"

#include <QRect>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;

// Compares unequal to everything, itself included, so a result that may be NaN is checked with
// std::isnan and not with EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every pixel names its own place: red = x, green = y, blue 200, opaque.
QImage coordinates(int w, int h, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    // Drawn in one 32-bit format and converted at the end, so every requested format starts from
    // the same colours.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Coordinates wrap at 256, so a colour names one place only in pictures up to 256 pixels a
    // side; the largest here is 100.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, 200));
    return image.convertToFormat(format);
}

XQImage::Ptr coordinateImage(int w, int h) {
    return XQImage::fromCGImage(coordinates(w, h));
}

// The source pixel a tile's top-left pixel came from, and the tile's pixel size.
QRect origin(const XQImage::Ptr& tile) {
    // The tile and its pixels are dereferenced unchecked, so the caller must know that both exist.
    const QColor c = at(*tile->cgImage(), 0, 0);
    return QRect(c.red(), c.green(), tile->cgImage()->width(), tile->cgImage()->height());
}

TEST(XQTileArithmetic, DividedIsRoundedUp) {
    struct Case {
        double value;
        int64_t by;
        double expected;
    };
    // The fraction of the value is dropped before dividing, and only the quotient is rounded up:
    // 7.9 by 2 is 7 / 2 = 3.5 and gives 4, while 100.99 by 1 gives 100 and not 101.
    const Case cases[] = {
        {100, 3, 34}, {9, 3, 3}, {7.9, 2, 4}, {10, 6, 2}, {1, 4, 1}, {0, 4, 0}, {100.99, 1, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xqDivided(c.value, c.by), c.expected) << c.value << " / " << c.by;
    // Division by zero must come back as NaN, not as infinity or a trap.
    EXPECT_TRUE(std::isnan(xqDivided(10, 0)));

    // Truncation goes toward zero; rounding down would give -3 here.
    EXPECT_EQ(xqInt(-2.7), -2);
    EXPECT_EQ(xqInt(2.7), 2);
    // A plain cast of NaN to an integer is undefined in C++, so the helper has to settle on a
    // value itself.
    EXPECT_EQ(xqInt(nan), 0);
    EXPECT_EQ(xqCGFloat(7), 7.0);
    EXPECT_TRUE(xqIsInt(3.0));
    // Negative zero compares equal to zero and so counts as a whole number.
    EXPECT_TRUE(xqIsInt(-0.0));
    EXPECT_FALSE(xqIsInt(3.5));
    EXPECT_FALSE(xqIsInt(nan));
}

// Sends the same rectangle through the three crop calls, which must agree on the area kept and on
// when there is nothing to keep.
TEST(XQImageCrop, RoundsOutwardAndClips) {
    struct Case {
        const char* name;
        CGRect rect;
        QRect expected; // null: no image
    };
    // Edges move outward to whole pixels and are then clipped to the 4 x 2 image. A rectangle from
    // 0.5 to 1.5 becomes 0 to 2; one starting at 3.5, 1.5 starts at 3, 1 and ends at the image's
    // corner, leaving one pixel. A negative size reaches back from its origin: 3 with width -2
    // spans 1 to 3. Starting at x = 4 only touches the right edge and keeps nothing.
    const Case cases[] = {
        {"whole pixels", {1, 0, 2, 1}, QRect(1, 0, 2, 1)},
        {"fractions outward", {0.5, 0.5, 1, 1}, QRect(0, 0, 2, 2)},
        {"before the origin", {-1, -1, 2, 2}, QRect(0, 0, 1, 1)},
        {"past the far corner", {3.5, 1.5, 5, 5}, QRect(3, 1, 1, 1)},
        {"negative size", {3, 2, -2, -1}, QRect(1, 1, 2, 1)},
        {"the whole image and more", {-10, -10, 100, 100}, QRect(0, 0, 4, 2)},
        {"right of the image", {4, 0, 1, 1}, QRect()},
        {"below the image", {0, 2, 4, 1}, QRect()},
        {"empty", {1, 1, 0, 0}, QRect()},
        {"not a number", {nan, 0, 2, 2}, QRect()},
    };
    const auto image = coordinateImage(4, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = image->cropToCGImnage(c.rect);
        const auto cropped = image->cropToTargetRect(c.rect);
        const auto same = image->crop(c.rect);
        // A null rectangle stands for a refusal, and the continue keeps the dereferences below
        // from running on missing results.
        if (c.expected.isNull()) {
            EXPECT_FALSE(pixels);
            EXPECT_FALSE(cropped);
            EXPECT_FALSE(same);
            continue;
        }
        ASSERT_TRUE(pixels && cropped && same);
        EXPECT_EQ(QRect(origin(cropped)), c.expected);
        EXPECT_EQ(origin(same), c.expected);
        // The size follows the rounded area, so the 1 x 1 rectangle at 0.5, 0.5 reports 2 x 2.
        EXPECT_EQ(cropped->size(), CGSize(c.expected.width(), c.expected.height()));
        // Compares all pixels, where the origin checks look only at the first pixel and the
        // dimensions.
        EXPECT_EQ(*pixels, coordinates(4, 2).copy(c.expected));
    }
    // A size alone is not enough: without pixels even a rectangle inside the image gives no crop.
    EXPECT_FALSE(XQImage::withSize(CGSize(4, 2))->cropToTargetRect(CGRect(0, 0, 1, 1)));
}

TEST(XQImageCrop, KeepsThePixelFormat) {
    for (const auto format : {QImage::Format_RGB888, QImage::Format_Grayscale16, QImage::Format_RGBA64}) {
        const auto image = XQImage::fromCGImage(coordinates(4, 2));
        // Replaces the 32-bit pixels with the same picture in the format under test.
        image->setCGImage(coordinates(4, 2, format));
        const auto pixels = image->cropToCGImnage(CGRect(1, 1, 2, 1));
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->format(), format);
        EXPECT_EQ(*pixels, coordinates(4, 2, format).copy(1, 1, 2, 1));
    }
}

// Describes a grid as columns times rows: the tile in row r and column c starts at xs[c], ys[r]
// and measures widths[c] by heights[r]. Hence xs and widths must be equally long, and so must ys
// and heights.
struct SplitCase {
    const char* name;
    int w, h; // the image
    CGSize tile;
    int64_t border;
    std::vector<int> xs, ys;          // tile origins across and down
    std::vector<int> widths, heights; // tile sizes across and down
};

void expectGrid(const XQImage::TileGrid& grid, const SplitCase& c) {
    // The counts are asserted before the lists are indexed by them. A failed assertion leaves only
    // this helper, so the caller's loop goes on to its next case.
    ASSERT_EQ(grid.size(), c.ys.size());
    for (size_t r = 0; r < grid.size(); ++r) {
        ASSERT_EQ(grid[r].size(), c.xs.size()) << "row " << r;
        for (size_t col = 0; col < grid[r].size(); ++col)
            EXPECT_EQ(origin(grid[r][col]), QRect(c.xs[col], c.ys[r], c.widths[col], c.heights[r]))
                << "row " << r << ", column " << col;
    }
}

TEST(XQImageSplit, TilesStepAndOverlap) {
    // Tiles step by their side less twice the border, and no further tile starts once one reaches
    // the far edge. With side 50 and border 5 the step is 40: tiles start at 0, 40 and 80, and the
    // last is cut to 20. On the 4 x 2 image side 3 and border 1 step by 1, and the tile at 1
    // already ends at 4, so there are two columns.
    const SplitCase cases[] = {
        {"even halves", 100, 100, {50, 50}, 0, {0, 50}, {0, 50}, {50, 50}, {50, 50}},
        {"border 5", 100, 100, {50, 50}, 5, {0, 40, 80}, {0, 40, 80}, {50, 50, 20}, {50, 50, 20}},
        {"one row, last tile partial", 100, 60, {30, 60}, 0, {0, 30, 60, 90}, {0}, {30, 30, 30, 10}, {60}},
        {"two by one", 2, 1, {1, 1}, 0, {0, 1}, {0}, {1, 1}, {1}},
        {"one by two", 1, 2, {1, 1}, 0, {0}, {0, 1}, {1}, {1, 1}},
        {"overlap on four by two", 4, 2, {3, 3}, 1, {0, 1}, {0}, {3, 3}, {2}},
        {"tile larger than the image", 4, 2, {10, 10}, 0, {0}, {0}, {4}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectGrid(coordinateImage(c.w, c.h)->split(c.tile, c.border), c);
    }
}

TEST(XQImageSplit, TileSizesFromCountsAndBounds) {
    struct Case {
        // Only the name and the expected positions and sizes are read from this; the split has
        // already been made when the case is built.
        SplitCase expected;
        XQImage::TileGrid grid;
    };
    const auto i100x60 = coordinateImage(100, 60);
    const auto i100x90 = coordinateImage(100, 90);
    const auto i10x4 = coordinateImage(10, 4);
    const auto i100x10 = coordinateImage(100, 10);
    // The argument type picks the meaning: a double is a tile size, an int64_t a count, and
    // nullopt keeps the whole side. A count of 6 over 10 pixels gives 10 / 6 rounded up, 2, and so
    // five tiles. A maximum of 30 over 100 pixels needs four tiles and evens them out at 25, while
    // a plain 30 leaves a last tile of 10.
    const Case cases[] = {
        {{"whole image", 100, 60, {}, 0, {0}, {0}, {100}, {60}},
         i100x60->split(std::nullopt, std::nullopt, 0)},
        {{"width only", 100, 60, {}, 0, {0, 40, 80}, {0}, {40, 40, 20}, {60}},
         i100x60->split(40.0, std::nullopt, 0)},
        {{"height with border", 100, 60, {}, 2, {0}, {0, 26, 52}, {100}, {30, 30, 8}},
         i100x60->split(std::nullopt, 30.0, 2)},
        // The first count divides the width.
        {{"rows 2, columns 3", 100, 90, {}, 0, {0, 50}, {0, 30, 60}, {50, 50}, {30, 30, 30}},
         i100x90->split(int64_t(2), int64_t(3))},
        {{"rounded up: fewer tiles", 10, 4, {}, 0, {0, 2, 4, 6, 8}, {0}, {2, 2, 2, 2, 2}, {4}},
         i10x4->split(int64_t(6), std::nullopt)},
        {{"bounded by a maximum", 100, 10, {}, 0, {0, 25, 50, 75}, {0}, {25, 25, 25, 25}, {10}},
         i100x10->boundedSplit(30.0, true, std::nullopt, false)},
        {{"bounded exactly", 100, 10, {}, 0, {0, 25, 50, 75}, {0}, {25, 25, 25, 25}, {10}},
         i100x10->boundedSplit(25.0, true, std::nullopt, false)},
        {{"a plain size", 100, 10, {}, 0, {0, 30, 60, 90}, {0}, {30, 30, 30, 10}, {10}},
         i100x10->boundedSplit(30.0, false, std::nullopt, false)},
        {{"a maximum larger than the side", 100, 10, {}, 0, {0}, {0, 5}, {100}, {5, 5}},
         i100x10->boundedSplit(200.0, true, 6.0, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.name);
        expectGrid(c.grid, c.expected);
    }
}

TEST(XQImageSplit, TilesThatCannotMoveGiveAnEmptyGrid) {
    const auto image = coordinateImage(4, 2);
    struct Case {
        const char* name;
        XQImage::TileGrid grid;
    };
    // The step is the tile less twice the border, so 10 with border 5 would never advance. 10.0001
    // with border 5 advances by 0.0001, about 900,000 tiles along a side of 100 against 10,000
    // pixels in the whole picture. The limit also holds for an image with a size but no pixels.
    const Case cases[] = {
        {"width twice the border", image->split(CGSize(10, 11), 5)},
        {"height twice the border", image->split(CGSize(11, 10), 5)},
        {"negative border", image->split(CGSize(2, 2), -1)},
        {"zero tile", image->split(CGSize(0, 0), 0)},
        {"negative tile", image->split(CGSize(-2, 2), 0)},
        {"tile not a number", image->split(CGSize(nan, 2), 0)},
        {"infinite tile", image->split(CGSize(std::numeric_limits<double>::infinity(), 2), 0)},
        {"no rows", image->split(int64_t(0), int64_t(2))},
        {"no columns", image->split(int64_t(2), int64_t(0))},
        {"negative count", image->split(int64_t(-2), std::nullopt)},
        {"bounded by zero", image->boundedSplit(0.0, true, std::nullopt, false)},
        {"bounded by a negative size", image->boundedSplit(-3.0, true, std::nullopt, false)},
        {"plain zero size", image->boundedSplit(0.0, false, std::nullopt, false)},
        // Steps of a sliver: more tiles than the picture has pixels.
        {"tile just over twice the border", coordinateImage(100, 100)->split(CGSize(10.0001, 10.0001), 5)},
        {"only across", coordinateImage(100, 100)->split(CGSize(10.0001, 50), 5)},
        {"only down", coordinateImage(100, 100)->split(CGSize(50, 10.0001), 5)},
        {"without pixels", XQImage::withSize(CGSize(100, 100))->split(CGSize(10.0001, 10.0001), 5)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.grid.empty()) << c.name << ": " << c.grid.size() << " rows";
}

TEST(XQImageSplit, AsManyTilesAsPixelsAreStillMade) {
    // 4 × 2 pixels in 1 × 1 tiles: eight tiles, one a pixel, the most a split may make.
    const auto image = coordinateImage(4, 2);
    // Reaching the limit exactly is still allowed; only going past it empties the grid.
    const auto grid = image->split(CGSize(1, 1), 0);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid[0].size(), 4u);
    EXPECT_EQ(grid[1].size(), 4u);
}

TEST(XQImageSplit, WithoutPixelsEveryRowIsEmpty) {
    const auto grid = XQImage::withSize(CGSize(100, 100))->split(CGSize(50, 50), 5);
    // Rows are counted from the size alone, three at a step of 40, although no tile can be cut.
    // This differs from a refused split, which has no rows at all.
    ASSERT_EQ(grid.size(), 3u);
    for (const auto& row : grid)
        EXPECT_TRUE(row.empty());
}

// One flat colour stays the same when resized, so a probed pixel tells which source it belongs to.
XQImage::Ptr solid(int w, int h, const QColor& color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return XQImage::fromCGImage(image);
}

TEST(XQImageJoin, MatchesOneSideAndPlacesTheFirstImageFirst) {
    struct Probe {
        int x, y;
        QColor color;
    };
    struct Case {
        const char* name;
        CGSize a, b;
        XQImage::JoinOrientation orientation;
        XQImage::ScaleMode mode;
        CGSize expected;
        std::vector<Probe> probes;
    };
    using O = XQImage::JoinOrientation;
    using M = XQImage::ScaleMode;
    const QColor red = fixture::red, blue = fixture::blue;
    // The side that must match is scaled to the smaller or larger of the two and the other side
    // follows in proportion. With min, 200 x 100 beside 100 x 50 shrinks to 100 x 50, so the
    // canvas is 200 x 50 and blue starts at x = 100. With max, 100 x 50 above 200 x 80 grows to
    // 200 x 100, and the heights add up to 180.
    const Case cases[] = {
        {"side by side, the taller reduced",
         {200, 100},
         {100, 50},
         O::horizontal,
         M::min,
         {200, 50},
         {{50, 25, red}, {99, 0, red}, {100, 49, blue}, {150, 25, blue}}},
        {"side by side, the shorter enlarged",
         {100, 50},
         {100, 100},
         O::horizontal,
         M::max,
         {300, 100},
         {{100, 50, red}, {199, 99, red}, {200, 0, blue}, {250, 50, blue}}},
        {"stacked, the narrower enlarged",
         {100, 50},
         {200, 80},
         O::vertical,
         M::max,
         {200, 180},
         {{100, 50, red}, {0, 99, red}, {199, 100, blue}, {100, 140, blue}}},
        {"stacked, the wider reduced",
         {40, 20},
         {20, 20},
         O::vertical,
         M::min,
         {20, 30},
         {{10, 5, red}, {10, 9, red}, {10, 10, blue}, {0, 29, blue}}},
        {"equal heights need no resize",
         {2, 1},
         {3, 1},
         O::horizontal,
         M::min,
         {5, 1},
         {{0, 0, red}, {1, 0, red}, {2, 0, blue}, {4, 0, blue}}},
        {"equal widths stacked",
         {1, 2},
         {1, 2},
         O::vertical,
         M::max,
         {1, 4},
         {{0, 0, red}, {0, 1, red}, {0, 2, blue}, {0, 3, blue}}},
    };
    for (const double k : {1.0, 2.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at k = " << k);
            // Holds until the end of this iteration and is set before any image is made. Sizes and
            // probes are the same for both factors, so the display scale must not leak into the
            // result.
            DisplayScale::ScopedOverride scale(k);
            const auto a = solid(int(c.a.width), int(c.a.height), red);
            const auto b = solid(int(c.b.width), int(c.b.height), blue);
            const auto joined = XQImage::join(a, b, c.orientation, c.mode);
            ASSERT_TRUE(joined);
            ASSERT_TRUE(joined->cgImage());
            EXPECT_EQ(joined->size(), c.expected);
            for (const auto& p : c.probes)
                EXPECT_TRUE(near(at(*joined->cgImage(), p.x, p.y), p.color, 2))
                    << "(" << p.x << ", " << p.y << ") "
                    << at(*joined->cgImage(), p.x, p.y).name().toStdString();
            // The sources are left as they were.
            EXPECT_EQ(a->size(), c.a);
            EXPECT_EQ(b->size(), c.b);
        }
}

TEST(XQImageJoin, AnImageThatCannotBeResizedStaysAsItIs) {
    // The first image has no pixels: it keeps its height, and so does the canvas.
    const auto blank = XQImage::withSize(CGSize(10, 10));
    const auto b = solid(4, 2, fixture::blue);
    const auto joined =
        XQImage::join(blank, b, XQImage::JoinOrientation::horizontal, XQImage::ScaleMode::min);
    ASSERT_TRUE(joined);
    // Min asks for the smaller height, 2, but the blank image cannot shrink to it. The widths add
    // up to 14 and the canvas takes the blank image's height of 10.
    EXPECT_EQ(joined->size(), CGSize(14, 10));
    // The second image sits at the bottom right; the blank first one leaves its part clear.
    EXPECT_TRUE(near(at(*joined->cgImage(), 12, 9), fixture::blue, 2));
    // No tolerance here: the part must be fully clear.
    EXPECT_TRUE(near(at(*joined->cgImage(), 5, 5), fixture::clear, 0));
}

} // namespace
