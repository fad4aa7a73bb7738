/*
 * GoogleTest cases for the XQContextImage drawing surface, single-precision colour distances,
 * colour keying, and masking. The two kinds of mask follow different rules: a QImage mask works by
 * brightness and is fitted to the receiver's point size, while an XQImage mask works by alpha and
 * is fitted to its pixel size. The returned pointer carries meaning: getting the receiver itself
 * back means no mask was applied, and a different image means one was. Results are checked on raw
 * pixels, so alpha and colour bytes are tested apart.
 */
#include "ImageFixtures.h"
#include "PixelFixtures.h"
#include "XQContextImage.h"
#include "XQImage.h"
#include "XQImageBitmapRGBA.h"
#include "XQImageMask.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace xq;
using C = XQContextImage::Components;

TEST(XQContextImage, BlankSurfaceKeepsTheFractionalSize) {
    const auto surface = XQContextImage::make(CGSize(2.9, 1.2));
    EXPECT_EQ(surface->size(), CGSize(2.9, 1.2));
    EXPECT_EQ(surface->width(), 2);
    EXPECT_EQ(surface->height(), 1);
    // The size keeps its fractions but the pixels are truncated to 2 × 1, so 8 bytes, all zero.
    EXPECT_EQ(surface->bitmap(), std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(surface->image());
    // The context draws into the surface's own bytes.
    surface->context().setPixel(1, 0, qRgba(1, 2, 3, 255));
    EXPECT_EQ(surface->getPixelColorComponents(1, 0), (C{1, 2, 3, 255}));

    // Sizes that cannot be held give a surface without pixels; reads give zeros.
    for (const CGSize size : {CGSize(0, 3), CGSize(-2, 4), CGSize(std::nan(""), 1), CGSize(1e9, 1e9)}) {
        // Zero, negative, NaN and far too large. The product is tested, so one side being 0 is
        // enough.
        const auto empty = XQContextImage::make(size);
        EXPECT_EQ(empty->width() * empty->height(), 0);
        EXPECT_TRUE(empty->bitmap().empty());
        EXPECT_EQ(empty->getPixelColorComponents(0, 0), C{});
    }
}

TEST(XQContextImage, PixelReads) {
    // The second pixel is premultiplied, with alpha and red both 128, so a reader that divides by
    // alpha would show red 255 and fail.
    const auto surface = XQContextImage::make(fixture::rows({{0xFFFF0000, 0x80800000}}));
    ASSERT_TRUE(surface->image());
    EXPECT_EQ(surface->image()->size(), CGSize(2, 1));
    EXPECT_EQ(surface->getPixelColorComponents(0, 0), (C{255, 0, 0, 255}));
    EXPECT_EQ(surface->getPixelAlpha(0, 0), 1.0);
    EXPECT_EQ(surface->pixelXQColorNoAlpha(0, 0), XQColor::fromBytes(255, 0, 0, 255));
    // Half transparent: premultiplied bytes, while the no-alpha colour stays opaque.
    EXPECT_EQ(surface->getPixelColorComponents(1, 0), (C{128, 0, 0, 128}));
    EXPECT_NEAR(surface->getPixelAlpha(1, 0), 128 / 255.0, 1e-12);
    EXPECT_EQ(surface->pixelXQColorNoAlpha(1, 0), XQColor::fromBytes(128, 0, 0, 255));
    EXPECT_EQ(surface->getPixelColor(1, 0).rgba(), qRgba(128, 0, 0, 128));
    // One step past each side of the 2 × 1 surface.
    const std::pair<int, int> outside[] = {{-1, 0}, {2, 0}, {0, 1}, {0, -1}};
    for (const auto& [x, y] : outside) {
        EXPECT_EQ(surface->getPixelColorComponents(x, y), C{});
        EXPECT_EQ(surface->getPixelAlpha(x, y), 0.0);
        EXPECT_EQ(surface->getPixelColor(x, y).rgba(), 0u);
    }
}

TEST(XQContextImage, ImageDrawnToTheGivenSize) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(100, 100));
    // The sides shrink by different factors, 10 and 5, which shows that the picture is stretched
    // to fill. Only corner pixels are read, since those along the seams may be blends of two
    // quadrants.
    const auto surface = XQContextImage::make(image, CGSize(10, 20));
    EXPECT_EQ(surface->width(), 10);
    EXPECT_EQ(surface->height(), 20);
    // The surface hands back the very image it was given, not the resized drawing.
    EXPECT_EQ(surface->image(), image);
    EXPECT_EQ(surface->getPixelColorComponents(0, 0), (C{255, 0, 0, 255}));
    EXPECT_EQ(surface->getPixelColorComponents(9, 0), (C{0, 255, 0, 255}));
    EXPECT_EQ(surface->getPixelColorComponents(0, 19), (C{0, 0, 255, 255}));
    EXPECT_EQ(surface->getPixelColorComponents(9, 19), (C{255, 255, 255, 255}));
    EXPECT_EQ(XQContextImage::make(image)->width(), 100);
    // An image without pixels leaves the surface blank.
    const auto blank = XQContextImage::make(XQImage::withSize(CGSize(3, 2)));
    // 3 × 2 pixels at 4 bytes each make the 24 zeros.
    EXPECT_EQ(blank->bitmap(), std::vector<uint8_t>(24, 0));
}

