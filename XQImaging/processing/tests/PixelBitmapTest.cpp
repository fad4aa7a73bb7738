/*
 * Checks an editable bitmap that stores four bytes a pixel in the order alpha, red, green, blue,
 * with row 0 on top and no padding between rows. Tests change it by pixel, rectangle, gate or key
 * and compare the bytes; others load pictures into it and turn it back into one. An inverted flag
 * makes row numbers count from the bottom. Coordinates outside the bitmap and sizes that cannot be
 * held must have no effect instead of failing. The final tests cover the byte colour used with it:
 * conversion, arithmetic, JSON and hashing.
 */
#include "PixelFixtures.h"
#include "XQContextImage.h"
#include "XQImage.h"
#include "XQImageBitmapRGBA.h"

#include <climits>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace xq;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;

TEST(XQImageBitmapRGBA, MadeBlankPrintsItsLine) {
    struct Case {
        int w, h;
        bool black;
        const char* line;
        Bytes bytes;
    };
    // A black pixel is 0xFF followed by three zeros because alpha is the first byte; without
    // fillBlack all four are 0. 100000 × 100000 pixels would need 40,000,000,000 bytes, more than
    // an int can count, so that size is refused.
    const Case cases[] = {
        {2,
         1,
         true,
         "XQImageBitmapRGBA.init (width: 2, height: 1, fillBlack: true\n",
         {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}},
        {2, 1, false, "XQImageBitmapRGBA.init (width: 2, height: 1, fillBlack: false\n", Bytes(8, 0)},
        {1,
         2,
         true,
         "XQImageBitmapRGBA.init (width: 1, height: 2, fillBlack: true\n",
         {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}},
        // Sizes that cannot be held give an empty bitmap instead of a crash.
        {-1, 3, true, "XQImageBitmapRGBA.init (width: -1, height: 3, fillBlack: true\n", {}},
        {3, -2, false, "XQImageBitmapRGBA.init (width: 3, height: -2, fillBlack: false\n", {}},
        {100000,
         100000,
         true,
         "XQImageBitmapRGBA.init (width: 100000, height: 100000, fillBlack: true\n",
         {}},
        {INT_MAX,
         INT_MAX,
         false,
         "XQImageBitmapRGBA.init (width: 2147483647, height: 2147483647, fillBlack: false\n",
         {}},
        {0, 5, true, "XQImageBitmapRGBA.init (width: 0, height: 5, fillBlack: true\n", {}},
    };
    for (const auto& c : cases) {
        CaptureStdout();
        const XQImageBitmapRGBA bitmap(c.w, c.h, c.black);
        EXPECT_EQ(GetCapturedStdout(), c.line);
        EXPECT_EQ(bitmap.bytes(), c.bytes) << c.w << "x" << c.h;
        // For a refused size the stored width or height must be 0 as well: a kept −1 would turn
        // into a huge size_t and miss the byte count.
        EXPECT_EQ(size_t(bitmap.width()) * size_t(bitmap.height()) * 4, bitmap.bytes().size());
        // Only the cases without bytes are tested here: they must give no picture. Otherwise the
        // condition is false at once.
        EXPECT_FALSE(c.bytes.empty() && bitmap.cgImage());
    }
}

XQImageBitmapRGBA blank(int w, int h) {
    // Keeps the constructor's printed line out of the test output. googletest allows one stdout
    // capture at a time, so blank() must not be called while another is open.
    CaptureStdout();
    XQImageBitmapRGBA bitmap(w, h, false);
    GetCapturedStdout();
    return bitmap;
}

