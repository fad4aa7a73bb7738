/*
 * GoogleTest cases for reading colours out of images: grids of sampled colours, distances between
 * colours and lists, the JSON text of a colour list, and single-pixel and average reads. Pictures
 * come from fixtures with known pixels, so expected values can be worked out by hand. Images built
 * by `withSize` stand for a size without pixels, and they are fed to the readers along with sizes,
 * positions and lists that hold nothing. Two scales of distance appear: `deltaColor` and
 * `differencePerc` divide by 1.732, while the helper's distances are left undivided.
 */
#include "ImageFixtures.h"
#include "PixelFixtures.h"
#include "XQColorQt.h"
#include "XQColorSampling.h"
#include "XQDisplayScale.h"
#include "XQImage.h"
#include "XQImageHelper.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace xq;

TEST(XQImageColorGrid, TopRowFirstAndOpaque) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(40, 20));
    const auto grid = image->colorList(2);
    // Each of the four cells falls on one solid quadrant, so the order of the list shows the scan:
    // left to right, then down.
    const std::vector<XQColor> expected = {XQColor(1, 0, 0), XQColor(0, 1, 0), XQColor(0, 0, 1),
                                           XQColor(1, 1, 1)};
    EXPECT_EQ(grid, expected);

    // Any picture gives side × side colours, each opaque.
    const QImage pictures[] = {fixture::rows({{0xFF000000, 0x80808080}}), fixture::rows({{0x40102030}, {0}}),
                               fixture::noise(7, 3)};
    // The pictures include translucent and clear pixels, a single row stretched over two, and
    // sides that 2 does not divide; the count and the opacity must hold for them all.
    for (const auto& picture : pictures) {
        const auto colours = XQImage::fromCGImage(picture)->colorList(2);
        ASSERT_EQ(colours.size(), 4u);
        for (const auto& c : colours)
            EXPECT_EQ(c.alpha, 1.0);
    }
    const auto wide = image->colorList(CGSize(4.9, 1.5));
    EXPECT_EQ(wide.size(), 4u); // 4 × 1 after truncation
}

TEST(XQImageColorGrid, EmptyWithoutPixelsOrSize) {
    // This image has a size but no pixels, which must give an empty list and not a list of black
    // cells.
    EXPECT_TRUE(XQImage::withSize(CGSize(4, 4))->colorList(2).empty());
    const auto image = XQImage::fromCGImage(fixture::quadrants(4, 4));
    // Zero, negative and NaN widths are refused, and so is 0.5, which truncates to no columns.
    for (const CGSize size : {CGSize(0, 2), CGSize(-1, 2), CGSize(0.5, 3), CGSize(std::nan(""), 2)})
        EXPECT_TRUE(image->colorList(size).empty()) << size.width;
    EXPECT_TRUE(image->colorList(0).empty());
    EXPECT_TRUE(XQImageHelper::getColorList(*image, CGSize(0, 1)).empty());
}

TEST(XQImageColorGrid, TransparentCellsKeepTheirAlphaOnlyInTheHelperList) {
    const auto image = XQImage::fromCGImage(fixture::filled(4, 2, 0));
    const auto opaque = image->colorList(CGSize(2, 1));
    // The image's own list drops alpha, so clear pixels come out as opaque black; the helper's
    // list below keeps them clear.
    EXPECT_EQ(opaque, (std::vector<XQColor>{XQColor(0, 0, 0), XQColor(0, 0, 0)}));
    const auto withAlpha = XQImageHelper::getColorList(*image, CGSize(2, 1));
    ASSERT_EQ(withAlpha.size(), 2u);
    for (const auto& c : withAlpha)
        EXPECT_EQ(c.rgba(), 0u);
    // The pixel is premultiplied: alpha 128 with red 128. The helper must return those bytes as
    // they stand, not red scaled back up to 255; the image's own list gives the same red with
    // alpha 255.
    const auto half =
        XQImageHelper::getColorList(*XQImage::fromCGImage(fixture::filled(2, 2, 0x80800000)), CGSize(1, 1));
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].rgba(), qRgba(128, 0, 0, 128));
    EXPECT_EQ(XQImage::fromCGImage(fixture::filled(2, 2, 0x80800000))->colorList(1),
              std::vector<XQColor>{XQColor::fromBytes(128, 0, 0, 255)});
}

