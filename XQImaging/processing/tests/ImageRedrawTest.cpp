/*
 * Checks how pictures are scaled to a new size: stepwise reduction to a target or to a single
 * pixel, and two redraws, v3 and v4, that differ in how they read the requested size and in what
 * they do when it is unusable. A typical test builds a source picture, captures standard output
 * around one XQImageHelper call, then compares the printed trace, the returned pointer, the sizes
 * and a few sampled pixels. Throughout, size() on a picture with pixels is its pixel size, while
 * image().size() is its size in points, so the two part once the display scale is not 1.
 */
#include "ImageFixtures.h"
#include "XQDisplayScale.h"
#include "XQImage.h"
#include "XQImageHelper.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Red and green lie over blue and white, so a result that is cropped, flipped or mirrored shows a
// wrong colour at the sampled points.
XQImage::Ptr picture(int w, int h) {
    return XQImage::fromCGImage(fixture::quadrants(w, h));
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ReduceCase {
    const char* name;
    CGSize source; // (0, 0): an image without pixels
    CGSize target;
    // The exact text expected on standard output, which also tells how the work was split. A step
    // prints "res" and, when it succeeds, "res done"; the "reduceImageToSize done" lines come
    // together at the end, one per step, as nested calls return. Empty means the target is turned
    // down before any step starts.
    const char* lines;
    CGSize expected;
    bool sameObject; // the receiver comes back
};

// A large reduction goes through intermediate pictures. With 8 × 8 and a target of 0.5 × 0.5, the
// first step reaches 2 × 2, the second would have a side of 0 and fails, and the 2 × 2 picture is
// the result. Unusable targets give back the source itself, not null.
TEST(XQImageReduce, ToSizeStepsAndLines) {
    const ReduceCase cases[] = {
        {"two quarter steps",
         {4000, 1000},
         {400, 100},
         "res\nres done\nres\nres done\nreduceImageToSize done\nreduceImageToSize done\n",
         {400, 100},
         false},
        {"one step up", {100, 100}, {200, 200}, "res\nres done\nreduceImageToSize done\n", {200, 200}, false},
        {"each side its own step", {4, 2}, {1, 2}, "res\nres done\nreduceImageToSize done\n", {1, 2}, false},
        // A step that cannot be made (a side of 0) leaves the last image reached.
        {"step to nothing",
         {8, 8},
         {0.5, 0.5},
         "res\nres done\nres\nreduceImageToSize done\nreduceImageToSize done\n",
         {2, 2},
         false},
        {"no pixels", {0, 0}, {10, 10}, "res\nreduceImageToSize done\n", {10, 10}, true},
        {"zero target", {8, 8}, {0, 4}, "", {8, 8}, true},
        {"negative target", {8, 8}, {-1, -1}, "", {8, 8}, true},
        {"target not a number", {8, 8}, {nan, 4}, "", {8, 8}, true},
        {"infinite target", {8, 8}, {std::numeric_limits<double>::infinity(), 4}, "", {8, 8}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = c.source.width > 0 ? picture(int(c.source.width), int(c.source.height))
                                               : XQImage::withSize(CGSize(10, 10));
        // Capture starts after the source is built, so that only the reduction's own output is
        // compared.
        CaptureStdout();
        const auto result = XQImageHelper::reduceImageToSize(source, c.target);
        EXPECT_EQ(GetCapturedStdout(), c.lines);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.expected);
        // Compares pointers, not pixels: an equal copy would not count as the same object.
        EXPECT_EQ(result == source, c.sameObject);
    }
}

TEST(XQImageReduce, ToOnePixel) {
    struct Case {
        int w, h;
    };
    // The shapes include odd sides and sides already at 1, where one direction has nothing left to
    // shrink while the other still has.
    for (const Case c : {Case{100, 30}, Case{7, 7}, Case{2, 1}, Case{1, 2}, Case{4, 2}, Case{33, 8}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        QImage solid(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        // In a single colour any averaging gives that colour back, so only rounding can move the
        // result, whatever steps were taken.
        solid.fill(QColor(200, 100, 50));
        const auto source = XQImage::fromCGImage(solid);
        const auto result = XQImageHelper::reduceImageTo1x1Pixels(source);
        ASSERT_TRUE(result);
        EXPECT_NE(result, source);
        EXPECT_EQ(result->size(), CGSize(1, 1));
        EXPECT_TRUE(near(at(*result->cgImage(), 0, 0), QColor(200, 100, 50), 2));
    }
    // Four equal quadrants average to their mean.
    const auto mean = XQImageHelper::reduceImageTo1x1Pixels(picture(64, 64));
    // When each channel is full in two quadrants of four, its mean is 2 × 255 / 4 = 127.5, hence
    // the middle grey.
    EXPECT_TRUE(near(at(*mean->cgImage(), 0, 0), QColor(128, 128, 128), 12))
        << at(*mean->cgImage(), 0, 0).name().toStdString();
    // Without pixels the first step fails: the image itself.
    const auto blank = XQImage::withSize(CGSize(100, 30));
    EXPECT_EQ(XQImageHelper::reduceImageTo1x1Pixels(blank), blank);
}

struct RedrawCase {
    const char* name;
    CGSize size;
    const char* lines;
    CGSize pixels; // (0, 0): no image
};

// Version 3 takes the size as whole pixels, dropping fractions: 2.9 × 1.5 becomes 2 × 1, and a
// width of 0.5 becomes 0 and fails. Failure gives null, unlike the reduction above, which hands
// back a picture.
TEST(XQImageRedraw, Version3LinesAndSizes) {
    const auto source = picture(400, 300);
    const RedrawCase cases[] = {
        {"smaller", {100, 75}, "resizeImage_v3\nresizeImage_v3 done\n", {100, 75}},
        {"fractions truncated", {2.9, 1.5}, "resizeImage_v3\nresizeImage_v3 done\n", {2, 1}},
        {"no width", {0, 10}, "resizeImage_v3\nresizeImage_v3 failed\n", {}},
        {"under one pixel", {0.5, 10}, "resizeImage_v3\nresizeImage_v3 failed\n", {}},
        {"negative", {-4, -4}, "resizeImage_v3\nresizeImage_v3 failed\n", {}},
        {"not a number", {nan, 4}, "resizeImage_v3\nresizeImage_v3 failed\n", {}},
        {"beyond the pixel limit", {40000, 40000}, "resizeImage_v3\nresizeImage_v3 failed\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        const auto result = XQImageHelper::resizeImage_v3(source, c.size);
        EXPECT_EQ(GetCapturedStdout(), c.lines);
        // A zero width marks the cases that must fail; the loop moves on because there is no
        // result to read a size from.
        if (c.pixels.width == 0) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.pixels);
    }
}

TEST(XQImageRedraw, Version3DrawsTheWholePictureAndPointsFollowTheScale) {
    const auto source = picture(400, 300);
    for (const double k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        // Lives to the end of the loop pass, so both the redraw and the point size read afterwards
        // see the scale k.
        DisplayScale::ScopedOverride scale(k);
        CaptureStdout();
        // Both sides are even, so the point size at scale 2 is whole: 50 × 38.
        const auto result = XQImageHelper::resizeImage_v3(source, CGSize(100, 76));
        // The text is dropped, but the call is still needed: it ends the capture, and GoogleTest
        // allows only one capture of standard output at a time.
        GetCapturedStdout();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), CGSize(100, 76));
        EXPECT_EQ(result->image().size(), CGSize(100 / k, 76 / k));
        const QImage& px = *result->cgImage();
        // The samples sit at the quadrant centres, a quarter and three quarters along each side,
        // well away from the blended seams.
        EXPECT_TRUE(near(at(px, 25, 19), fixture::red));
        EXPECT_TRUE(near(at(px, 75, 19), fixture::green));
        EXPECT_TRUE(near(at(px, 25, 57), fixture::blue));
        EXPECT_TRUE(near(at(px, 75, 57), fixture::white));
        EXPECT_TRUE(near(at(px, 99, 75), fixture::white)); // covered to the far corner
    }
}

// A source whose points and pixels differ must still be drawn whole. Taking the 200 × 150 points
// for pixels would cut out the top-left quarter of the 400 × 300 picture, and all the samples
// would be red.
TEST(XQImageRedraw, Version4ShowsTheWholeSource) {
    struct Case {
        const char* name;
        XQImage::Ptr source;
    };
    const Case cases[] = {
        {"one pixel a point", picture(400, 300)},
        // 144 dpi: 400 × 300 pixels shown at 200 × 150 points.
        {"two pixels a point", XQImage::fromData(fixture::pngBytes(fixture::quadrants(400, 300), 144))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.source);
        CaptureStdout();
        const auto result = XQImageHelper::resizeImage_v4(c.source, CGSize(100, 75));
        EXPECT_EQ(GetCapturedStdout(), "resizeImage_v4\nresizeImage_v4 done\n");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), CGSize(100, 75));
        // Equal to the pixel size because the test sets no override and counts on a display scale
        // of 1.
        EXPECT_EQ(result->image().size(), CGSize(100, 75));
        const QImage& px = *result->cgImage();
        EXPECT_TRUE(near(at(px, 25, 18), fixture::red));
        EXPECT_TRUE(near(at(px, 75, 18), fixture::green));
        EXPECT_TRUE(near(at(px, 25, 56), fixture::blue));
        EXPECT_TRUE(near(at(px, 75, 56), fixture::white));
        EXPECT_TRUE(near(at(px, 99, 74), fixture::white));
    }
}