TEST(XQImageBitmapRGBA, RowsCountFromTheBottomWhenInverted) {
    auto bitmap = blank(3, 2);
    bitmap.setPixel(0, 0, 1, 2, 3, 4, true);
    // A row is 3 × 4 = 12 bytes and inverted row 0 of two is row 1, so the pixel starts at byte
    // 12.
    EXPECT_EQ(Bytes(bitmap.bytes().begin() + 12, bitmap.bytes().begin() + 16), (Bytes{4, 1, 2, 3}));
    EXPECT_EQ(bitmap.getPixelXQColor255(0, 1, false), XQColor255(1, 2, 3, 4));
    EXPECT_EQ(bitmap.getPixelXQColor255(0, 0, true), XQColor255(1, 2, 3, 4));

    // Without the flag, the alpha setter still counts from the bottom.
    auto other = blank(3, 2);
    other.setPixelAlpha(0, 0, 9);
    EXPECT_EQ(other.bytes()[(2 - 1) * 3 * 4], 9);
    EXPECT_EQ(other.bytes()[0], 0);
    other.setPixelAlpha(1, 0, 7, false);
    EXPECT_EQ(other.bytes()[4], 7);

    bitmap.setPixel(2, 1, XQColor255(10, 20, 30, 40), false);
    // Column 2 of row 1 starts at (1 × 3 + 2) × 4 = 20, the last pixel of the bitmap.
    EXPECT_EQ(Bytes(bitmap.bytes().begin() + 20, bitmap.bytes().end()), (Bytes{40, 10, 20, 30}));
    bitmap.setPixel(1, 0, XQColor::fromBytes(5, 6, 7, 8), false);
    EXPECT_EQ(Bytes(bitmap.bytes().begin() + 4, bitmap.bytes().begin() + 8), (Bytes{8, 5, 6, 7}));
}

TEST(XQImageBitmapRGBA, PixelReads) {
    auto bitmap = blank(2, 1);
    bitmap.setPixel(0, 0, 255, 255, 254, 0, false);
    bitmap.setPixel(1, 0, 3, 4, 6, 200, false);
    // The colour is always opaque, whatever the pixel's alpha.
    EXPECT_EQ(bitmap.getPixelColor(0, 0, false), XQColor::fromBytes(255, 255, 254, 255));
    // Both results equal the mean of the three channels cut to a whole number: 764 / 3 ≈ 254.67
    // gives 254 and 13 / 3 ≈ 4.33 gives 4. Alpha plays no part, since the first pixel has alpha 0.
    EXPECT_EQ(bitmap.getPixelLuminance(0, 0, false), 254);
    EXPECT_EQ(bitmap.getPixelLuminance(1, 0, false), 4);
    EXPECT_EQ(bitmap.getPixelAlpha(1, 0, false), 200);
    EXPECT_EQ(bitmap.getPixelAlpha(0, 0, false), 0);
}

TEST(XQImageBitmapRGBA, CoordinatesOutsideReadZerosAndWriteNothing) {
    auto bitmap = blank(3, 2);
    bitmap.fill(9, 9, 9);
    bitmap.fillAlpha();
    const Bytes before = bitmap.bytes();
    // x = 3 must be refused by itself: as a bare offset, (0 × 3 + 3) × 4 = 12 is the first pixel
    // of the next row. With the bitmap filled beforehand, such a stray read would not give zeros.
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const auto& [x, y] : outside)
        for (bool inverted : {false, true}) {
            EXPECT_EQ(bitmap.getPixelXQColor255(x, y, inverted), XQColor255(0, 0, 0, 0)) << x << "," << y;
            EXPECT_EQ(bitmap.getPixelAlpha(x, y, inverted), 0);
            EXPECT_EQ(bitmap.getPixelLuminance(x, y, inverted), 0);
            // This getter gives opaque colours only, so outside the bitmap it returns opaque black
            // where the others return zeros.
            EXPECT_EQ(bitmap.getPixelColor(x, y, inverted), XQColor::fromBytes(0, 0, 0, 255));
            bitmap.setPixel(x, y, 1, 2, 3, 4, inverted);
            bitmap.setPixel(x, y, XQColor255(1, 2, 3, 4), inverted);
            bitmap.setPixelAlpha(x, y, 1, inverted);
            bitmap.setPixelAlpha(x, y, 1);
        }
    EXPECT_EQ(bitmap.bytes(), before);
}