TEST(XQImageColorGrid, DeltaBetweenImages) {
    const auto image = XQImage::fromCGImage(fixture::noise(9, 5));
    EXPECT_EQ(image->deltaColor(image, 3), 0.0);
    // The two pictures differ in shape, 2 × 1 against 1 × 2, but sampling both to 2 × 2 gives four
    // pairs to compare.
    const auto black = XQImage::fromCGImage(fixture::filled(2, 1, 0xFF000000));
    const auto white = XQImage::fromCGImage(fixture::filled(1, 2, 0xFFFFFFFF));
    const double d = black->deltaColor(white, 2);
    // Black to white is √3, about 1.73205, and dividing by the shorter 1.732 gives about 1.00003.
    // The result can therefore pass 1 slightly, which the next check pins down.
    EXPECT_DOUBLE_EQ(d, double(std::sqrt(3.0f)) / 1.732);
    EXPECT_GT(d, 1.0);
    // Without samples the result is NaN, which cannot be mistaken for the 0 of equal images.
    EXPECT_TRUE(std::isnan(black->deltaColor(XQImage::withSize(CGSize(2, 2)), 2)));
}

TEST(XQColorListDifference, MeanDistanceOverThePairs) {
    const XQColor black(0, 0, 0), white(1, 1, 1);
    EXPECT_DOUBLE_EQ(differencePerc({black}, {white}), double(std::sqrt(3.0f)) / 1.732);
    // Pairs are taken by position up to the shorter list, so the third colour on the right has no
    // effect.
    EXPECT_EQ(differencePerc({black, white}, {black, white, black}), 0.0);
    EXPECT_TRUE(std::isnan(differencePerc({black}, {})));
    EXPECT_TRUE(std::isnan(differencePerc({}, {white})));
}

TEST(XQColorListText, RoundTripAndRefusals) {
    EXPECT_EQ(XQImageHelper::encodeColorList({}), R"({"list":[]})");
    const auto empty = XQImageHelper::decodeColorList(R"({"list":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // An opaque colour, a fully clear one, and one whose channels fall between 8-bit steps.
    const std::vector<QColor> colours = {QColor(255, 0, 0), QColor(0, 0, 0, 0),
                                         QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1)};
    const std::string text = XQImageHelper::encodeColorList(colours);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // `rfind` with position 0 can only match at the start, so this is a prefix test that also
    // fixes the key order and the form `1.0`.
    EXPECT_EQ(text.rfind(R"({"list":[{"red":1.0,"green":0.0,"blue":0.0,"alpha":1.0},)", 0), 0u) << text;
    const auto back = XQImageHelper::decodeColorList(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*back)[i].rgba64(), colours[i].rgba64()) << i;

    // The texts range from no JSON at all, through a wrong outer type and a missing or mistyped
    // list, to entries lacking channels or holding a string for alpha. One bad entry refuses the
    // whole text.
    for (const char* bad : {"", "not json", "[]", "{}", R"({"list":{}})", R"({"list":[{"red":1}]})",
                            R"({"list":[{"red":1,"green":0,"blue":0,"alpha":"1"}]})", R"({"list":[1,2]})"})
        EXPECT_FALSE(XQImageHelper::decodeColorList(bad)) << bad;
}

