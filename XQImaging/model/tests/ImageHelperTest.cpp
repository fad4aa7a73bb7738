/*
 * Checks number texts, cropping, rotation, rectangle geometry, readable sizes and the interval
 * search against worked values. Test pictures are split into four quadrants: red top-left, green
 * top-right, blue bottom-left, white bottom-right, so one sampled pixel tells which part of the
 * source arrived there. Samples count y down from the top row, while crop rectangles count y up
 * from the bottom. The locale, the display scale and the captured stdout are process-wide, so each
 * test that changes one puts it back before the next test runs.
 */
#include "ImageFixtures.h"
#include "XQDicotomic.h"
#include "XQDisplayScale.h"
#include "XQImageHelper.h"
#include "XQNumberText.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(XQNumberText, ShortestRoundTripWithAPointZero) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {1.0, "1.0"},
        {0.25, "0.25"},
        {512.0, "512.0"},
        {0.0078125, "0.0078125"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    std::setlocale(LC_ALL, "it_IT.UTF-8"); // a decimal comma must not leak in
    for (const auto& [value, text] : cases)
        EXPECT_EQ(shortestDouble(value), text);
    // The locale belongs to the whole process, so it goes back to "C" before other tests format or
    // parse numbers.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(describe(CGSize(640, 480)), "(640.0, 480.0)");
}

TEST(XQImageHelperScale, PointsWithoutRetina) {
    EXPECT_EQ(XQImageHelper::bakingScaleFactor(), 1.0);
    EXPECT_EQ(XQImageHelper::getActualPointWithoutRetina(CGPoint(300, 200)), CGPoint(300, 200));
    // The override holds until the end of the scope, so the checks above see the default scale of
    // 1 and those below see 2: 300 / 2 = 150 and 200 / 2 = 100.
    DisplayScale::ScopedOverride scale(2);
    EXPECT_EQ(XQImageHelper::bakingScaleFactor(), 2.0);
    EXPECT_EQ(XQImageHelper::getActualPointWithoutRetina(CGPoint(300, 200)), CGPoint(150, 100));
    EXPECT_EQ(XQImageHelper::getActualSizeWithoutRetina(CGSize(300, 200)), CGSize(150, 100));
}

TEST(XQImageHelperImages, CreateImagePrintsAndHasNoPixels) {
    CaptureStdout();
    const auto image = XQImageHelper::createImage(CGSize(640, 480));
    EXPECT_EQ(GetCapturedStdout(), "createImage (withSize: (640.0, 480.0))\n");
    // The pixel size stays zero because there are no pixels; the requested 640 by 480 is found
    // only on the wrapped platform image.
    EXPECT_EQ(image->size(), CGSize(0, 0));
    EXPECT_FALSE(image->cgImage());
    EXPECT_EQ(image->image().size(), CGSize(640, 480));
}

// The rectangle has its origin at the lower-left corner: (0, 0, w/2, h/2) is the bottom-left
// (blue) quadrant. The result has R's pixel size at any display scale.
TEST(XQImageHelperImages, CropFromTheLowerLeft) {
    for (double k : {1.0, 2.0}) {
        DisplayScale::ScopedOverride scale(k);
        const auto image = XQImage::fromCGImage(fixture::quadrants(40, 20));
        const auto bottomLeft = XQImageHelper::crop(image, CGRect(0, 0, 20, 10));
        ASSERT_EQ(bottomLeft->size(), CGSize(20, 10)) << k;
        EXPECT_TRUE(near(at(*bottomLeft->cgImage(), 10, 5), fixture::blue)) << k;
        // Each quadrant is 20 by 10, so the origin (20, 10) selects the upper right one, and (10,
        // 5) samples its middle, away from blended edges.
        const auto topRight = XQImageHelper::crop(image, CGRect(20, 10, 20, 10));
        EXPECT_TRUE(near(at(*topRight->cgImage(), 10, 5), fixture::green)) << k;
        // Outside the source: transparent.
        const auto outside = XQImageHelper::crop(image, CGRect(30, 0, 20, 10));
        // The rectangle spans x 30 to 50 but the source ends at 40. Column 5 comes from source
        // column 35, in the white quadrant, and column 15 would be source column 45, which does
        // not exist.
        ASSERT_EQ(outside->size(), CGSize(20, 10)) << k;
        EXPECT_TRUE(near(at(*outside->cgImage(), 5, 5), fixture::white)) << k;
        EXPECT_EQ(at(*outside->cgImage(), 15, 5).alpha(), 0) << k;
    }
}

