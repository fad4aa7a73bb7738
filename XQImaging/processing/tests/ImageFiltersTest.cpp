// Colour look-up tables and the pixel filters (convolution, sharpening, exposure, fill) over
// tiny generated pictures whose bytes are known.
#include "ImageFixtures.h"
#include "XQImageFilters.h"
#include "XQImageLUT.h"

#include <QPainter>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace xq;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Rgba = std::array<int, 4>; // premultiplied red, green, blue, alpha bytes

// A picture of premultiplied RGBA bytes, rows from the top.
QImage picture(int width, int height, const std::vector<Rgba>& pixels) {
    // This format stores its bytes in the order red, green, blue, alpha on every platform, so they
    // can be written one by one. The list must hold width times height entries with no colour byte
    // above its alpha; neither is checked.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = uchar(pixels[size_t(y * width + x)][size_t(c)]);
    }
    return image;
}
QImage uniform(int width, int height, Rgba pixel) {
    return picture(width, height, std::vector<Rgba>(size_t(width * height), pixel));
}

Rgba bytesAt(const QImage& image, int x, int y) {
    // Converting first lets any pixel layout be read the same way. The converted copy needs a name
    // because the pointer below reads from its memory.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const uchar* p = rgba.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}
// The image must have pixels, since they are dereferenced without a check.
Rgba bytesAt(const XQImage::Ptr& image, int x, int y) {
    return bytesAt(*image->cgImage(), x, y);
}

// The tolerance applies to each channel by itself, alpha included; differences are not added up.
bool within(const Rgba& a, const Rgba& b, int tolerance) {
    for (size_t c = 0; c < 4; ++c)
        if (std::abs(a[c] - b[c]) > tolerance)
            return false;
    return true;
}

std::string show(const Rgba& p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// A LUT picture of dimension n: n wide, n² high, red along a row, green down a band, blue from
// band to band; each entry is `map` of the cube point's colour (0…1).
QImage lutPicture(int n, const std::function<std::array<double, 3>(double, double, double)>& map) {
    // The dimension must be at least 2, because positions are divided by n - 1.
    QImage image(n, n * n, QImage::Format_RGBA8888);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g) {
            uchar* row = image.scanLine(b * n + g);
            for (int r = 0; r < n; ++r) {
                // Dividing by n - 1 puts the first entry at 0 and the last at exactly 1. For n =
                // 16 neighbouring entries are 1/15 apart, 17 in byte values.
                const auto out = map(r / double(n - 1), g / double(n - 1), b / double(n - 1));
                for (int c = 0; c < 3; ++c)
                    row[r * 4 + c] = uchar(std::lround(out[size_t(c)] * 255));
                row[r * 4 + 3] = 255;
            }
        }
    return image;
}

// Leaves every colour as it is, so a difference in the output comes from the table lookup itself.
std::array<double, 3> identity(double r, double g, double b) {
    return {r, g, b};
}

// A test picture with greys, saturated and mixed colours, and one half-transparent pixel.
const std::vector<Rgba> kColours = {{0, 0, 0, 255},     {255, 255, 255, 255}, {128, 64, 200, 255},
                                    {12, 250, 99, 255}, {255, 0, 0, 255},     {77, 77, 77, 255},
                                    {60, 30, 90, 128},  {0, 0, 0, 0}};

} // namespace

// ---- Look-up tables