TEST(XQImageBitmapRGBA, FillRectClipsToTheBitmap) {
    using R = XQImageBitmapRGBA::Rect;
    using P = XQImageBitmapRGBA::Point;
    using S = XQImageBitmapRGBA::Size;
    struct Case {
        R rect;
        bool inverted;
        const char* filled; // 3 × 2, top row first; 'x' filled
    };
    // The rectangle at (−1, −1) covers −1…0 each way, which leaves only the pixel (0, 0). 2 +
    // INT_MAX does not fit an int, so the far edge must be found without that overflow. The last
    // case is cut to whole numbers, origin (0, 0) and size 1 × 2; rounding would give (1, 0) and 2
    // × 3.
    const Case cases[] = {
        {R(P(0, 0), S(2, 1)), false, "xx. ..."},
        {R(P(0, 0), S(2, 1)), true, "... xx."},
        {R(P(1, 0), S(5, 5)), false, ".xx .xx"},
        {R(P(-1, -1), S(2, 2)), false, "x.. ..."},
        {R(P(2, 1), S(INT_MAX, INT_MAX)), false, "... ..x"},
        {R(P(INT_MIN, INT_MIN), S(INT_MAX, INT_MAX)), false, "... ..."},
        {R(P(0, 0), S(-1, 2)), false, "... ..."},
        {R(P(3, 0), S(1, 1)), false, "... ..."},
        {R(CGRect(0.9, 0.2, 1.9, 2.9)), false, "x.. x.."},
    };
    for (const auto& c : cases) {
        auto bitmap = blank(3, 2);
        bitmap.fillRect(c.rect, XQColor::fromBytes(1, 2, 3, 4), c.inverted);
        std::string seen;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const auto p = bitmap.getPixelXQColor255(x, y, false);
                // '?' marks a pixel that is neither the full colour nor untouched, such as one
                // with only some of its bytes written.
                seen += p == XQColor255(1, 2, 3, 4) ? 'x' : p == XQColor255() ? '.' : '?';
            }
            if (y == 0)
                seen += ' ';
        }
        EXPECT_EQ(seen, c.filled) << c.rect.origin.x << "," << c.rect.origin.y;
    }
}

TEST(XQImageBitmapRGBA, WholeBitmapFills) {
    auto bitmap = blank(2, 1);
    bitmap.setPixel(1, 0, 0, 0, 0, 7, false);
    bitmap.fill(1, 2, 3);
    // fill() sets the colour bytes only: the alphas 0 and 7 stay.
    EXPECT_EQ(bitmap.bytes(), (Bytes{0, 1, 2, 3, 7, 1, 2, 3}));
    bitmap.fillTransparentPixelWithColor(XQColor::fromBytes(9, 8, 7, 6));
    // Only the pixel with alpha 0 takes the colour, and it takes all four bytes, so its alpha
    // becomes 6.
    EXPECT_EQ(bitmap.bytes(), (Bytes{6, 9, 8, 7, 7, 1, 2, 3}));
    bitmap.fillAlpha();
    EXPECT_EQ(bitmap.bytes(), (Bytes{255, 9, 8, 7, 255, 1, 2, 3}));

    // With no pixels, each of these calls has to be a plain no-op.
    auto empty = blank(0, 0);
    empty.fill(1, 2, 3);
    empty.fillAlpha();
    empty.key(0, 0, 0, 500);
    empty.lightDarkGate(0.5);
    EXPECT_TRUE(empty.bytes().empty());
}

TEST(XQImageBitmapRGBA, GatesCompareTheChannelSum) {
    // Pixels whose channels sum to 381, 382 and 383; threshold 0.5 gives the limit 382.
    struct Case {
        void (XQImageBitmapRGBA::*gate)(double);
        uint8_t expected[3];
    };
    // These are the expected red values. lightGate turns sums below 382 black and keeps the rest,
    // darkGate turns sums above 382 white and keeps the rest, and lightDarkGate gives black below
    // 382 and white from 382 on. A sum of exactly 382 therefore passes both one-sided gates.
    const Case cases[] = {
        {&XQImageBitmapRGBA::lightGate, {0, 127, 128}},
        {&XQImageBitmapRGBA::darkGate, {127, 127, 255}},
        {&XQImageBitmapRGBA::lightDarkGate, {0, 255, 255}},
    };
    for (const auto& c : cases) {
        auto bitmap = blank(3, 1);
        bitmap.setPixel(0, 0, 127, 127, 127, 5, false); // 381
        bitmap.setPixel(1, 0, 127, 127, 128, 6, false); // 382
        bitmap.setPixel(2, 0, 128, 127, 128, 7, false); // 383
        (bitmap.*c.gate)(0.5);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(bitmap.getPixelXQColor255(x, 0, false).r, c.expected[x]) << x;
            EXPECT_EQ(bitmap.getPixelAlpha(x, 0, false), 5 + x); // alpha never changes
        }
    }
    // A threshold that is not a number lets every pixel pass the two one-sided gates.
    auto bitmap = blank(1, 1);
    bitmap.setPixel(0, 0, 1, 1, 1, 1, false);
    bitmap.lightGate(std::nan(""));
    bitmap.darkGate(std::nan(""));
    EXPECT_EQ(bitmap.getPixelXQColor255(0, 0, false), XQColor255(1, 1, 1, 1));
}

