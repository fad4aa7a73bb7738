/*
 * Checks the resizing calls of XQImage by size, by identity and by sampled colour. A four-coloured
 * picture goes through each call, and the tests then compare the pixel size, the point size, or
 * colours read at chosen places. Where a call has nothing to do or cannot work, the tests pin down
 * which answer comes back: the receiver itself, a new image, or no image.
 */
#include "ImageFixtures.h"
#include "XQDisplayScale.h"
#include "XQImage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;

// The assertions below rely on the layout: red upper left, green upper right, blue lower left,
// white lower right, meeting at the middle of each side.
XQImage::Ptr picture(int w, int h) {
    return XQImage::fromCGImage(fixture::quadrants(w, h));
}

struct MaxSideCase {
    int w, h;
    double maxSide;
    CGSize expected;
};

TEST(XQImageResize, MaxSide) {
    // 1920 × 1080 at 800 scales by 800 ÷ 1920, so the height is 450. 3000 × 10 at 1 would leave a
    // height of about 0.003, which is raised to one pixel.
    const MaxSideCase cases[] = {
        {4000, 3000, 1000, {1000, 750}},
        {1920, 1080, 800, {800, 450}},
        {500, 400, 1000, {500, 400}}, // not enlarged, but a new image
        {3000, 10, 1, {1, 1}},        // both sides at least 1
    };
    for (const auto& c : cases) {
        const auto source = picture(c.w, c.h);
        const auto result = source->resizeWithMaxSide(c.maxSide);
        ASSERT_TRUE(result) << c.w << "x" << c.h;
        EXPECT_EQ(result->size(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(result->image().size(), c.expected);
        // Compares pointers: even the 500 × 400 case, whose size stays the same, must give a
        // separate object with its own id.
        EXPECT_NE(result, source);
        EXPECT_NE(result->id(), source->id());
    }
    // Without pixels there is nothing to scale, whether the image has only a size or wraps a null
    // picture.
    EXPECT_FALSE(XQImage::withSize(CGSize(0, 0))->resizeWithMaxSide(100));
    EXPECT_FALSE(XQImage::fromCGImage(QImage())->resizeWithMaxSide(100));
}

TEST(XQImageResize, MinSideBoundAndWidthHeight) {
    const auto large = picture(4000, 3000);
    // The shorter side, 3000, becomes 1000, and 4000 ÷ 3 = 1333.33 comes out as 1333.
    EXPECT_EQ(large->resizeWithMinSideBoundedTo(1000)->size(), CGSize(1333, 1000));
    const auto small = picture(800, 600);
    EXPECT_EQ(small->resizeWithMinSideBoundedTo(1000), small); // the receiver itself

    const auto vga = picture(640, 480);
    EXPECT_EQ(vga->resizeToWidth(100)->size(), CGSize(100, 75));
    EXPECT_EQ(vga->resizeToHeight(48)->size(), CGSize(64, 48));
    const auto blank = XQImage::withSize(CGSize(10, 10));
    // For an image without pixels these two calls hand back the receiver, while the plain resize
    // gives none, so callers must not treat the two answers alike.
    EXPECT_EQ(blank->resizeToHeight(5), blank);
    EXPECT_EQ(blank->resizeToWidth(5), blank);
    EXPECT_FALSE(blank->resize(CGSize(5, 5)));
}

TEST(XQImageResize, ThumbEnlargesSmallImages) {
    // The longer side is brought to 100 in both directions: 20 grows five times, and so does the
    // width, from 10 to 50.
    EXPECT_EQ(picture(10, 20)->thumb(100)->size(), CGSize(50, 100));
    EXPECT_EQ(XQImage::thumbSize(CGSize(1200, 800), 300), CGSize(300, 200));
}

TEST(XQImageResize, StretchIsExactWithoutCropOrMargins) {
    const auto result = picture(100, 100)->resize(CGSize(300, 100));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), CGSize(300, 100));
    const QImage& p = *result->cgImage();
    EXPECT_TRUE(near(at(p, 5, 5), fixture::red));
    // 140 × 100 ÷ 300 is about 46.7, still left of the colour border at column 50.
    EXPECT_TRUE(near(at(p, 140, 45), fixture::red)); // column 46 of the source, stretched
    EXPECT_TRUE(near(at(p, 160, 5), fixture::green));
    EXPECT_TRUE(near(at(p, 295, 95), fixture::white)); // no margin at the far corner
    EXPECT_TRUE(near(at(p, 5, 95), fixture::blue));
}