TEST(ImageLut, BytesThatAreNoLutPictureGiveNoTable) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // With a width of 4 only a height of 16 fits, so 17 rows are one too many. The 1 x 1 picture
    // does fit n by n², but a single entry on each axis cannot span the range from 0 to 1.
    const Case cases[] = {
        {"no image", "certainly not a picture"},
        {"empty", ""},
        {"square picture", fixture::pngBytes(fixture::quadrants(4, 4))},
        {"n x n^2 plus one row", fixture::pngBytes(fixture::quadrants(4, 17))},
        {"one pixel wide", fixture::pngBytes(fixture::quadrants(1, 1))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(XQLut::fromData(c.bytes)) << c.name;
}

TEST(ImageLut, CubeDimensionIsThePictureWidth) {
    const auto lut = XQLut::fromData(fixture::pngBytes(lutPicture(16, identity)));
    ASSERT_TRUE(lut);
    ASSERT_TRUE(lut->filter());
    EXPECT_EQ(lut->filter()->dimension(), 16);
    // 16 x 16 x 16 entries, one for each pixel of the 16 x 256 picture.
    EXPECT_EQ(lut->filter()->entries().size(), 4096u);
    // Red fastest, then green, then blue.
    const auto& e = lut->filter()->entries();
    // An entry's index is r + 16 g + 256 b, so 15 is full red, 240 full green and 3840 full blue,
    // each with the other two channels at zero.
    EXPECT_FLOAT_EQ(e[15].red, 1.0f);
    EXPECT_FLOAT_EQ(e[15].green, 0.0f);
    EXPECT_FLOAT_EQ(e[16 * 15].green, 1.0f);
    EXPECT_FLOAT_EQ(e[16 * 15].red, 0.0f);
    EXPECT_FLOAT_EQ(e[256 * 15].blue, 1.0f);
    EXPECT_FLOAT_EQ(e[256 * 15].green, 0.0f);
}

TEST(ImageLut, RecoloursEveryPixelThroughTheCube) {
    struct Case {
        const char* name;
        int dimension;
        std::function<std::array<double, 3>(double, double, double)> map;
    };
    // These maps are linear in each channel, so interpolating between cube points reproduces them
    // at any dimension. A cube of dimension 2 holds only the eight corner colours, and everything
    // between them has to be interpolated.
    const Case cases[] = {
        {"identity 16", 16, identity},
        {"identity 2", 2, identity},
        {"identity 33", 33, identity},
        {"invert", 2,
         [](double r, double g, double b) {
             return std::array<double, 3>{1 - r, 1 - g, 1 - b};
         }},
        {"swap red and blue", 8,
         [](double r, double g, double b) {
             return std::array<double, 3>{b, g, r};
         }},
    };
    const QImage source = picture(4, 2, kColours);
    for (const auto& c : cases) {
        const auto lut = XQLut::fromData(fixture::pngBytes(lutPicture(c.dimension, c.map)));
        ASSERT_TRUE(lut) << c.name;
        const auto image = XQImage::fromCGImage(source);
        const auto out = image->apply(*lut);
        ASSERT_TRUE(out) << c.name;
        ASSERT_EQ(out->size(), CGSize(4, 2)) << c.name;
        for (int i = 0; i < 8; ++i) {
            const Rgba in = kColours[size_t(i)];
            Rgba expected{0, 0, 0, in[3]};
            // The map works on plain colour, so the premultiplied bytes are divided by alpha,
            // mapped and multiplied back. Inverting red 60 at alpha 128 gives (1 - 60/128) x 128 =
            // 68. A fully transparent pixel skips this, which avoids dividing by zero, and is
            // expected to stay all zero even when inverted.
            if (in[3] > 0) {
                const auto mapped =
                    c.map(in[0] / double(in[3]), in[1] / double(in[3]), in[2] / double(in[3]));
                for (size_t k = 0; k < 3; ++k)
                    expected[k] = int(std::lround(mapped[k] * in[3]));
            }
            const Rgba got = bytesAt(out, i % 4, i / 4);
            // One unit of slack covers rounding in the table and in the alpha steps.
            EXPECT_TRUE(within(got, expected, 1))
                << c.name << " pixel " << i << ": " << show(got) << " vs " << show(expected);
        }
    }
}

TEST(ImageLut, CodedFormKeepsTheBytesButNoCube) {
    const std::string bytes = fixture::pngBytes(lutPicture(4, identity));
    const auto lut = XQLut::fromData(bytes);
    ASSERT_TRUE(lut);
    const auto json = lut->toJson();
    // The picture's bytes are the only thing stored; the cube is not part of the coded form.
    ASSERT_EQ(json.size(), 1u);
    ASSERT_TRUE(json.contains("data"));
    // Goes through real JSON text, which raw PNG bytes could not survive because they are not
    // valid UTF-8.
    const XQLut decoded = XQLut::fromJson(nlohmann::ordered_json::parse(json.dump()));
    EXPECT_EQ(decoded.data(), bytes);
    // Decoding restores the bytes without building the cube, so both ways of applying the table
    // give nothing until it is made again with fromData.
    EXPECT_FALSE(decoded.filter());
    const auto image = XQImage::fromCGImage(fixture::quadrants(4, 4));
    EXPECT_FALSE(decoded.applyTo(*image->ciImage()));
    EXPECT_EQ(image->apply(decoded), nullptr);
    // Built again from its bytes it applies.
    const auto rebuilt = XQLut::fromData(decoded.data());
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(image->apply(*rebuilt), nullptr);
}

// A missing key or a wrong type surfaces as the JSON library's exception, but text that is not
// base64 as XQDecodingError. A caller that wants to handle every bad form has to catch both.
TEST(ImageLut, BadCodedFormsThrow) {
    EXPECT_THROW(XQLut::fromJson(nlohmann::ordered_json::object()), nlohmann::json::exception);
    EXPECT_THROW(XQLut::fromJson({{"data", 3}}), nlohmann::json::exception);
    EXPECT_THROW(XQLut::fromJson({{"data", "not base64!"}}), XQDecodingError);
}

TEST(ImageLut, FromFiles) {
    fixture::TempDir dir;
    const auto image = XQImage::fromCGImage(picture(4, 2, kColours));
    // A missing file and a file that is no picture look alike to the caller: both give null,
    // without an exception.
    EXPECT_EQ(image->apply(dir / "missing.png"), nullptr);
    fixture::writeFile(dir / "text.png", "plain text");
    EXPECT_EQ(image->apply(dir / "text.png"), nullptr);
    // A directory can be named but not read as a picture, and gives no table either.
    EXPECT_FALSE(XQLut::fromUrl(dir.path()));

    const std::string bytes = fixture::pngBytes(lutPicture(2, [](double r, double g, double b) {
        return std::array<double, 3>{1 - r, 1 - g, 1 - b};
    }));
    fixture::writeFile(dir / "invert.png", bytes);
    const auto lut = XQLut::fromUrl(dir / "invert.png");
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->data(), bytes);
    const auto out = image->apply(dir / "invert.png");
    ASSERT_TRUE(out);
    // The first pixel is opaque black, which the inverting table turns white.
    EXPECT_TRUE(within(bytesAt(out, 0, 0), {255, 255, 255, 255}, 1)) << show(bytesAt(out, 0, 0));
    // A blank image has no pixels to recolour.
    EXPECT_EQ(XQImage::withSize(CGSize(4, 4))->apply(*lut), nullptr);
}

