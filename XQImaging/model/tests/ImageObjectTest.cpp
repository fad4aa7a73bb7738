/*
 * Checks how image objects are built from sizes, pixels, encoded bytes and files, and how their
 * separately held parts relate afterwards. An object carries a pixel size, raw pixels, a platform
 * image measured in points, a CI image and a bitmap for painting; changing one does not refresh
 * the others. Encoded input is weighed by its header before decoding, so several tests forge
 * headers that claim far more than the bytes contain. Failure is reported by a null object or a
 * false result, which the tests check without expecting exceptions.
 */
#include "ImageFixtures.h"
#include "XQColorQt.h"
#include "XQDisplayScale.h"
#include "XQImage.h"
#include "XQImageCodecs.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace xq;
using fixture::TempDir;

TEST(XQImageConstructors, BlankImagesKeepTheRequestedSizeAndDivideThePointsByTheScale) {
    for (double k : {1.0, 2.0}) {
        // At scale 2 the blank image still reports 1000 by 500 pixels, but its platform image
        // shrinks to 500 by 250 points.
        DisplayScale::ScopedOverride scale(k);
        const auto blank = XQImage::withSize(CGSize(1000, 500));
        EXPECT_EQ(blank->size(), CGSize(1000, 500));
        EXPECT_EQ(blank->image().size(), CGSize(1000 / k, 500 / k));
        EXPECT_FALSE(blank->cgImage());
        EXPECT_FALSE(blank->image().hasRepresentation());

        // This constructor ignores the display scale: pixels and points are equal at both scales.
        const auto notBaked = XQImage::notBakedNormalizedSize(CGSize(1000, 500));
        EXPECT_EQ(notBaked->size(), CGSize(1000, 500));
        EXPECT_EQ(notBaked->image().size(), CGSize(1000, 500));
        EXPECT_FALSE(notBaked->cgImage());
    }
}

TEST(XQImageConstructors, FromPixelsOnePixelAPoint) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(640, 480));
    EXPECT_EQ(image->size(), CGSize(640, 480));
    EXPECT_EQ(image->image().size(), CGSize(640, 480));
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 4.0 / 3.0);
    ASSERT_TRUE(image->cgImage());
    EXPECT_TRUE(fixture::near(fixture::at(*image->cgImage(), 0, 0), fixture::red));

    // Rendering the CI image back gives a new object of the same size, while an empty CI image
    // gives null, not a blank picture.
    const auto rendered = XQImage::fromCIImage(*image->ciImage());
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->size(), CGSize(640, 480));
    EXPECT_EQ(rendered->image().size(), CGSize(640, 480));
    EXPECT_FALSE(XQImage::fromCIImage(XQCIImage{}));
}

TEST(XQImageConstructors, WithoutAuxiliaryVarsOnlyThePlatformImage) {
    const auto png = fixture::pngBytes(fixture::quadrants(20, 10));
    const auto image = XQImage::fromData(png, XQImage::AuxiliaryVars::dontCreate);
    ASSERT_TRUE(image);
    // Without the auxiliary parts the size stays zero, so the aspect ratio is 0 / 0 and comes out
    // as NaN. Callers must call setSize() before relying on either.
    EXPECT_EQ(image->size(), CGSize(0, 0));
    EXPECT_FALSE(image->cgImage());
    EXPECT_TRUE(std::isnan(image->aspectRatio()));
    EXPECT_FALSE(image->ciImage());
    EXPECT_EQ(image->image().size(), CGSize(20, 10));
    // The pixels can still be had on request.
    EXPECT_TRUE(image->setSize());
    EXPECT_EQ(image->size(), CGSize(20, 10));

    // A platform image with only a size has no pixels to draw on, so even with auxiliary creation
    // requested, everything that needs pixels reports failure.
    const auto wrapped = XQImage::fromImage(XQPlatformImage(CGSize(5, 5)), XQImage::AuxiliaryVars::create);
    EXPECT_FALSE(wrapped->cgImage());
    EXPECT_FALSE(wrapped->setSize());
    EXPECT_FALSE(wrapped->setColor(0, 0, fixture::red));
    EXPECT_FALSE(wrapped->bitmapRep());
}

