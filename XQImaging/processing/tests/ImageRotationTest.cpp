#include "ImageFixtures.h"
#include "XQImage.h"
#include "XQImageRotation.h"

#include <QPoint>
#include <QThreadPool>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;
using Direction = XQImage::RotationDirection;

// Every pixel names its own place: red = 40·x + 1, green = 40·y + 1, blue 200, opaque.
QImage coordinates(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(40 * x + 1, 40 * y + 1, 200));
    return image;
}

struct TurnCase {
    Direction direction;
    const char* name;
    bool swapsSides;
    // Where the source pixel (x, y) of a w × h picture lands.
    std::function<QPoint(int x, int y, int w, int h)> lands;
};

const TurnCase kTurns[] = {
    {Direction::r90Clockwhise, "r90Clockwhise", true,
     [](int x, int y, int w, int) { return QPoint(y, w - 1 - x); }},
    {Direction::r90AntiClockWise, "r90AntiClockWise", true,
     [](int x, int y, int, int h) { return QPoint(h - 1 - y, x); }},
    {Direction::r180, "r180", false, [](int x, int y, int w, int h) { return QPoint(w - 1 - x, h - 1 - y); }},
    {Direction::fixHorizon, "fixHorizon", false, [](int x, int y, int, int) { return QPoint(x, y); }},
};

TEST(XQImageRotation, QuarterAndHalfTurnsMoveEveryPixel) {
    const QSize sizes[] = {{4, 2}, {2, 4}, {2, 1}, {1, 2}, {1, 1}, {5, 3}};
    for (const auto& turn : kTurns)
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message() << turn.name << " of " << size.width() << "x" << size.height());
            const QImage source = coordinates(size.width(), size.height());
            const auto image = XQImage::fromCGImage(source);
            const auto turned = image->rotate(turn.direction);
            ASSERT_TRUE(turned);
            EXPECT_NE(turned, image);
            const QSize expected = turn.swapsSides ? size.transposed() : size;
            EXPECT_EQ(turned->size(), CGSize(expected.width(), expected.height()));
            ASSERT_TRUE(turned->cgImage());
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QPoint p = turn.lands(x, y, size.width(), size.height());
                    EXPECT_EQ(at(*turned->cgImage(), p.x(), p.y()), at(source, x, y)) << x << ", " << y;
                }
            // The receiver is left as it was.
            EXPECT_EQ(*image->cgImage(), source);
        }
}

TEST(XQImageRotation, CornersOfAFourByTwo) {
    const QImage source = coordinates(4, 2);
    const auto image = XQImage::fromCGImage(source);
    const auto ccw = image->rotate(Direction::r90Clockwhise);
    EXPECT_EQ(at(*ccw->cgImage(), 0, 0), at(source, 3, 0)); // top-left is the top-right
    EXPECT_EQ(at(*ccw->cgImage(), 0, 3), at(source, 0, 0)); // bottom-left is the top-left
    const auto cw = image->rotate(Direction::r90AntiClockWise);
    EXPECT_EQ(at(*cw->cgImage(), 1, 0), at(source, 0, 0)); // top-right is the top-left
    const auto twice = image->rotate(Direction::r180)->rotate(Direction::r180);
    EXPECT_EQ(*twice->cgImage(), source);
    const auto four = image->rotate(Direction::r90Clockwhise)
                          ->rotate(Direction::r90Clockwhise)
                          ->rotate(Direction::r90AntiClockWise)
                          ->rotate(Direction::r90AntiClockWise);
    EXPECT_EQ(*four->cgImage(), source);
}

TEST(XQImageRotation, NoneIsTheReceiverAndFormatsAreKept) {
    const auto image = XQImage::fromCGImage(coordinates(4, 2));
    EXPECT_EQ(image->rotate(Direction::none), image);

    for (const auto format : {QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_Grayscale16,
                              QImage::Format_RGBA64, QImage::Format_BGR30, QImage::Format_RGBA8888}) {
        SCOPED_TRACE(format);
        const QImage source = coordinates(4, 2).convertToFormat(format);
        image->setCGImage(source);
        for (const auto& turn : kTurns) {
            SCOPED_TRACE(turn.name);
            const auto turned = image->rotate(turn.direction);
            ASSERT_TRUE(turned && turned->cgImage());
            EXPECT_EQ(turned->cgImage()->format(), format);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    const QPoint p = turn.lands(x, y, 4, 2);
                    EXPECT_EQ(turned->cgImage()->pixel(p), source.pixel(x, y)) << x << ", " << y;
                }
            // What the platform image shows agrees with the pixel image.
            EXPECT_TRUE(near(turned->image().representation().pixelColor(0, 0),
                             turned->cgImage()->pixelColor(0, 0), 1));
        }
    }
}