// ---- Convolution

TEST(ImageConvolution, RowsJoinIntoTheKernel) {
    // The three rows are strung together from top to bottom, so the centre weight is at index 4.
    const XQConvolution sobel({1, 2, 1}, {0, 0, 0}, {-1, -2, -1});
    EXPECT_EQ(sobel.kernel, (std::vector<int16_t>{1, 2, 1, 0, 0, 0, -1, -2, -1}));
    EXPECT_EQ(sobel.bgColor, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Construction takes any number of weights; too few are refused only when the kernel is
    // applied.
    EXPECT_EQ(XQConvolution(std::vector<int16_t>{1, 2}).kernel, (std::vector<int16_t>{1, 2}));
}

TEST(ImageConvolution, WeightsOverKnownPictures) {
    // Only the centre has a weight, so each pixel sees nothing but itself.
    const std::vector<int16_t> identityKernel{0, 0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<int16_t> ones{1, 1, 1, 1, 1, 1, 1, 1, 1};
    struct Probe {
        int x, y;
        Rgba expected;
    };
    struct Case {
        const char* name;
        QImage source;
        std::vector<int16_t> kernel;
        // One byte for each channel in the order red, green, blue, alpha, used in place of
        // neighbours that lie outside the picture.
        std::vector<uint8_t> bgColor;
        std::vector<Probe> probes;
    };
    // Each colour channel is the weighted sum of nine pixels divided by three and clamped to
    // 0…255, and alpha comes out as 255. The single pixel with red 30 has eight background
    // neighbours of 3: (30 + 24) / 3 = 18. The kernel is not flipped: its first row weighs the row
    // above, so in the negative case the lower pixel gets 2 x 30 / 3 = 20 and the upper one -2 x 3
    // / 3, clamped to 0.
    const Case cases[] = {
        {"identity divides by three, opaque",
         picture(2, 1, {{30, 60, 90, 255}, {3, 6, 9, 12}}),
         identityKernel,
         {0, 0, 0, 0},
         {{0, 0, {10, 20, 30, 255}}, {1, 0, {1, 2, 3, 255}}}},
        {"ones over 3 x 3: corners, edges, centre",
         uniform(3, 3, {30, 30, 30, 30}),
         ones,
         {0, 0, 0, 0},
         {{0, 0, {40, 40, 40, 255}},
          {1, 0, {60, 60, 60, 255}},
          {1, 1, {90, 90, 90, 255}},
          {2, 2, {40, 40, 40, 255}}}},
        {"ones clamp at 255",
         uniform(3, 3, {90, 90, 90, 90}),
         ones,
         {0, 0, 0, 0},
         {{0, 0, {120, 120, 120, 255}}, {0, 1, {180, 180, 180, 255}}, {1, 1, {255, 255, 255, 255}}}},
        {"one pixel amid its background",
         uniform(1, 1, {30, 0, 60, 90}),
         ones,
         {3, 6, 9, 0},
         {{0, 0, {18, 16, 44, 255}}}},
        {"background red only shows as red",
         uniform(1, 2, {0, 0, 0, 0}),
         ones,
         {6, 0, 0, 255},
         {{0, 0, {14, 0, 0, 255}}, {0, 1, {14, 0, 0, 255}}}},
        {"negative sums give zero",
         picture(1, 2, {{30, 60, 90, 255}, {3, 3, 3, 3}}),
         {1, 2, 1, 0, 0, 0, -1, -2, -1},
         {0, 0, 0, 0},
         {{0, 0, {0, 0, 0, 255}}, {0, 1, {20, 40, 60, 255}}}},
        {"weights past the ninth unused",
         uniform(2, 1, {30, 60, 90, 255}),
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 100, 100},
         {0, 0, 0, 0},
         {{0, 0, {10, 20, 30, 255}}, {1, 0, {10, 20, 30, 255}}}},
    };
    for (const auto& c : cases) {
        XQConvolution convolution(c.kernel);
        convolution.bgColor = c.bgColor;
        const auto out = XQImage::fromCGImage(c.source)->convolve(convolution);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->size(), CGSize(c.source.width(), c.source.height())) << c.name;
        for (const auto& probe : c.probes) {
            const Rgba got = bytesAt(out, probe.x, probe.y);
            // Compared exactly, because the sum at every probe is a multiple of three and needs no
            // rounding.
            EXPECT_EQ(got, probe.expected)
                << c.name << " at " << probe.x << "," << probe.y << ": " << show(got);
        }
    }
}