// A target side that is not positive or not finite gives no image, so loops that shrink an
// image by a factor end instead of spinning on an empty picture.
TEST(XQImageResize, UnusableTargetsGiveNoImage) {
    const auto source = picture(10, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (CGSize target : {CGSize(0, 10), CGSize(10, 0), CGSize(-5, 5), CGSize(nan, 3), CGSize(inf, 3)})
        EXPECT_FALSE(source->resize(target)) << target.width << "x" << target.height;
    // Fractions round up to whole pixels.
    EXPECT_EQ(source->resize(CGSize(0.2, 4.5))->size(), CGSize(1, 5));
    // A thumb of side 0 is refused, but a width of 0 returns the receiver.
    EXPECT_FALSE(source->thumb(0));
    EXPECT_EQ(source->resizeToWidth(0), source);
}

TEST(XQImageResize, FitKeepsTheWholePictureBetweenTransparentBands) {
    for (double k : {1.0, 2.0}) {
        // The override lasts for one pass of the loop, so each scale starts from a clean state.
        DisplayScale::ScopedOverride scale(k);
        // 200 × 100 shrinks by half to 100 × 50 points, which leaves 25 points free above and
        // below. Rows 10 and 90 therefore fall in the bands, rows 30 and 70 in the picture.
        const auto result = picture(200, 100)->resizeWithFit(CGSize(100, 100));
        ASSERT_TRUE(result) << k;
        EXPECT_EQ(result->image().size(), CGSize(100, 100));
        ASSERT_EQ(result->size(), CGSize(100 * k, 100 * k));
        const QImage& p = *result->cgImage();
        // Takes points and reads pixels: at scale 2 the point (90, 30) is the pixel (180, 60).
        auto px = [&](int x, int y) { return at(p, int(x * k), int(y * k)); };
        EXPECT_EQ(px(50, 10).alpha(), 0) << k;                // top band
        EXPECT_EQ(px(50, 90).alpha(), 0) << k;                // bottom band
        EXPECT_TRUE(near(px(10, 30), fixture::red, 12)) << k; // picture: upper half, left
        EXPECT_TRUE(near(px(90, 30), fixture::green, 12)) << k;
        EXPECT_TRUE(near(px(10, 70), fixture::blue, 12)) << k;
        EXPECT_TRUE(near(px(90, 70), fixture::white, 12)) << k;
    }
}

TEST(XQImageResize, FillCoversTheTargetAndCutsTheOverflow) {
    // 200 × 100 with a red left quarter column band only: fill keeps the middle 100 columns.
    QImage source = fixture::quadrants(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            source.setPixelColor(x, y, QColor(0, 0, 0));
    // The height already fits, so the scale is 1 and 50 columns go from each side, the left 50
    // being the black ones.
    const auto result = XQImage::fromCGImage(source)->resizeWithFill(CGSize(100, 100));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), CGSize(100, 100));
    const QImage& p = *result->cgImage();
    EXPECT_TRUE(near(at(p, 2, 10), fixture::red, 12)); // column 52 of the source, not the black ones
    EXPECT_TRUE(near(at(p, 97, 10), fixture::green, 12));
    EXPECT_TRUE(near(at(p, 2, 97), fixture::blue, 12));
    EXPECT_EQ(at(p, 50, 0).alpha(), 255);
}

TEST(XQImageResize, FitRedrawsAtTheExactPointSize) {
    // The point size keeps its fractions, while the pixel size is rounded up to 101 × 81.
    const auto result = picture(50, 40)->resizeWithFit(CGSize(100.5, 80.9));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image().size(), CGSize(100.5, 80.9));
    EXPECT_EQ(result->size(), CGSize(101, 81));
}

} // namespace