TEST(XQColorArithmetic, AveragesAndDistances) {
    // (0.3 + 0.6 + 0.9) / 3 = 0.6, with a tolerance because QColor stores channels as 16-bit
    // integers.
    EXPECT_NEAR(XQImageHelper::getColorAverage(QColor::fromRgbF(0.3f, 0.6f, 0.9f)), 0.6f, 1e-4);
    EXPECT_EQ(XQImageHelper::getColorAverage(QColor(255, 255, 255, 0)), 1.0f);
    EXPECT_EQ(XQImageHelper::getTwoColorsDistance(QColor(0, 0, 0), QColor(255, 255, 255)), std::sqrt(3.0f));
    // The two reds differ only in alpha, which must not count.
    EXPECT_EQ(XQImageHelper::getTwoColorsDistance(QColor(255, 0, 0, 0), QColor(255, 0, 0)), 0.0f);

    const QColor k(0, 0, 0), w(255, 255, 255), r(255, 0, 0);
    struct Case {
        std::vector<QColor> a, b;
        float expected;
    };
    // In the second case the pairs are black–white, black–red and black–black: (√3 + 1 + 0) / 3.
    // The two extra whites are not in the divisor either.
    const Case cases[] = {
        {{k, w, r}, {k, w, r, w, w}, 0.0f}, // only the first three pairs count
        {{k, k, k}, {w, r, k, w, w}, (std::sqrt(3.0f) + 1.0f) / 3.0f},
        {{r}, {k}, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQImageHelper::getTwoColorListDistance(c.a, c.b), c.expected);
    EXPECT_TRUE(std::isnan(XQImageHelper::getTwoColorListDistance({k}, {})));
}

TEST(XQImageHelperColours, OnePixelAndTheAverage) {
    const auto image = XQImage::fromCGImage(fixture::rows({{0xFFFF0000, 0x80008000}, {0xFF0000FF, 0}}));
    struct Case {
        int x, y;
        QRgb expected;
    };
    // The first four cases fix x as the column and y as the row from the top; the other four lie
    // one step outside each side and must read as clear.
    const Case cases[] = {{0, 0, qRgba(255, 0, 0, 255)},
                          {1, 0, qRgba(0, 128, 0, 128)},
                          {0, 1, qRgba(0, 0, 255, 255)},
                          {1, 1, 0},
                          {-1, 0, 0},
                          {2, 0, 0},
                          {0, 2, 0},
                          {0, -1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(XQImageHelper::getColor(*image, c.x, c.y).rgba(), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(XQImageHelper::getColor(*XQImage::withSize(CGSize(2, 2)), 0, 0).rgba(), 0u);

    // One pixel of the image's mean colour, whatever the reduction's rounding.
    const QImage pictures[] = {fixture::rows({{0xFF000000, 0xFFFFFFFF}}), fixture::quadrants(2, 2),
                               fixture::quadrants(40, 20), fixture::filled(9, 9, 0x80808080)};
    // Black with white averages 127.5, and so does each channel over the red, green, blue and
    // white quadrants; the tolerance of 1 accepts 127 as well as 128.
    const QColor means[] = {QColor(128, 128, 128), QColor(128, 128, 128), QColor(128, 128, 128),
                            QColor(128, 128, 128, 128)};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        const QColor average = XQImageHelper::getAverageColorOfImage(XQImage::fromCGImage(pictures[i]));
        EXPECT_NEAR(average.red(), means[i].red(), 1) << i;
        EXPECT_NEAR(average.green(), means[i].green(), 1) << i;
        EXPECT_NEAR(average.blue(), means[i].blue(), 1) << i;
        EXPECT_NEAR(average.alpha(), means[i].alpha(), 1) << i;
    }
    EXPECT_EQ(XQImageHelper::getAverageColorOfImage(XQImage::withSize(CGSize(3, 3))).rgba(), 0u);
    EXPECT_EQ(XQImageHelper::getAverageColorOfImage(nullptr).rgba(), 0u);
}

TEST(XQImageHelperColours, FillColourImagePaintsOnlyThePlatformImage) {
    for (double k : {1.0, 2.0}) {
        DisplayScale::ScopedOverride scale(k);
        const auto image = XQImageHelper::getFillColorImage(QColor(0, 255, 0), CGSize(4, 2));
        EXPECT_EQ(image->size(), CGSize(4, 2));
        // The pixel size stays 4 × 2 while the point size shrinks with the display scale: at 2 the
        // same pixels cover 2 × 1 points.
        EXPECT_EQ(image->image().size(), CGSize(4 / k, 2 / k));
        EXPECT_FALSE(image->cgImage());
        ASSERT_TRUE(image->image().hasRepresentation());
        const QImage& pixels = image->image().representation();
        EXPECT_EQ(pixels.size(), QSize(4, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(fixture::raw(pixels, x, y), 0xFF00FF00u) << x << "," << y << " at " << k;
    }
}

} // namespace