// One encoded picture with the pixel size and the point size expected after decoding; the two
// differ when the recorded resolution is not 72 dpi.
struct DecodeCase {
    const char* name;
    std::string bytes;
    CGSize pixels;
    CGSize points;
};

TEST(XQImageConstructors, DecodedPointsFollowTheRecordedResolution) {
    const QImage picture = fixture::quadrants(100, 60);
    // Points are pixels * 72 / dpi: at 300 dpi, 100 becomes 24 and 60 becomes 14.4. A file without
    // a resolution counts as 72 dpi.
    const DecodeCase cases[] = {
        {"no resolution", fixture::pngBytes(picture), {100, 60}, {100, 60}},
        {"72 dpi", fixture::pngBytes(picture, 72), {100, 60}, {100, 60}},
        {"144 dpi", fixture::pngBytes(picture, 144), {100, 60}, {50, 30}},
        {"300 dpi", fixture::pngBytes(picture, 300), {100, 60}, {24, 14.4}},
    };
    for (const auto& c : cases) {
        const auto image = XQImage::fromData(c.bytes);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), c.pixels) << c.name;
        // Points can be fractional, and 14.4 has no exact binary form, so they are compared with a
        // tolerance while the pixels must match exactly.
        EXPECT_NEAR(image->image().width(), c.points.width, 1e-9) << c.name;
        EXPECT_NEAR(image->image().height(), c.points.height, 1e-9) << c.name;
    }
}

TEST(XQImageConstructors, FilesAndFailures) {
    TempDir dir;
    fixture::writeFile(dir / "a.png", fixture::pngBytes(fixture::quadrants(30, 20)));
    fixture::writeFile(dir / "text.png", "this is no picture");
    // The flag must not change the outcome: a missing file and a file with a picture's name but no
    // picture in it give null either way.
    for (bool noTimeOut : {false, true}) {
        const auto image = XQImage::fromUrl(dir / "a.png", noTimeOut);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), CGSize(30, 20));
        EXPECT_FALSE(XQImage::fromUrl(dir / "missing.png", noTimeOut));
        EXPECT_FALSE(XQImage::fromUrl(dir / "text.png", noTimeOut));
    }
    EXPECT_EQ(XQImage::fastUrl(dir / "a.png")->size(), CGSize(30, 20));
    EXPECT_FALSE(XQImage::fastUrl(dir / "missing.png"));
    EXPECT_FALSE(XQImage::fastUrl(dir / "text.png"));
    // A directory is a path that exists but cannot be read as a picture; it gives null like a
    // missing file.
    EXPECT_FALSE(XQImage::fastUrl(dir.path()));
    EXPECT_FALSE(XQImage::fromData(""));
    EXPECT_FALSE(XQImage::named("no-such-image"));
}

// A valid PNG header that declares 100000 × 100000 pixels and nothing else: refused before
// any pixel memory is taken.
TEST(XQImageConstructors, OutsideBytesDeclaringAHugePictureGiveNoObject) {
    std::string png = fixture::pngBytes(fixture::quadrants(4, 4));
    // PNG stores numbers with the highest byte first, so the first byte written is v shifted right
    // by 24.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // Width and height sit at bytes 16 and 20, inside the header chunk.
    put32(16, 100000);
    put32(20, 100000);
    // The checksum covers 17 bytes from offset 12, the chunk type and its 13 data bytes. It has to
    // be written last; otherwise the header could be rejected for a wrong checksum and the size
    // check would go untested.
    put32(29, fixture::crc32(std::string_view(png).substr(12, 17))); // a valid header chunk
    EXPECT_FALSE(XQImage::fromData(png));
    // The limit lies between 100 million pixels, which pass, and 400 million, which do not.
    EXPECT_FALSE(codecs::withinPixelLimit(100000, 100000));
    EXPECT_FALSE(codecs::withinPixelLimit(20000, 20000));
    EXPECT_TRUE(codecs::withinPixelLimit(10000, 10000));
}