// Every pixel of the picture different: its bytes spell its place and its position in the row.
QImage numbered(int w, int h, QImage::Format format) {
    QImage image(w, h, format);
    const int bytes = image.depth() / 8;
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bytes; ++b)
                line[x * bytes + b] = uchar((x * 7 + y * 13 + b * 101 + (x >> 8) * 3 + (y >> 8) * 5) & 0xff);
    }
    return image;
}

// Pictures large enough to be turned in bands on the pool, with sides that are no multiple of a
// tile or a band: every pixel, those at the seams included, lands where the turn takes it, and
// the bands' number makes no difference.
TEST(XQImageRotation, LargePicturesTurnWholeAcrossBands) {
    struct Case {
        QImage::Format format;
        QSize size;
    };
    const Case cases[] = {
        {QImage::Format_ARGB32_Premultiplied, {701, 419}},
        {QImage::Format_RGB888, {419, 1003}},
        {QImage::Format_Grayscale8, {1500, 733}},
        {QImage::Format_RGBA64, {333, 517}},
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (const Case& c : cases) {
        const QImage source = numbered(c.size.width(), c.size.height(), c.format);
        const int bytes = source.depth() / 8;
        const auto image = XQImage::fromCGImage(source);
        image->setCGImage(source);
        for (const auto& turn : kTurns) {
            SCOPED_TRACE(testing::Message() << turn.name << " of format " << c.format);
            const auto turned = image->rotate(turn.direction);
            ASSERT_TRUE(turned && turned->cgImage());
            const QImage& out = *turned->cgImage();
            int misplaced = 0;
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    const QPoint p = turn.lands(x, y, source.width(), source.height());
                    misplaced += std::memcmp(out.constScanLine(p.y()) + p.x() * bytes,
                                             source.constScanLine(y) + x * bytes, size_t(bytes)) != 0;
                }
            EXPECT_EQ(misplaced, 0);

            pool->setMaxThreadCount(1);
            const auto alone = image->rotate(turn.direction);
            pool->setMaxThreadCount(threads);
            ASSERT_TRUE(alone && alone->cgImage());
            EXPECT_EQ(*alone->cgImage(), out);
        }
    }
}

TEST(XQImageRotation, NothingWithoutAByteLayout) {
    EXPECT_FALSE(XQImage::withSize(CGSize(4, 2))->rotate(Direction::r180));
    const auto mono = XQImage::fromCGImage(coordinates(4, 2));
    mono->setCGImage(coordinates(4, 2).convertToFormat(QImage::Format_Mono));
    EXPECT_FALSE(mono->rotate(Direction::r90Clockwhise));
}

TEST(XQImageRotation, FreeRotationTurnsOntoTheBoundingBox) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(40, 20));
    const auto quarter = image->rotate(90.0);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->size(), CGSize(20, 40));
    // Positive degrees turn counter-clockwise: the top-right (green) quadrant comes to the top-left.
    EXPECT_TRUE(near(at(*quarter->cgImage(), 5, 5), fixture::green, 16));
    const auto blank = XQImage::withSize(CGSize(4, 2));
    EXPECT_TRUE(blank->rotate(30.0)); // always an image
}

TEST(XQImageStraighten, ZeroKeepsThePicture) {
    for (const QSize size : {QSize(4, 2), QSize(2, 1), QSize(1, 2), QSize(7, 5)}) {
        const auto image = XQImage::fromCGImage(coordinates(size.width(), size.height()));
        const auto same = image->rotateAndZoom(0);
        ASSERT_TRUE(same);
        EXPECT_NE(same, image);
        EXPECT_EQ(same->size(), image->size());
        EXPECT_EQ(*same->cgImage(), *image->cgImage());
    }
}