TEST(XQImageBitmapRGBA, KeyClearsAlphaWithinTheTolerance) {
    struct Case {
        uint8_t r, g, b;
        double tolerance;
        bool cleared;
    };
    // A pixel is cleared when its distance from the key colour is at most the tolerance. (10, 21,
    // 30) lies 1 away, so 0.9 leaves it and 1 clears it.
    const Case cases[] = {
        {10, 20, 30, 0, true},
        {10, 21, 30, 0, false},
        {10, 21, 30, 0.9, false},
        {10, 21, 30, 1, true},
        // From (10, 20, 30): white lies at √165875 ≈ 407.3, black at √1400 ≈ 37.4.
        {255, 255, 255, 407, false},
        {255, 255, 255, 408, true},
        {0, 0, 0, 37.4, false},
        {0, 0, 0, 37.5, true},
    };
    for (const auto& c : cases) {
        auto bitmap = blank(2, 1);
        bitmap.setPixel(0, 0, c.r, c.g, c.b, 255, false);
        bitmap.setPixel(1, 0, 10, 20, 30, 200, false);
        bitmap.key(10, 20, 30, c.tolerance);
        EXPECT_EQ(bitmap.getPixelAlpha(0, 0, false), c.cleared ? 0 : 255)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << c.tolerance;
        // The colour bytes stay.
        EXPECT_EQ(bitmap.getPixelXQColor255(0, 0, false).g, c.g);
        // This pixel equals the key, so it is cleared in every case, even at tolerance 0.
        EXPECT_EQ(bitmap.getPixelAlpha(1, 0, false), 0);
    }
}

TEST(XQImageBitmapRGBA, CopiesDoNotSeeEachOthersWrites) {
    auto a = blank(2, 1);
    const auto b = a;
    auto c = a;
    // Both the original and one copy are written while b stays untouched as a witness. A write
    // through either must not reach the bytes the others show.
    a.setPixel(0, 0, 1, 2, 3, 4, false);
    c.fill(9, 9, 9);
    EXPECT_EQ(b.bytes(), Bytes(8, 0));
    EXPECT_EQ(a.bytes(), (Bytes{4, 1, 2, 3, 0, 0, 0, 0}));
    EXPECT_EQ(c.bytes(), (Bytes{0, 9, 9, 9, 0, 9, 9, 9}));
}

TEST(XQImageBitmapRGBA, CopiesWrittenOnSeparateThreads) {
    const auto shared = blank(64, 64);
    std::vector<XQImageBitmapRGBA> copies(4, shared);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
        threads.emplace_back([&copies, i] {
            // Each thread writes its own element only, and the vector must not change size while
            // they run because they hold a reference to it.
            for (int round = 0; round < 50; ++round)
                copies[i].fill(uint8_t(i), uint8_t(round), 0);
        });
    // Joining first lets the reads below see the finished writes. The last round leaves 49 in
    // green, and alpha is still 0 because fill() does not set it.
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(copies[i].getPixelXQColor255(63, 63, false), XQColor255(uint8_t(i), 49, 0, 0));
    EXPECT_EQ(shared.bytes(), Bytes(64 * 64 * 4, 0));
}