// A tiny file may declare a picture within the pixel limit whose decoder would still hold far more
// than the kept four bytes a pixel: the header's size and layout are weighed against the decode
// budget before anything is decoded.
TEST(XQImageConstructors, TinyFilesClaimingMoreThanTheDecodeBudgetAreRefused) {
    // Builds a small real PNG and rewrites its header to claim another size and bit depth, leaving
    // the few original pixels behind it.
    const auto pngClaiming = [](uint32_t w, uint32_t h, char bitDepth) {
        std::string png = fixture::pngBytes(fixture::quadrants(4, 4));
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
        };
        put32(16, w);
        put32(20, h);
        // Depth and colour type belong to the checksummed bytes too, so they must be set before
        // the checksum is computed.
        png[24] = bitDepth;
        png[25] = 6; // RGBA
        put32(29, fixture::crc32(std::string_view(png).substr(12, 17)));
        return png;
    };
    // A lossless WebP header (VP8L) and nothing after it.
    const auto webpClaiming = [](uint32_t w, uint32_t h) {
        std::string webp = "RIFF";
        // RIFF numbers are written with the lowest byte first, the reverse of the PNG helper
        // above.
        auto le32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                webp += char((v >> (8 * i)) & 0xFF);
        };
        // The outer length counts what follows it: 4 bytes for WEBP, 8 for the chunk's name and
        // length, 5 for the lossless header and 27 of filler. The lengths have to agree with the
        // bytes, so that the header is readable.
        le32(4 + 8 + 5 + 27);
        webp += "WEBPVP8L";
        le32(5 + 27);
        webp += char(0x2F);
        // Width and height are stored less one in 14 bits each, so a side can be at most 16384.
        // Width 5000 is written as 4999 in the low bits, the height starts at bit 14, and bit 28
        // marks alpha.
        le32((w - 1) | (h - 1) << 14 | 1u << 28);
        webp += std::string(27, '\0');
        return webp;
    };
    struct Case {
        const char* name;
        std::string bytes;
        // Expected peak memory in bytes while decoding, not the size of the finished picture.
        int64_t peak;
    };
    // For the 16-bit PNG, 8 bytes a pixel are decoded and the kept 4-byte copy exists beside them,
    // 12 in all: 432 million bytes against 144 million for the 8-bit one.
    const Case cases[] = {
        {"8-bit PNG of 36 megapixels", pngClaiming(6000, 6000, 8), int64_t(36'000'000) * 4},
        {"16-bit PNG of 36 megapixels", pngClaiming(6000, 6000, 16), int64_t(36'000'000) * 12},
        // Qt's WebP reader names no layout before reading: taken as 64 bits, converted, and
        // libwebp's own picture beside.
        {"WebP of 20 megapixels", webpClaiming(5000, 4000), int64_t(20'000'000) * 16},
        {"WebP of 30 megapixels", webpClaiming(6000, 5000), int64_t(30'000'000) * 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The estimate must come from the header alone, as there is nothing decodable after it.
        EXPECT_EQ(codecs::peakDecodeBytes(c.bytes), c.peak);
        EXPECT_FALSE(XQImage::fromData(c.bytes)); // no pixel data behind the header either way
    }
    // The last argument is bytes per pixel. 144 million bytes fit, 432 million do not; 8000 by
    // 8000 stays under the pixel limit yet is refused at 8 bytes, so both checks are needed.
    EXPECT_TRUE(codecs::withinDecodeBudget(6000, 6000, 4));
    EXPECT_FALSE(codecs::withinDecodeBudget(6000, 6000, 12));
    EXPECT_FALSE(codecs::withinDecodeBudget(8000, 8000, 8));

    // A real HEIF picture: libheif's planes and RGBA copy beside ours.
    const auto heif = codecs::encodeHeif(fixture::quadrants(16, 16), 0.5, codecs::HeifPixels::asTheyAre);
    ASSERT_TRUE(heif);
    // 16 * 16 pixels at 8 bytes are 2048 bytes; the same bytes must then really decode, so the
    // estimate does not turn away ordinary pictures.
    EXPECT_EQ(codecs::peakDecodeBytes(*heif), 16 * 16 * 8);
    EXPECT_TRUE(XQImage::fromData(*heif));
}