TEST(XQImageStraighten, ReadsEveryPixelFormatAtItsOwnStride) {
    // Odd widths make rows whose length is no multiple of four pixels' bytes.
    for (const auto format : {QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_Grayscale16,
                              QImage::Format_RGBA64, QImage::Format_ARGB32, QImage::Format_RGBA8888}) {
        SCOPED_TRACE(format);
        const QImage source = coordinates(5, 3).convertToFormat(format);
        const auto image = XQImage::fromCGImage(QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
        image->setCGImage(source);
        const auto same = image->rotateAndZoom(0);
        ASSERT_TRUE(same && same->cgImage());
        EXPECT_EQ(same->size(), CGSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_TRUE(near(at(*same->cgImage(), x, y), source.pixelColor(x, y), 1)) << x << ", " << y;
    }
}

TEST(XQImageStraighten, TurnsCounterClockwiseAndCoversTheCorners) {
    // A square turned by a quarter needs no zoom: it is the exact counter-clockwise quarter turn.
    const auto square = XQImage::fromCGImage(coordinates(5, 5));
    const auto quarter = square->rotateAndZoom(90);
    const auto exact = square->rotate(Direction::r90Clockwhise);
    ASSERT_TRUE(quarter && exact);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_TRUE(near(at(*quarter->cgImage(), x, y), at(*exact->cgImage(), x, y), 1))
                << x << ", " << y;

    // A small angle on an opaque landscape picture: same size, every corner still covered, and
    // the middle still the middle.
    QImage picture(60, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(fixture::blue);
    for (int y = 13; y < 17; ++y)
        for (int x = 28; x < 32; ++x)
            picture.setPixelColor(x, y, fixture::white);
    const auto source = XQImage::fromCGImage(picture);
    for (const double degrees : {3.0, -7.5, 20.0}) {
        SCOPED_TRACE(degrees);
        const auto straightened = source->rotateAndZoom(degrees);
        ASSERT_TRUE(straightened);
        EXPECT_EQ(straightened->size(), CGSize(60, 30));
        const QImage& px = *straightened->cgImage();
        for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 29), QPoint(59, 29)})
            EXPECT_EQ(at(px, corner.x(), corner.y()).alpha(), 255) << corner.x() << ", " << corner.y();
        EXPECT_TRUE(near(at(px, 29, 14), fixture::white, 40));
        EXPECT_TRUE(near(at(px, 30, 15), fixture::white, 40));
    }

    // Zoomed: a turned picture shows less of its edges, so a border one pixel wide disappears.
    QImage framed(40, 40, QImage::Format_ARGB32_Premultiplied);
    framed.fill(fixture::white);
    for (int i = 0; i < 40; ++i)
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 39), QPoint(0, i), QPoint(39, i)})
            framed.setPixelColor(p, fixture::red);
    const auto turned = XQImage::fromCGImage(framed)->rotateAndZoom(10);
    EXPECT_TRUE(near(at(*turned->cgImage(), 20, 0), fixture::white, 4));
    EXPECT_TRUE(near(at(*turned->cgImage(), 0, 20), fixture::white, 4));
}

// Straightening splits its rows among the pool's threads: one thread or many, the same pixels.
TEST(XQImageStraighten, BandsMakeNoDifference) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const QImage picture = numbered(641, 397, QImage::Format_ARGB32_Premultiplied);
    const auto image = XQImage::fromCGImage(picture);
    for (const double degrees : {-12.5, 4.0, 33.0}) {
        SCOPED_TRACE(degrees);
        const auto many = image->rotateAndZoom(degrees);
        pool->setMaxThreadCount(1);
        const auto one = image->rotateAndZoom(degrees);
        pool->setMaxThreadCount(threads);
        ASSERT_TRUE(many && one);
        EXPECT_EQ(*many->cgImage(), *one->cgImage());
    }
}