TEST(ImageConvolution, RefusedInput) {
    const auto image = XQImage::fromCGImage(uniform(2, 2, {30, 30, 30, 255}));
    // Nine weights are the least that works: none at all and one too few both give null.
    for (const auto& kernel : {std::vector<int16_t>{}, std::vector<int16_t>{0, 0, 0, 0, 1, 0, 0, 0}})
        EXPECT_EQ(image->convolve(kernel), nullptr) << kernel.size() << " weights";
    EXPECT_EQ(XQImage::withSize(CGSize(4, 4))->convolve(std::vector<int16_t>(9, 1)), nullptr);
    // The filter itself also turns down a null picture, with an empty result in place of the null
    // pointer.
    EXPECT_FALSE(filters::convolve(QImage(), XQConvolution(std::vector<int16_t>(9, 1))));
}

TEST(ImageConvolution, OtherPixelLayoutsAreReadAtTheirOwnStride) {
    // Three-byte, grey and 16-bit pictures three pixels wide (rows padded in memory): the
    // identity kernel must give each pixel a third of its own colour.
    QImage rgb(3, 2, QImage::Format_RGB888);
    QImage grey(3, 2, QImage::Format_Grayscale8);
    QImage deep(3, 2, QImage::Format_RGBA64);
    const QColor colours[6] = {QColor(30, 60, 90), QColor(3, 6, 9),    QColor(255, 0, 0),
                               QColor(0, 255, 0),  QColor(90, 90, 90), QColor(150, 0, 210)};
    // Three RGB888 pixels take 9 bytes of a 12-byte row and three grey ones 3 of 4. Code that took
    // rows to be tightly packed would read shifted colours in the second row.
    for (int i = 0; i < 6; ++i) {
        rgb.setPixelColor(i % 3, i / 3, colours[i]);
        grey.setPixelColor(i % 3, i / 3, QColor(colours[i].green(), colours[i].green(), colours[i].green()));
        deep.setPixelColor(i % 3, i / 3, colours[i]);
    }
    for (const QImage* source : {&rgb, &grey, &deep}) {
        const auto image = XQImage::fromCGImage(*source);
        image->setCGImage(*source); // kept in its own layout
        const auto out = image->convolve(std::vector<int16_t>{0, 0, 0, 0, 1, 0, 0, 0, 0});
        ASSERT_TRUE(out) << source->format();
        for (int i = 0; i < 6; ++i) {
            const QColor in = source->pixelColor(i % 3, i / 3);
            // Adding one before the integer division rounds a third to the nearest whole number: 1
            // gives 0, 2 gives 1 and 3 gives 1.
            const Rgba expected{(in.red() + 1) / 3, (in.green() + 1) / 3, (in.blue() + 1) / 3, 255};
            EXPECT_EQ(bytesAt(out, i % 3, i / 3), expected) << source->format() << " pixel " << i;
        }
    }
}