TEST(XQContextImage, BitmapFromASurfaceReversesTheRows) {
    // One column with a different colour in each row, so a vertical flip is visible.
    const auto surface = XQContextImage::make(fixture::rows({{0xFFFF0000}, {0xFF0000FF}}));
    EXPECT_EQ(surface->getPixelColorComponents(0, 0), (C{255, 0, 0, 255}));
    const XQImageBitmapRGBA bitmap(*surface);
    EXPECT_EQ(bitmap.getPixelXQColor255(0, 0, false), XQColor255(0, 0, 255, 255));
    EXPECT_EQ(bitmap.getPixelXQColor255(0, 1, false), XQColor255(255, 0, 0, 255));
    // The bitmap takes the surface's fractional size truncated.
    const XQImageBitmapRGBA fromBlank(*XQContextImage::make(CGSize(2.9, 1.2)));
    EXPECT_EQ(fromBlank.bytes(), std::vector<uint8_t>(8, 0));
}

TEST(XQColorDistance, SinglePrecisionDistances) {
    const XQColor black(0, 0, 0), white(1, 1, 1), red(1, 0, 0);
    // Exact float comparison, with no division by 1.732 as in the percentage forms.
    EXPECT_EQ(distance(black, white), std::sqrt(3.0f));
    EXPECT_EQ(distance(black, red), 1.0f);
    EXPECT_EQ(distance(red, red), 0.0f);
    struct Case {
        std::vector<XQColor> a, b;
        float expected;
    };
    // The result is the mean over the pairs: black–white and black–red give (√3 + 1) / 2. In the
    // last case one pair is compared and the divisor is 1, so the extra colours change nothing.
    const Case cases[] = {
        {{black, white, red}, {black, white, red}, 0.0f},
        {{black, black}, {white, red}, (std::sqrt(3.0f) + 1.0f) / 2.0f},
        {{black}, {white, red, black}, std::sqrt(3.0f)}, // only the first pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(distance(c.a, c.b), c.expected);
    // With no pair to average the result is NaN, even when both lists are empty.
    EXPECT_TRUE(std::isnan(distance({black, white, red}, {})));
    EXPECT_TRUE(std::isnan(distance(std::vector<XQColor>{}, std::vector<XQColor>{})));
}

// ---- colour key and masks

QImage opaqueRow(std::initializer_list<uint32_t> values) {
    // Values are 0xAARRGGBB and alpha is not forced, so callers must write the leading FF
    // themselves.
    return fixture::rows({values});
}

TEST(XQImageKey, ClearsTheKeyColour) {
    struct Case {
        double tolerance;
        const char* cleared; // for white, (255, 255, 254), black
    };
    // Tolerance is a distance in byte units, and its limit is inclusive: (255, 255, 254) lies
    // exactly 1 from white, so 0.99 keeps it and 1 clears it. Black lies 255 × √3, about 441.67,
    // away, so 441 keeps it and 442 clears it.
    const Case cases[] = {{0, "x.."}, {0.99, "x.."}, {1, "xx."}, {441, "xx."}, {442, "xxx"}};
    const auto image = XQImage::fromCGImage(opaqueRow({0xFFFFFFFF, 0xFFFFFFFE, 0xFF000000}));
    for (const auto& c : cases) {
        const auto keyed = image->key(XQImage::KeyColor(XQColor::pureWhite(), c.tolerance));
        ASSERT_TRUE(keyed);
        ASSERT_NE(keyed, image);
        std::string seen;
        // Builds one character a pixel, so a failure prints the whole row at once.
        for (int x = 0; x < 3; ++x)
            seen += qAlpha(fixture::raw(*keyed->cgImage(), x, 0)) == 0 ? 'x' : '.';
        EXPECT_EQ(seen, c.cleared) << c.tolerance;
    }
    EXPECT_EQ(fixture::raw(*image->cgImage(), 0, 0), 0xFFFFFFFFu); // the receiver is untouched
    // An image without pixels gives null here, unlike `apply`, which hands the receiver back.
    EXPECT_FALSE(XQImage::withSize(CGSize(2, 2))->key(XQImage::KeyColor(XQColor::pureWhite(), 1)));
}

TEST(XQImageKey, CodedForm) {
    nlohmann::ordered_json j;
    to_json(j, XQImage::KeyColor(XQColor(1, 0, 0, 1), 12.5));
    // ordered_json keeps insertion order, so the first key shows that the colour is written before
    // the tolerance.
    EXPECT_EQ(j.begin().key(), "color");
    EXPECT_EQ(j["tolerance"], 12.5);
    XQImage::KeyColor back;
    from_json(j, back);
    EXPECT_EQ(back, XQImage::KeyColor(XQColor(1, 0, 0, 1), 12.5));
    // A missing tolerance, a missing colour, and a tolerance given as a string: none may fall back
    // to a default.
    for (const char* bad : {R"({"color":{"red":1,"green":0,"blue":0,"alpha":1}})", R"({"tolerance":1})",
                            R"({"color":{"red":1,"green":0,"blue":0,"alpha":1},"tolerance":"1"})"}) {
        XQImage::KeyColor k;
        EXPECT_ANY_THROW(from_json(nlohmann::json::parse(bad), k)) << bad;
    }
}

TEST(XQImageMask, LuminanceOfAPictureBecomesAlpha) {
    struct Case {
        uint32_t mask;
        int alpha;
    };
    // Pure red gives 85, which is 255 / 3: brightness is the plain mean of the three channels, not
    // a weighted one.
    const Case cases[] = {{0xFFFFFFFF, 255}, {0xFF000000, 0}, {0xFF808080, 128}, {0xFFFF0000, 85}};
    const auto image = XQImage::fromCGImage(opaqueRow({0xFF102030, 0xFF405060}));
    for (const auto& c : cases) {
        const auto masked = image->apply(fixture::filled(2, 1, c.mask));
        ASSERT_NE(masked, image);
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(qAlpha(fixture::raw(*masked->cgImage(), x, 0)), c.alpha) << std::hex << c.mask;
        // The colour bytes keep their values.
        EXPECT_EQ(fixture::raw(*masked->cgImage(), 1, 0) & 0xFFFFFF, 0x405060u);
    }
}

TEST(XQImageMask, PictureMaskIsScaledToThePointSize) {
    // 2 × 1 mask (black | white) onto a 4 × 2 image: stretched, the outer columns keep the
    // mask's ends.
    const auto image = XQImage::fromCGImage(fixture::filled(4, 2, 0xFF336699));
    const auto masked = image->apply(opaqueRow({0xFF000000, 0xFFFFFFFF}));
    for (int y = 0; y < 2; ++y) {
        // The two middle columns are left unchecked because stretching may blend black and white
        // there.
        EXPECT_EQ(qAlpha(fixture::raw(*masked->cgImage(), 0, y)), 0);
        EXPECT_EQ(qAlpha(fixture::raw(*masked->cgImage(), 3, y)), 255);
    }

    // Points smaller than pixels: the mask covers only the bottom-left 2 × 1 pixels, the rest
    // keeps its alpha.
    auto dense = XQImage::fromImage(XQPlatformImage(fixture::filled(4, 2, 0xFF336699), CGSize(2, 1)));
    // `size()` reports the 4 × 2 pixels, although the image covers only 2 × 1 points.
    ASSERT_EQ(dense->size(), CGSize(4, 2));
    const auto partly = dense->apply(fixture::filled(2, 2, 0xFF000000));
    // Rows run from the top, and `x` marks a pixel the black mask has cleared: the mask lands on
    // the two left pixels of the bottom row.
    const char* expected[] = {"....", "xx.."};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(fixture::raw(*partly->cgImage(), x, y)), expected[y][x] == 'x' ? 0 : 255)
                << x << "," << y;

    // A point size below one pixel cannot take a mask: the receiver comes back.
    auto tiny = XQImage::fromImage(XQPlatformImage(fixture::filled(4, 2, 0xFF336699), CGSize(0.5, 1)));
    // Compares pointers, not pixels: the same object must come back, here and for the null mask
    // below.
    EXPECT_EQ(tiny->apply(fixture::filled(2, 2, 0xFF000000)), tiny);
    EXPECT_EQ(image->apply(QImage()), image);
}