TEST(XQImageHelperImages, CropToPointClampsLast) {
    QImage marked(100, 100, QImage::Format_ARGB32_Premultiplied);
    marked.fill(fixture::white);
    marked.setPixelColor(80, 99, fixture::red); // y-up (80, 0) is the bottom row
    // Centred on (95, 5), a 20 by 20 rectangle would start at (85, -5). Clamping moves it to (80,
    // 0) without shrinking it, so the marked pixel lands in the lower-left corner of the result,
    // at column 0 of row 19.
    const auto crop =
        XQImageHelper::cropToPoint(XQImage::fromCGImage(marked), CGPoint(95, 5), CGSize(20, 20));
    ASSERT_EQ(crop->size(), CGSize(20, 20));
    EXPECT_TRUE(near(at(*crop->cgImage(), 0, 19), fixture::red));
}

TEST(XQImageHelperImages, RotateCounterClockwise) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(40, 20));
    const auto turned = XQImageHelper::rotate(image, 90);
    ASSERT_EQ(turned->size(), CGSize(20, 40));
    // Counter-clockwise: the top-right (green) quadrant goes to the top-left.
    EXPECT_TRUE(near(at(*turned->cgImage(), 5, 5), fixture::green));
    EXPECT_TRUE(near(at(*turned->cgImage(), 15, 35), fixture::blue));
    // An image without pixels cannot be turned; the caller gets the same object back, not null and
    // not a copy.
    const auto blank = XQImage::withSize(CGSize(4, 4));
    EXPECT_EQ(XQImageHelper::rotate(blank, 90), blank);
}