// The vector sampler must write exactly the bytes of the one-pixel-at-a-time sampler: noise in
// every channel, odd sides (a tail of fewer than four pixels on each row), rows read at a stride
// wider than the pixels, and angles that clamp at the edges (near 0 and a quarter, large zooms
// on long pictures) or land on halves (a quarter turn of a 2 : 1 picture).
TEST(XQImageStraighten, VectorSamplerWritesTheSameBytes) {
    std::vector<turns::Sampler> vector;
    for (const auto sampler : {turns::Sampler::avx2, turns::Sampler::avx512})
        if (turns::hasSampler(sampler))
            vector.push_back(sampler);
    if (vector.empty())
        GTEST_SKIP() << "no vector instructions on this processor";
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const QSize size :
         {QSize(401, 263), QSize(61, 31), QSize(31, 61), QSize(7, 3), QSize(3, 5), QSize(1, 1)}) {
        const int w = size.width(), h = size.height();
        const qsizetype stride = qsizetype(w) * 4 + 12;
        std::vector<uchar> bytes(size_t(stride) * size_t(h));
        for (uchar& b : bytes)
            b = uchar(byte(random));
        const QImage source(bytes.data(), w, h, stride, QImage::Format_RGBA8888_Premultiplied);
        for (const double degrees :
             {10.0, -10.0, 1e-7, -1e-7, 0.3, -33.7, 45.0, 89.99, 90.0, -90.0, 90.01, 135.0, 180.0, -171.3}) {
            SCOPED_TRACE(testing::Message() << w << " × " << h << " by " << degrees << "°");
            const double radians = degrees / 180 * M_PI;
            QImage plain(w, h, QImage::Format_RGBA8888_Premultiplied);
            plain.fill(0);
            ASSERT_TRUE(turns::straighten(source, radians, plain, turns::Sampler::portable));
            for (const auto sampler : vector) {
                QImage fast(w, h, QImage::Format_RGBA8888_Premultiplied);
                fast.fill(0);
                ASSERT_TRUE(turns::straighten(source, radians, fast, sampler));
                int differing = 0;
                for (int y = 0; y < h; ++y)
                    differing +=
                        std::memcmp(fast.constScanLine(y), plain.constScanLine(y), size_t(w) * 4) != 0;
                EXPECT_EQ(differing, 0) << "rows differ with sampler " << int(sampler);
            }
        }
    }
}

// A picture in the library's own premultiplied ARGB32 is straightened in that byte order: the
// same bytes as through premultiplied RGBA8888 and back.
TEST(XQImageStraighten, OwnByteOrderGivesTheSameBytesAsRgba) {
    std::mt19937 random(5);
    QImage picture(203, 131, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            const unsigned alpha = random() % 256;
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random() % (alpha + 1));
            p[3] = uchar(alpha);
        }
    }
    const auto image = XQImage::fromCGImage(picture);
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (const double degrees : {10.0, -33.7, 90.0}) {
        SCOPED_TRACE(degrees);
        QImage viaRgba(rgba.size(), rgba.format());
        ASSERT_TRUE(turns::straighten(rgba, degrees / 180 * M_PI, viaRgba, turns::Sampler::portable));
        const QImage expected = viaRgba.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto straightened = image->rotateAndZoom(degrees);
        ASSERT_TRUE(straightened && straightened->cgImage());
        const QImage& got = *straightened->cgImage();
        ASSERT_EQ(got.format(), expected.format());
        ASSERT_EQ(got.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            differing +=
                std::memcmp(got.constScanLine(y), expected.constScanLine(y), size_t(got.width()) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows differ";
    }
}

TEST(XQImageStraighten, NothingWithoutPixels) {
    EXPECT_FALSE(XQImage::withSize(CGSize(4, 2))->rotateAndZoom(5));
    EXPECT_FALSE(
        XQImage::fromCGImage(coordinates(4, 2))->rotateAndZoom(std::numeric_limits<double>::quiet_NaN()));
    // The worker itself refuses an angle that is no number, and a format it has no channels for.
    const QImage rgba = coordinates(4, 2).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage out(rgba.size(), rgba.format());
    EXPECT_FALSE(turns::straighten(rgba, std::numeric_limits<double>::infinity(), out));
    const QImage rgb = coordinates(4, 2).convertToFormat(QImage::Format_RGB888);
    QImage rgbOut(rgb.size(), rgb.format());
    EXPECT_FALSE(turns::straighten(rgb, 0.1, rgbOut));
}

} // namespace
