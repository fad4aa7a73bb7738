#include "XQImage.h"
#include "XQImageShrink.h"

#include <QColorSpace>
#include <QThreadPool>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace xq;

// Premultiplied noise: every channel at most its alpha.
QImage noise(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const int alpha = int(random() % 256);
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random() % unsigned(alpha + 1));
            p[3] = uchar(alpha);
        }
    }
    return image;
}

// Rows compared as bytes: the number of rows that differ.
int differingRows(const QImage& a, const QImage& b) {
    int rows = 0;
    for (int y = 0; y < a.height(); ++y)
        rows += std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0;
    return rows;
}

struct ShrinkCase {
    QSize from, to;
};

// Whole and fractional ratios, barely smaller (weights near a whole pixel's), very thin results,
// odd sides, and a result whose row ends where the source's does.
const ShrinkCase kShrinks[] = {
    {{400, 300}, {100, 75}}, {{641, 397}, {100, 99}}, {{641, 397}, {640, 396}},  {{97, 89}, {13, 11}},
    {{1000, 40}, {999, 3}},  {{5, 7}, {2, 3}},        {{1001, 751}, {334, 250}}, {{300, 200}, {299, 199}},
    {{17, 300}, {16, 7}},    {{2, 2}, {1, 1}},        {{333, 41}, {1, 1}},       {{1283, 9}, {57, 8}},
};

TEST(XQImageShrink, SameBytesAsQtsSmoothScaling) {
    unsigned seed = 1;
    for (const auto& c : kShrinks) {
        SCOPED_TRACE(testing::Message() << c.from.width() << " × " << c.from.height() << " to "
                                        << c.to.width() << " × " << c.to.height());
        QImage source = noise(c.from.width(), c.from.height(), seed++);
        source.setColorSpace(QColorSpace::DisplayP3);
        source.setDotsPerMeterX(5000);
        source.setDotsPerMeterY(4000);
        const QImage qt = source.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto ours = shrink::areaShrink(source, c.to.width(), c.to.height());
        ASSERT_TRUE(ours);
        ASSERT_EQ(ours->size(), qt.size());
        ASSERT_EQ(ours->format(), qt.format());
        EXPECT_EQ(differingRows(*ours, qt), 0);
        EXPECT_EQ(ours->colorSpace(), qt.colorSpace());
        EXPECT_EQ(ours->dotsPerMeterX(), qt.dotsPerMeterX());
        EXPECT_EQ(ours->dotsPerMeterY(), qt.dotsPerMeterY());
    }
}

// Rows are shared among the pool's threads: one thread or many, the same bytes.
TEST(XQImageShrink, BandsMakeNoDifference) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const QImage source = noise(1203, 911, 5);
    const auto many = shrink::areaShrink(source, 301, 229);
    pool->setMaxThreadCount(1);
    const auto one = shrink::areaShrink(source, 301, 229);
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(many && one);
    EXPECT_EQ(differingRows(*many, *one), 0);
}

// Where it does not apply it gives nothing, and the caller asks Qt.
TEST(XQImageShrink, OnlyShrinksPremultipliedPicturesOnBothSides) {
    const QImage source = noise(40, 30, 9);
    const struct {
        QImage image;
        QSize to;
    } cases[] = {
        {source, {40, 15}},                                                        // width unchanged
        {source, {20, 30}},                                                        // height unchanged
        {source, {80, 15}},                                                        // wider
        {source, {0, 15}},                                                         // nothing
        {source.convertToFormat(QImage::Format_ARGB32), {20, 15}},                 // not premultiplied
        {source.convertToFormat(QImage::Format_RGBA8888_Premultiplied), {20, 15}}, // other byte order
    };
    for (const auto& c : cases)
        EXPECT_FALSE(shrink::areaShrink(c.image, c.to.width(), c.to.height()))
            << c.image.format() << " to " << c.to.width() << " × " << c.to.height();
}

// Through the image: a resize that shrinks gives the bytes it always gave.
TEST(XQImageShrink, ResizeKeepsItsBytes) {
    const QImage source = noise(257, 131, 3);
    const auto resized = XQImage::fromCGImage(source)->resize(CGSize(100, 50));
    ASSERT_TRUE(resized && resized->cgImage());
    const QImage qt = source.scaled(100, 50, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage& ours = *resized->cgImage();
    ASSERT_EQ(ours.size(), qt.size());
    ASSERT_EQ(ours.format(), qt.format());
    EXPECT_EQ(differingRows(ours, qt), 0);
}

} // namespace