TEST(XQImageHelperGeometry, Table) {
    using H = XQImageHelper;
    // The plain mean of the centres 5 and 25 would be x 15; the expected 20 is where the areas 100
    // and 300 balance: (5 * 100 + 25 * 300) / 400.
    EXPECT_EQ(H::getCenterOfGravity({CGRect(0, 0, 10, 10), CGRect(10, 0, 30, 10)}), CGPoint(20, 5));
    // An empty list has no centre and gives NaN, which never equals itself, hence isnan instead of
    // a comparison.
    const CGPoint none = H::getCenterOfGravity({});
    EXPECT_TRUE(std::isnan(none.x) && std::isnan(none.y));
    // The size is kept and only the origin moves: x rises from -20 to 0, and y drops from 90 to
    // 100 - 30 = 70.
    EXPECT_EQ(H::boundRect(CGRect(0, 0, 100, 100), CGRect(-20, 90, 30, 30)), CGRect(0, 70, 30, 30));
    // A rectangle wider than its bounds ends up aligned with their far edge, 100 - 150 = -50, so
    // the upper limit wins over the lower one.
    EXPECT_EQ(H::boundRect(CGRect(0, 0, 100, 100), CGRect(0, 0, 150, 10)), CGRect(-50, 0, 150, 10));
    // The point is held half a size away from the edges: x stays within 10 to 90 and y within 5 to
    // 95.
    EXPECT_EQ(H::boundPoint(CGPoint(0, 200), CGRect(0, 0, 100, 100), CGSize(20, 10)), CGPoint(10, 95));
    // The largest area of the given width-to-height ratio that fits is divided by the last
    // argument: ratio 1 fits as 100 by 100, and half of that is 50 by 50. Ratio 4 is limited by
    // the width instead, giving 200 by 50.
    EXPECT_EQ(H::getCroppingSize(CGRect(0, 0, 200, 100), 1, 2), CGSize(50, 50));
    EXPECT_EQ(H::getCroppingSize(CGRect(0, 0, 200, 100), 2, 2), CGSize(100, 50));
    EXPECT_EQ(H::getCroppingSize(CGRect(0, 0, 200, 100), 4, 1), CGSize(200, 50));
    EXPECT_EQ(H::getCenter(CGRect(10, 20, -10, 40)), CGPoint(5, 40));
    EXPECT_EQ(H::getRect(CGPoint(10, 10), CGSize(4, 6)), CGRect(8, 7, 4, 6));
    EXPECT_EQ(H::weightedPoint(CGPoint(2, 3), 2), CGPoint(4, 6));
    EXPECT_EQ(H::sumPoints(CGPoint(2, 3), CGPoint(1, 1)), CGPoint(3, 4));
    const CGRect bounds(10, 20, 200, 100);
    // The origin of the bounds is subtracted before dividing: (60 - 10) / 200 = 0.25 and (45 - 20)
    // / 100 = 0.25. The reverse call must restore the rectangle exactly.
    const CGRect normal = H::getNormalizedTo1Rect(bounds, CGRect(60, 45, 100, 50));
    EXPECT_EQ(normal, CGRect(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(H::getDenormalizedRect(bounds, normal), CGRect(60, 45, 100, 50));
    EXPECT_EQ(H::getRatio(int64_t(16), int64_t(9)), 16.0 / 9.0);
    EXPECT_EQ(H::getRatio(CGRect(0, 0, 30, 20)), 1.5);

    // At 144 dpi two pixels make one point, so 100 by 60 pixels are represented as 50 by 30
    // points, and a pixel rectangle is halved in the same way.
    const auto image = XQImage::fromData(fixture::pngBytes(fixture::quadrants(100, 60), 144));
    EXPECT_EQ(H::getRepresentedSize(*image), CGSize(50, 30));
    EXPECT_EQ(H::getRect(*image), CGRect(0, 0, 100, 60));
    EXPECT_EQ(H::getActualRectWithRepresentation(*image, CGRect(10, 20, 40, 20)), CGRect(5, 10, 20, 10));
    EXPECT_EQ(H::getSize(*image->cgImage()), CGSize(100, 60));
}

TEST(XQImageHelperTexts, ReadableSizeAndRatio) {
    using H = XQImageHelper;
    // Fractions are cut off, not rounded: 640.7 becomes 640 and 0.9 becomes 0.
    EXPECT_EQ(H::getReadableImageSize(CGSize(640.7, 480.2)), "640x480");
    EXPECT_EQ(H::getReadableImageSize(CGSize(0.9, 5.0)), "0x5");
    // Both sides are divided by their greatest common divisor, here 120. Sides with no common
    // divisor, such as 1001 and 1000, stay as they are and are not approximated to 1:1.
    EXPECT_EQ(H::getReadableRatio(CGSize(1920, 1080)), "16:9");
    EXPECT_EQ(H::getReadableRatio(CGSize(4000, 3000)), "4:3");
    EXPECT_EQ(H::getReadableRatio(CGSize(1080, 1920)), "9:16");
    EXPECT_EQ(H::getReadableRatio(CGSize(7, 7)), "1:1");
    EXPECT_EQ(H::getReadableRatio(CGSize(1001, 1000)), "1001:1000");
    for (CGSize noRatio : {CGSize(0, 10), CGSize(10, 0.5), CGSize(-4, 3), CGSize(0, 0)})
        EXPECT_EQ(H::getReadableRatio(noRatio), "");

    fixture::TempDir dir;
    fixture::writeFile(dir / "a.png", fixture::pngBytes(fixture::quadrants(64, 48)));
    EXPECT_EQ(H::getReadableImageSize(dir / "a.png"), "64x48");
    EXPECT_EQ(H::getReadableRatio(dir / "a.png"), "4:3");
    // An unreadable path yields an empty text, the same answer as a size without a ratio.
    EXPECT_EQ(H::getReadableImageSize(dir / "missing.png"), "");
    EXPECT_EQ(H::getReadableRatio(dir / "missing.png"), "");
    EXPECT_EQ(H::getReadableImageSize(*XQImage::fromCGImage(fixture::quadrants(3, 2))), "3x2");
    EXPECT_TRUE(H::load(dir / "a.png"));
    EXPECT_FALSE(H::load(dir / "missing.png"));
}

struct SearchCase {
    const char* name;
    std::function<double(double)> f;
    double target;
    double expected;
    // Each entry must occur somewhere in the output as printed; their order is not checked.
    std::vector<std::string> firstLines;
};

TEST(XQDicotomicSearch, Table) {
    // In the first case 0.5 hits the target exactly, yet 0.0 - 0.25 must still be printed: the
    // search goes on into the lower half after a hit. In the second, 2000 lies above f(1) = 1000,
    // so the upper end is returned.
    const SearchCase cases[] = {
        {"increasing",
         [](double x) { return 1000 * x; },
         500,
         0.5,
         {"XQDicotomic: 0.0 - 1.0", "XQDicotomic: 0.0 - 0.5", "XQDicotomic: 0.0 - 0.25"}},
        {"above both ends", [](double x) { return 1000 * x; }, 2000, 1.0, {"XQDicotomic: 0.0 - 1.0"}},
        {"constant",
         [](double) { return 7.0; },
         7,
         1.0,
         {"XQDicotomic: 0.0 - 1.0", "XQDicotomic: 0.0 - 0.5"}},
    };
    for (const auto& c : cases) {
        XQDicotomic<double, double> search{0.0, 1.0, c.target, 0.001, 0.01, c.f, nullptr};
        // Only the search runs while stdout is captured, so messages from failing checks cannot
        // mix into the counted lines.
        CaptureStdout();
        const double result = search.search();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(result, c.expected) << c.name;
        for (size_t i = 0; i < c.firstLines.size(); ++i) {
            // The line break ends the match, so 0.0 - 0.5 is not found inside a longer number.
            EXPECT_NE(out.find(c.firstLines[i] + "\n"), std::string::npos)
                << c.name << ": " << c.firstLines[i];
        }
        // A target outside the values at both ends must stop after the first interval, without any
        // halving.
        if (std::string(c.name) == "above both ends") {
            EXPECT_EQ(out, "XQDicotomic: 0.0 - 1.0\n");
        }
        if (std::string(c.name) == "constant") { // every branch down to 0.0078125 wide: 2^8 - 1 calls
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 255);
        }
    }
}

} // namespace