TEST(ImageConvolution, LargePicturesMatchAPixelByPixelSum) {
    // Large enough to be cut into bands worked on together and to be laid in huge pages: the seams
    // between bands must not show. Small weights, weights whose magnitudes reach 128 and large
    // weights are summed in different widths.
    const QImage source = fixture::noise(731, 1037, 5).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The magnitudes add up to 11, 128, 509 and 65536. At 128 the largest possible sum is 128 x
    // 255 = 32640, which still fits a signed 16-bit number; the last kernel can reach about 16.7
    // million and needs 32 bits.
    const std::vector<int16_t> kernels[] = {
        {-1, 2, 0, 3, 1, -2, 0, 1, 1},
        {-64, 0, 0, 0, 60, 0, 0, 0, 4},
        {300, -7, 0, 2, -150, 9, 1, 0, -40},
        {32767, -32768, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& kernel : kernels) {
        XQConvolution convolution(kernel);
        // A different value for each channel, so a border pixel that takes its background from the
        // wrong channel shows up.
        convolution.bgColor = {9, 18, 27, 36};
        const auto out = XQImage::fromCGImage(source)->convolve(convolution);
        ASSERT_TRUE(out);
        // Brought to the byte layout of the source, so that the same offset means the same channel
        // in both.
        const QImage result = out->cgImage()->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // Counts every wrong byte, but only the first five for a kernel are described: about three
        // million bytes are compared each time and could flood the log.
        int mismatches = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                for (int c = 0; c < 4; ++c) {
                    // An int is wide enough for the heaviest kernel, whose magnitudes of 65536
                    // times 255 stay far below its limit.
                    int sum = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int sx = x + dx, sy = y + dy;
                            const bool inside =
                                sx >= 0 && sy >= 0 && sx < source.width() && sy < source.height();
                            const int v = inside ? source.constScanLine(sy)[sx * 4 + c]
                                                 : convolution.bgColor[size_t(c)];
                            sum += kernel[size_t((dy + 1) * 3 + dx + 1)] * v;
                        }
                    // Alpha does not follow the weights: it is opaque whatever the source and the
                    // background hold.
                    const int expected = c == 3 ? 255 : std::clamp(int(std::lround(sum / 3.0)), 0, 255);
                    const int got = result.constScanLine(y)[x * 4 + c];
                    // Rounding of a third is the filter's own: one unit either way.
                    if (std::abs(got - expected) > (c == 3 ? 0 : 1) && mismatches++ < 5)
                        ADD_FAILURE() << "kernel " << kernel[0] << " at " << x << "," << y << " channel " << c
                                      << ": " << got << " vs " << expected;
                }
        EXPECT_EQ(mismatches, 0) << "kernel " << kernel[0];
    }
}

// ---- Sharpening

TEST(ImageSharpen, WithoutPixelsItSaysSo) {
    // Output is captured from here until the matching read below. Each capture has to be closed
    // before the next begins, so the two failures are checked in separate pairs.
    CaptureStdout();
    EXPECT_EQ(XQImage::withSize(CGSize(4, 4))->sharpen(0.4f), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "Failed to get CGImage\n");

    CaptureStdout();
    // The image has pixels this time, but an amount that is not a number leaves the filter without
    // a result, which is reported with a different message.
    EXPECT_EQ(XQImage::fromCGImage(uniform(2, 2, {30, 30, 30, 255}))->sharpen(std::nanf("")), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "Failed to get output image from filter\n");
}