// Pictures of any layout come in as premultiplied A, R, G, B, every row at its own stride.
TEST(XQImageBitmapRGBA, FromPicturesOfEveryLayout) {
    const QImage::Format formats[] = {
        QImage::Format_ARGB32_Premultiplied,
        QImage::Format_ARGB32,
        QImage::Format_RGB32,
        QImage::Format_RGB888,
        QImage::Format_BGR888,
        QImage::Format_RGBA8888,
        QImage::Format_RGBA64,
        QImage::Format_RGBX64,
        QImage::Format_RGB16,
        QImage::Format_RGBA8888_Premultiplied,
    };
    // 3 × 2: three bytes a pixel leaves padding at the end of each row.
    const QImage source =
        fixture::rows({{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFFFFFFFF, 0xFF000000, 0xFFFF00FF}});
    // Every channel of the source is 0 or 255, so even RGB16, with five or six bits a channel,
    // holds it exactly. Three RGB888 pixels take 9 bytes and QImage aligns rows to 4 bytes, so the
    // second row starts at byte 12.
    for (auto format : formats) {
        const QImage picture = source.convertToFormat(format);
        const XQImageBitmapRGBA bitmap(picture);
        ASSERT_EQ(bitmap.width(), 3);
        ASSERT_EQ(bitmap.height(), 2);
        EXPECT_EQ(Bytes(bitmap.bytes().begin(), bitmap.bytes().begin() + 4), (Bytes{255, 255, 0, 0}))
            << format;
        EXPECT_EQ(bitmap.getPixelXQColor255(2, 0, false), XQColor255(0, 0, 255, 255)) << format;
        EXPECT_EQ(bitmap.getPixelXQColor255(0, 1, false), XQColor255(255, 255, 255, 255)) << format;
        EXPECT_EQ(bitmap.getPixelXQColor255(2, 1, false), XQColor255(255, 0, 255, 255)) << format;
    }
    const QImage grey(QImage(2, 1, QImage::Format_Grayscale8));
    QImage g = grey;
    g.setPixel(0, 0, qRgb(200, 200, 200));
    g.setPixel(1, 0, qRgb(7, 7, 7));
    const XQImageBitmapRGBA fromGrey(g);
    // The single grey value is repeated in red, green and blue, and the pixel becomes opaque.
    EXPECT_EQ(fromGrey.bytes(), (Bytes{255, 200, 200, 200, 255, 7, 7, 7}));

    // Half-transparent red keeps premultiplied colour bytes.
    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 0, 0, 128));
    EXPECT_EQ(XQImageBitmapRGBA(half).bytes(), (Bytes{128, 128, 0, 0}));
}

TEST(XQImageBitmapRGBA, BackToAPictureWithRowZeroOnTop) {
    const QImage source = fixture::rows(
        {{0xFFFF0000, 0x80400000, 0x00000000, 0xFF0000FF}, {0xFF00FF00, 0x40102030, 0xFFFFFFFF, 0x01010101}});
    const XQImageBitmapRGBA bitmap(source);
    const auto back = bitmap.cgImage();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), source.size());
    // Compared as raw values, so partly transparent pixels such as 0x40102030 must come back with
    // the same premultiplied bytes that went in.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(fixture::raw(*back, x, y), fixture::raw(source, x, y)) << x << "," << y;

    // A keyed pixel keeps its colour bytes in the picture, with alpha 0.
    auto keyed = bitmap;
    keyed.key(255, 0, 0, 0);
    EXPECT_EQ(fixture::raw(*keyed.cgImage(), 0, 0), 0x00FF0000u);

    const auto image = bitmap.xqImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSize(4, 2));
    EXPECT_EQ(fixture::raw(*image->cgImage(), 3, 0), 0xFF0000FFu);
    EXPECT_FALSE(blank(0, 3).xqImage());
}

TEST(XQImageBitmapRGBA, FromAnImageAtItsSize) {
    const auto image = XQImage::fromCGImage(fixture::rows({{0xFFFF0000, 0xFF0000FF}}));
    const XQImageBitmapRGBA same(*image);
    EXPECT_EQ(same.bytes(), (Bytes{255, 255, 0, 0, 255, 0, 0, 255}));

    // The pixels are drawn to fill `size` (truncated).
    image->setSize(CGSize(4.7, 2.2));
    // The picture still has 2 × 1 pixels, but the bitmap follows the size and becomes 4 × 2. Only
    // the outer columns are checked, since those between may hold a mix of red and blue.
    const XQImageBitmapRGBA scaled(*image);
    EXPECT_EQ(scaled.width(), 4);
    EXPECT_EQ(scaled.height(), 2);
    EXPECT_EQ(scaled.getPixelXQColor255(0, 1, false), XQColor255(255, 0, 0, 255));
    EXPECT_EQ(scaled.getPixelXQColor255(3, 0, false), XQColor255(0, 0, 255, 255));

    // Zero, negative, NaN and oversized sides all end as an empty bitmap. NaN and 1e12 have no int
    // value, so they must be caught before any conversion to int.
    for (const CGSize size : {CGSize(0, 2), CGSize(-4, 2), CGSize(std::nan(""), 1), CGSize(1e12, 1e12)}) {
        image->setSize(size);
        EXPECT_TRUE(XQImageBitmapRGBA(*image).bytes().empty());
    }
    const auto noPixels = XQImage::withSize(CGSize(10, 10));
    const XQImageBitmapRGBA none(*noPixels);
    EXPECT_EQ(none.width(), 0);
    EXPECT_TRUE(none.bytes().empty());
}