TEST(XQImageRedraw, Version4DrawsAtTheDisplayScale) {
    // The new platform image has the point size asked for; its pixels follow the display scale.
    DisplayScale::ScopedOverride scale(2);
    CaptureStdout();
    const auto result = XQImageHelper::resizeImage_v4(picture(400, 300), CGSize(100, 75));
    GetCapturedStdout();
    ASSERT_TRUE(result && result->cgImage());
    EXPECT_EQ(result->image().size(), CGSize(100, 75));
    EXPECT_EQ(result->size(), CGSize(200, 150));
    // The quadrant centres move with the scale: in 200 × 150 pixels they lie near 50 and 150
    // across, 37 and 112 down.
    EXPECT_TRUE(near(at(*result->cgImage(), 50, 37), fixture::red));
    EXPECT_TRUE(near(at(*result->cgImage(), 150, 112), fixture::white));
}

// Stretching two pixels to eight puts the source centres at 2 and 6. Under linear interpolation
// the output pixel 3, centred at 3.5, is 62.5 % red and pixel 4 is 37.5 % red, while 0 and 7 lie
// outside the centres and keep the end colours. Nearest-pixel sampling would leave 3 and 4
// unmixed.
TEST(XQImageRedraw, Version4InterpolatesBetweenPixels) {
    QImage pair(2, 1, QImage::Format_ARGB32_Premultiplied);
    pair.setPixelColor(0, 0, fixture::red);
    pair.setPixelColor(1, 0, fixture::blue);
    CaptureStdout();
    const auto result = XQImageHelper::resizeImage_v4(XQImage::fromCGImage(pair), CGSize(8, 1));
    GetCapturedStdout();
    ASSERT_TRUE(result && result->cgImage());
    const QImage& px = *result->cgImage();
    EXPECT_TRUE(near(at(px, 0, 0), fixture::red, 2));
    EXPECT_TRUE(near(at(px, 7, 0), fixture::blue, 2));
    // Between the two source pixels the colours blend, more red on the red side.
    for (const int x : {3, 4}) {
        EXPECT_GT(at(px, x, 0).red(), 20) << x;
        EXPECT_GT(at(px, x, 0).blue(), 20) << x;
    }
    EXPECT_GT(at(px, 3, 0).red(), at(px, 4, 0).red());
}

// Version 4 reports success and returns non-null even for a source without pixels or a size of 0 ×
// 0, where version 3 fails on a zero side. Only the pointer and the trace are checked, so nothing
// is promised here about the pixels.
TEST(XQImageRedraw, Version4AlwaysGivesAnImage) {
    for (const auto& source : {XQImage::withSize(CGSize(10, 10)), picture(2, 1), picture(1, 2)}) {
        for (const CGSize size : {CGSize(1, 1), CGSize(0, 0), CGSize(3, 5)}) {
            CaptureStdout();
            const auto result = XQImageHelper::resizeImage_v4(source, size);
            EXPECT_EQ(GetCapturedStdout(), "resizeImage_v4\nresizeImage_v4 done\n");
            EXPECT_TRUE(result);
        }
    }
}

} // namespace