TEST(ImageSharpen, RaisesContrastAtEdgesAndLeavesFlatAreas) {
    // A step from dark to light grey-blue, 8 × 4.
    std::vector<Rgba> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pixels.push_back(x < 4 ? Rgba{60, 60, 90, 255} : Rgba{150, 150, 180, 255});
    const auto image = XQImage::fromCGImage(picture(8, 4, pixels));
    // One capture spans all three calls, so success has to be silent for each of them.
    CaptureStdout();
    const auto sharp = image->sharpen(1.0f);
    const auto none = image->sharpen(0.0f);
    const auto flat = XQImage::fromCGImage(uniform(5, 5, {60, 90, 120, 255}))->sharpen(2.0f);
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_TRUE(sharp && none && flat);
    // Columns 3 and 4 are the last dark and the first light one, the two sides of the step.
    const Rgba darkEdge = bytesAt(sharp, 3, 1), lightEdge = bytesAt(sharp, 4, 1);
    EXPECT_LT(darkEdge[0], 60);
    EXPECT_GT(lightEdge[0], 150);
    // Luminance only: every colour channel moves by the same amount.
    EXPECT_EQ(60 - darkEdge[0], 90 - darkEdge[2]);
    EXPECT_EQ(lightEdge[0] - 150, lightEdge[2] - 180);
    // The corner is three columns away from the edge of the dark half, too far for the step to
    // reach, and the picture's own border must not count as an edge.
    EXPECT_EQ(bytesAt(sharp, 0, 0), (Rgba{60, 60, 90, 255}));
    // An amount of zero has to return the very same bytes, without even a rounding difference.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bytesAt(none, i % 8, i / 8), pixels[size_t(i)]);
    // With no contrast around it a pixel has nothing to raise, even at twice the amount used on
    // the step.
    EXPECT_EQ(bytesAt(flat, 2, 2), (Rgba{60, 90, 120, 255}));
}

// ---- Exposure

TEST(ImageExposure, StopsInLinearLight) {
    struct Case {
        double ev;
        Rgba in, expected;
    };
    // Each stop doubles or halves the linear light, so bytes are taken out of premultiplied form
    // and the sRGB curve, scaled and put back. In the half-transparent case 0.856 is about 0.934
    // in sRGB, which at alpha 128 gives about 120. Full channels stay at 255 when brightened.
    const Case cases[] = {
        {0, {128, 64, 200, 255}, {128, 64, 200, 255}},
        {0, {60, 30, 90, 128}, {60, 30, 90, 128}},
        {1, {128, 0, 255, 255}, {176, 0, 255, 255}},  // sRGB 128 is 0.2159 linear; doubled 0.4317
        {-1, {255, 188, 0, 255}, {188, 137, 0, 255}}, // 1.0 halved, 0.5029 halved
        {2, {64, 64, 64, 128}, {120, 120, 120, 128}}, // alpha kept; colour 0.5 → 0.2140 × 4 = 0.856
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto out = XQImage::fromCGImage(uniform(2, 1, c.in))->exposure(c.ev);
        const Rgba got = bytesAt(out, 1, 0);
        EXPECT_TRUE(within(got, c.expected, 1)) << c.ev << " " << show(c.in) << " gave " << show(got);
    }
}

// Where sharpening answers null, exposure hands back the very object it was called on, so these
// checks compare pointers and not pixels.
TEST(ImageExposure, FallsBackToTheReceiver) {
    const auto blank = XQImage::withSize(CGSize(4, 4));
    EXPECT_EQ(blank->exposure(1), blank);
    const auto image = XQImage::fromCGImage(uniform(2, 1, {30, 30, 30, 255}));
    EXPECT_EQ(image->exposure(std::nan("")), image);
    // Zero stops is a valid request and still produces a new image.
    EXPECT_NE(image->exposure(0), image);
}

// ---- Fill