TEST(XQColor255, Conversions) {
    // Channels are cut and not rounded: 0.5 × 255 = 127.5 gives 127, and further down 0.25 × 255 =
    // 63.75 gives 63.
    EXPECT_EQ(XQColor255(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f)), XQColor255(255, 127, 0, 255));
    for (int v : {0, 1, 127, 128, 254, 255}) // bytes survive a trip through the platform colour
        EXPECT_EQ(XQColor255(XQColor255(v, 255 - v, v, 255).nsColor()), XQColor255(v, 255 - v, v, 255));
    EXPECT_EQ(XQColor255(XQColor(1.0, 0.5, 0.0, 0.25)), XQColor255(255, 127, 0, 63));

    EXPECT_EQ(XQColor255::pureBlack(), XQColor255(0, 0, 0, 255));
    EXPECT_EQ(XQColor255::pureBlack().lightness(), 0.0);
    // Lightness follows the largest channel, here 255, so the result is 1.0 although green and
    // blue are lower.
    EXPECT_EQ(XQColor255(255, 128, 0, 255).lightness(), 1.0);
    // The result is the sum of the channel products, 1 × 4 + 2 × 5 + 3 × 6 = 32, without alpha.
    // White with white gives 3 × 255 × 255 = 195075.
    EXPECT_EQ(XQColor255(1, 2, 3, 0).simpleDistance(XQColor255(4, 5, 6, 99)), 32);
    EXPECT_EQ(XQColor255(255, 255, 255, 0).simpleDistance(XQColor255(255, 255, 255, 0)), 195075);

    // Halving the lightness halves each channel; the margin of 1 allows for rounding.
    const auto darker = XQColor255(200, 100, 50, 255).modifyLightness(0.5);
    EXPECT_NEAR(darker.r, 100, 1);
    EXPECT_NEAR(darker.g, 50, 1);
    EXPECT_NEAR(darker.b, 25, 1);
    // Without saturation the channels meet at the largest of them, 200, and not at their mean of
    // about 117.
    const auto grey = XQColor255(200, 100, 50, 255).modifySaturation(0);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);
    EXPECT_NEAR(grey.r, 200, 1);

    EXPECT_EQ(boundToInt(CGSize(120.9, 80.2)), CGSize(120, 80));
    EXPECT_EQ(XQImageBitmapRGBA::Size(CGSize(120.9, 80.2)).width, 120);
    // Cutting goes towards zero: −1.7 becomes −1, where rounding down would give −2.
    EXPECT_EQ(XQImageBitmapRGBA::Point(CGPoint(-1.7, 2.9)).x, -1);
}

TEST(XQColor255, CodedForm) {
    nlohmann::ordered_json j;
    to_json(j, XQColor255(1, 2, 3, 4));
    EXPECT_EQ(j.dump(), R"({"r":1,"g":2,"b":3,"a":4})");
    XQColor255 back;
    from_json(j, back);
    EXPECT_EQ(back, XQColor255(1, 2, 3, 4));
    // A missing member, a number outside 0…255 and a text must all throw, so 256 may not wrap to 0
    // and no member gets a default.
    for (const char* bad : {R"({"r":1,"g":2,"b":3})", R"({"r":1,"g":2,"b":3,"a":256})",
                            R"({"r":1,"g":2,"b":3,"a":-1})", R"({"r":1,"g":2,"b":"3","a":4})"}) {
        XQColor255 c;
        EXPECT_ANY_THROW(from_json(nlohmann::json::parse(bad), c)) << bad;
    }
    const std::hash<XQColor255> hash;
    EXPECT_EQ(hash(XQColor255(1, 2, 3, 4)), hash(XQColor255(1, 2, 3, 4)));
    // The same four numbers in reverse order must hash differently, so the hash has to depend on
    // which channel holds which value.
    EXPECT_NE(hash(XQColor255(1, 2, 3, 4)), hash(XQColor255(4, 3, 2, 1)));
}

} // namespace