TEST(XQImageMask, AlphaOfAnImageBecomesAlpha) {
    const auto image = XQImage::fromCGImage(fixture::filled(4, 2, 0xFF336699));
    // Left half transparent, right half opaque (any colour).
    const auto mask =
        XQImage::fromCGImage(fixture::rows({{0, 0, 0xFF00FF00, 0xFFFF0000}, {0, 0, 0xFF0000FF, 0xFF123456}}));
    // The opaque half of the mask uses four different colours, so a mask read by brightness would
    // give other alphas than 255.
    const auto masked = image->apply(mask);
    ASSERT_NE(masked, image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(qAlpha(fixture::raw(*masked->cgImage(), x, y)), x < 2 ? 0 : 255) << x << "," << y;
            EXPECT_EQ(fixture::raw(*masked->cgImage(), x, y) & 0xFFFFFF, 0x336699u);
        }
    // The mask is scaled to the receiver's pixel size.
    const auto big = XQImage::fromCGImage(fixture::rows({{0x00000000, 0xFF000000}}));
    const auto fromSmall = image->apply(big);
    EXPECT_EQ(qAlpha(fixture::raw(*fromSmall->cgImage(), 0, 1)), 0);
    EXPECT_EQ(qAlpha(fixture::raw(*fromSmall->cgImage(), 3, 0)), 255);

    // The image mask follows the pixel size, not the point size.
    auto dense = XQImage::fromImage(XQPlatformImage(fixture::filled(4, 2, 0xFF336699), CGSize(2, 1)));
    // One clear pixel has to spread over all eight. Fitted to the 2 × 1 point size, it would leave
    // some of them opaque.
    const auto cleared = dense->apply(XQImage::fromCGImage(fixture::filled(1, 1, 0)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(fixture::raw(*cleared->cgImage(), x, y)), 0) << x << "," << y;

    const auto noPixels = XQImage::withSize(CGSize(4, 2));
    // A mask without pixels and a null pointer are both treated as no mask; neither clears the
    // image.
    EXPECT_EQ(image->apply(noPixels), image);
    EXPECT_EQ(image->apply(XQImage::Ptr()), image);
}

} // namespace