TEST(ImageFill, TheColourAtEachPixelsAlpha) {
    // A transparent background around an opaque 2 × 2 shape, with one half-transparent pixel.
    std::vector<Rgba> pixels(16, Rgba{0, 0, 0, 0});
    // In rows of four these indices are the pixels (1, 1), (2, 1) and (1, 2); index 10 below is
    // (2, 2).
    for (int i : {5, 6, 9})
        pixels[size_t(i)] = {200, 10, 10, 255};
    pixels[10] = {100, 5, 5, 128};
    const auto image = XQImage::fromCGImage(picture(4, 4, pixels));
    CaptureStdout();
    const auto filled = image->fill(XQColor(0, 0.2, 1.0, 0.2)); // its own alpha is not used
    // The message is compared character by character, so any change to its wording or numbers
    // fails here.
    EXPECT_EQ(GetCapturedStdout(), "XQImageBitmapRGBA.init (width: 4, height: 4, fillBlack: false\n");
    ASSERT_NE(filled, image);
    ASSERT_EQ(filled->size(), CGSize(4, 4));
    EXPECT_EQ(bytesAt(filled, 0, 0), (Rgba{0, 0, 0, 0}));
    // Green 0.2 x 255 is 51. The shape's former red is gone, and the alpha is the picture's 255,
    // not the 0.2 of the colour.
    EXPECT_EQ(bytesAt(filled, 1, 1), (Rgba{0, 51, 255, 255}));
    // The colour is scaled by the pixel's alpha: 51 x 128 / 255 is 25.6, rounded to 26, and full
    // blue becomes 128.
    EXPECT_TRUE(within(bytesAt(filled, 2, 2), {0, 26, 128, 128}, 1)) << show(bytesAt(filled, 2, 2));

    // Drawn over white, the background stays white and the shape is the flat colour.
    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so drawing is finished before the
    // canvas is read.
    QPainter(&canvas).drawImage(0, 0, *filled->cgImage());
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(canvas.pixelColor(3, 3), QColor(255, 255, 255));
    EXPECT_EQ(canvas.pixelColor(2, 1), QColor(0, 51, 255));
    // The half-transparent pixel lets 127 of the white through: red 0 + 127, green 26 + 127 = 153,
    // blue 128 + 127 = 255.
    EXPECT_TRUE(fixture::near(canvas.pixelColor(2, 2), QColor(127, 153, 255), 2))
        << canvas.pixelColor(2, 2).name().toStdString();
}

TEST(ImageFill, WithoutAWholePixelSizeTheReceiver) {
    // A blank image has nothing drawn: every pixel of the fill is transparent.
    const auto blank = XQImage::withSize(CGSize(4, 3));
    // Having no pixels is not a reason to return the receiver here; the size alone decides whether
    // a new image is made.
    const auto clear = blank->fill(XQColor(1, 0, 0, 1));
    ASSERT_NE(clear, blank);
    EXPECT_EQ(clear->size(), CGSize(4, 3));
    EXPECT_EQ(bytesAt(clear, 3, 2), (Rgba{0, 0, 0, 0}));
    // Sizes that are negative, not finite, too large, or shorter than one pixel after truncation,
    // as 0.9 becomes 0. The 40000 x 1 case has few pixels in all, so one long side is enough to be
    // refused.
    const CGSize sizes[] = {{-4, 4},       {4, -4},      {0, 0},     {0.9, 4},      {std::nan(""), 4},
                            {4, INFINITY}, {1e12, 1e12}, {40000, 1}, {20000, 20000}};
    for (const CGSize size : sizes) {
        const auto image = XQImage::fromCGImage(uniform(2, 2, {30, 30, 30, 255}));
        // The 2 x 2 picture underneath stays usable, which shows that the fill goes by the image's
        // size and not by its pixels.
        image->setSize(size);
        EXPECT_EQ(image->fill(XQColor(1, 0, 0, 1)), image) << size.width << " x " << size.height;
    }
    // A fractional size is truncated to whole pixels.
    const auto image = XQImage::fromCGImage(uniform(2, 2, {30, 30, 30, 255}));
    image->setSize(CGSize(2.9, 2.9));
    const auto filled = image->fill(XQColor(1, 0, 0, 1));
    ASSERT_NE(filled, image);
    // Both sides of 2.9 drop to 2; rounding to nearest would have made the result 3 x 3.
    EXPECT_EQ(filled->size(), CGSize(2, 2));
    EXPECT_EQ(bytesAt(filled, 1, 1), (Rgba{255, 0, 0, 255}));
}