// A picture from outside is read only by the raster readers, chosen by its bytes: an SVG that
// names a local file in <image> would otherwise come back with that file's pixels.
TEST(XQImageConstructors, BytesOfNoRasterFormatGiveNoImage) {
    TempDir dir;
    // The linked file really exists, so a reader that followed the link would find pixels and the
    // test would notice.
    fixture::writeFile(dir / "private.png", fixture::pngBytes(fixture::quadrants(8, 8)));
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="8" height="8">)"
        R"(<image width="8" height="8" xlink:href="file://)" +
        (dir / "private.png").string() + R"("/></svg>)";
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    // The leading blank covers detection that looks only at the first byte, and the plain SVG
    // shows that the format itself is refused, not just the link. The PNG proves that the path
    // still accepts pictures.
    const Case cases[] = {
        {"an SVG naming a local file", svg, false},
        {"the same SVG behind a blank", " " + svg, false},
        {"a plain SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)", false},
        {"a PNG", fixture::pngBytes(fixture::quadrants(8, 8)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XQImage::fromData(c.bytes) != nullptr, c.decodes);
        fixture::writeFile(dir / "picture.png", c.bytes); // the name says PNG; the bytes decide
        EXPECT_EQ(XQImage::fromUrl(dir / "picture.png", true) != nullptr, c.decodes);
    }
}

TEST(XQImageConstructors, EveryObjectHasANewId) {
    std::set<std::string> ids;
    const auto a = XQImage::withSize(CGSize(1, 1));
    // Each object can be freed before the next is made, so its address may be reused; ids taken
    // from addresses could repeat. The set drops duplicates, so 20 ids and the one from the blank
    // image must count 21.
    for (int i = 0; i < 20; ++i)
        ids.insert(XQImage::fromCGImage(fixture::quadrants(2, 2))->id());
    ids.insert(a->id());
    EXPECT_EQ(ids.size(), 21u);
    EXPECT_TRUE(a->metadata().metadata.empty());
}

TEST(XQImageCaches, SetColorShowsOnlyInTheJpegEncoder) {
    const auto image = XQImage::fromCGImage(QImage(fixture::quadrants(16, 16)).copy());
    // The top-left quadrant is red; paint its first pixel's neighbourhood white in the bitmap.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_TRUE(image->setColor(x, y, XQColor(1, 1, 1, 1)));
    // Columns run from 0 to 15, so 16 is just outside; painting there reports false.
    EXPECT_FALSE(image->setColor(16, 0, fixture::red));

    // Painted pixels reach only the JPEG output. Lossy compression shifts colours, hence the
    // tolerance of 24, and (2, 2) lies well inside the painted 8 by 8 area.
    const QImage jpeg = fixture::decodeBytes(*image->jpegData(1.0));
    EXPECT_TRUE(fixture::near(fixture::at(jpeg, 2, 2), fixture::white, 24));
    // PNG is lossless and is made from the unpainted pixels, so the original red must match with
    // no tolerance.
    const QImage png = fixture::decodeBytes(*image->pngData());
    EXPECT_TRUE(fixture::near(fixture::at(png, 2, 2), fixture::red, 0));
    EXPECT_TRUE(fixture::near(fixture::at(*image->cgImage(), 2, 2), fixture::red, 0));
}

TEST(XQColorQt, ConvertsBothWays) {
    const XQColor color = XQColor::fromBytes(255, 128, 0, 51);
    const QColor q = toQColor(color);
    EXPECT_EQ(q.red(), 255);
    EXPECT_EQ(q.green(), 128);
    EXPECT_EQ(q.alpha(), 51);
    // 128 / 255 has no exact binary form, yet the trip through both conversions must return 128,
    // not a neighbouring value.
    EXPECT_EQ(fromQColor(q).greenB255(), 128);
    EXPECT_EQ(toQColor(XQColor(2, -1, 0.5, 1)).red(), 255); // clamped
}

TEST(XQImageCaches, FieldsAreNotKeptInStep) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(20, 10));
    const auto ciBefore = image->ciImage();
    image->setCGImage(fixture::quadrants(40, 30));
    // Replacing the pixels leaves the old size in place; it changes to 40 by 30 only when
    // setSize() reads the new pixels.
    EXPECT_EQ(image->size(), CGSize(20, 10));
    EXPECT_EQ(image->ciImage()->pixels.size(), QSize(20, 10)); // never renewed
    EXPECT_TRUE(image->setSize());
    EXPECT_EQ(image->size(), CGSize(40, 30));
    // Even setSize() leaves the CI image at its first size, so code that replaces pixels cannot
    // count on ciImage() to show them.
    EXPECT_EQ(image->ciImage()->pixels.size(), QSize(20, 10));
}

} // namespace
