/*
 * Checks how an image is split into crops around its separate opaque subjects, and how enclosed
 * transparent holes are filled. Small pictures are drawn from text by art(), run through the free
 * functions and turned back by text(), so a whole crop, its size included, is compared as one
 * string. Cases that need larger pictures set pixels in loops and read single ones back. The last
 * test repeats a few cases through the methods of XQImage.
 */
#include "PixelFixtures.h"
#include "XQImage.h"
#include "XQImageSubjects.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using namespace xq;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A picture drawn from text rows: '#' opaque white, '.' transparent, digits 0–9 an alpha of
// that digit × 1 (so '9' is alpha 9), 'a' alpha 10, 'b' alpha 11, 'h' half-transparent grey.
QImage art(std::initializer_list<const char*> lines) {
    // The first row sets the width, so the list must not be empty and no later row may be shorter:
    // line[x] is read without a check.
    const int h = int(lines.size()), w = int(std::strlen(*lines.begin()));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    int y = 0;
    for (const char* line : lines) {
        for (int x = 0; x < w; ++x) {
            const char c = line[x];
            uint32_t v = 0;
            if (c == '#')
                v = 0xFFFFFFFF;
            else if (c >= '0' && c <= '9')
                v = uint32_t(c - '0') << 24;
            else if (c == 'a')
                v = 10u << 24;
            else if (c == 'b')
                v = 11u << 24;
            else if (c == 'h')
                v = 0x80404040;
            // Stored as raw premultiplied bits, so no colour may exceed its alpha: 'h' has 0x40
            // under 0x80, and the digits, 'a' and 'b' have colour 0.
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = v;
        }
        ++y;
    }
    return image;
}

// The picture back as text: '#' alpha 255 and white, 'k' alpha 255 and black, 'r' opaque red,
// '.' alpha 0, '?' anything else.
std::string text(const QImage& image) {
    // Rows are joined by '/' with none at the end, so the string also fixes the size; a null
    // picture gives an empty string.
    std::string out;
    for (int y = 0; y < image.height(); ++y) {
        if (y)
            out += '/';
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t v = fixture::raw(image, x, y);
            // Alpha 0 is tested after the exact values and ignores the colour bytes. Partial
            // alpha, or an opaque colour not listed, ends as '?'.
            out += v == 0xFFFFFFFF   ? '#'
                   : v == 0xFF000000 ? 'k'
                   : v == 0xFFFF0000 ? 'r'
                   : qAlpha(v) == 0  ? '.'
                                     : '?';
        }
    }
    return out;
}

std::vector<std::string> subjects(const QImage& image, uint8_t threshold, int padding, int minCount,
                                  bool fill, double percentage) {
    std::vector<std::string> out;
    for (const QImage& crop : xqFindSeparateSubjects(image, threshold, padding, minCount, fill, percentage))
        out.push_back(text(crop));
    return out;
}

using Texts = std::vector<std::string>;

TEST(XQImageSubjects, SeparationOverTinyPictures) {
    struct Case {
        const char* name;
        QImage picture;
        uint8_t threshold;
        int padding;
        Texts expected;
    };
    // Where corners touch, the two subjects meet only diagonally and stay apart. The upper box
    // covers (0…1, 0…1) and its crop is 3 × 3, so the last '#' of "#../##./..#" belongs to the
    // other subject: a crop shows everything within its rectangle.
    const Case cases[] = {
        {"transparent", art({"..", ".."}), 0, 0, {}},
        {"threshold 255", art({"##", "##"}), 255, 0, {}},
        {"opaque 2 × 1", art({"##"}), 0, 0, {"##"}},
        {"opaque 1 × 2", art({"#", "#"}), 0, 3, {"#/#"}},
        {"opaque 4 × 2, any padding", art({"####", "####"}), 0, 7, {"####/####"}},
        // Far edges reach one pixel past the box unless the picture ends.
        {"one pixel", art({"...", ".#.", "..."}), 0, 0, {"#./.."}},
        {"corners touch: upper first", art({"#...", "##..", "..##", "...#"}), 0, 0, {"#../##./..#", "##/.#"}},
        {"same first row: left first", art({"#.#", "#.#"}), 0, 0, {"#./#.", "#/#"}},
        {"alpha 10 is not above 10", art({"a.b"}), 10, 0, {"?"}},
        {"negative padding counts as 0", art({"....", ".##.", ".##.", "...."}), 0, -1, {"##./##./..."}},
        {"huge padding", art({"....", ".#..", "...."}), 0, 2147483647, {"..../.#../...."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subjects(c.picture, c.threshold, c.padding, 0, false, 0), c.expected) << c.name;
}

TEST(XQImageSubjects, CropsOfABoxInALargePicture) {
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            picture.setPixel(x, y, 0xFFFFFFFF);
    // The box spans 10…19 each way. Padding 0 gives 10…20, 11 pixels; padding 5 gives 5…25, 21
    // pixels; padding 95 is cut at both ends to 0…99.
    const std::pair<int, QSize> cases[] = {{0, QSize(11, 11)}, {5, QSize(21, 21)}, {95, QSize(100, 100)}};
    for (const auto& [padding, size] : cases) {
        const auto crops = xqFindSeparateSubjects(picture, 0, padding, 0, false, 0);
        ASSERT_EQ(crops.size(), 1u);
        EXPECT_EQ(crops[0].size(), size) << padding;
        // The crop starts at (10 − padding, 10 − padding): the box's first pixel sits there.
        const int inset = std::min(padding, 10);
        EXPECT_EQ(fixture::raw(crops[0], inset, inset), 0xFFFFFFFFu);
        // The pixel left of the box is transparent. Without padding the crop has none there, so
        // the opaque pixel itself is read again and 255 is expected.
        EXPECT_EQ(qAlpha(fixture::raw(crops[0], inset - (inset ? 1 : 0), inset)), inset ? 0 : 255);
    }
}

TEST(XQImageSubjects, ANegativePaddingCropsAsZeroDoes) {
    // A 10 × 10 subject in the middle of a larger picture, and one against the top-left corner.
    struct Case {
        const char* name;
        QPoint at;
    };
    const Case cases[] = {{"middle", QPoint(10, 10)}, {"corner", QPoint(0, 0)}};
    for (const Case& c : cases) {
        QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
        picture.fill(0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixel(c.at.x() + x, c.at.y() + y, 0xFFFFFFFF);
        const auto reference = subjects(picture, 0, 0, 0, false, 0);
        ASSERT_EQ(reference.size(), 1u) << c.name;
        // Taken literally, -6 would remove 12 pixels from a 10 pixel side, and INT_MIN has no
        // positive counterpart in an int.
        for (const int padding : {-1, -6, -20, INT_MIN})
            EXPECT_EQ(subjects(picture, 0, padding, 0, false, 0), reference) << c.name << " " << padding;
    }
}

TEST(XQImageSubjects, MinimumPixelCount) {
    QImage picture(20, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 12; ++x)
            picture.setPixel(x, y, 0xFFFFFFFF); // 50 pixels
    // The minimum is inclusive: 5 rows of 10 give 50 pixels, which fail a minimum of 51 and pass
    // one of 50.
    EXPECT_EQ(xqFindSeparateSubjects(picture, 0, 0, 51, false, 0).size(), 0u);
    EXPECT_EQ(xqFindSeparateSubjects(picture, 0, 0, 50, false, 0).size(), 1u);
}

// A ring of 200 opaque pixels (11 × 20) round a transparent hole of 20 pixels (4 × 5), with a
// transparent margin.
QImage ring() {
    QImage picture(13, 22, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 11; ++x)
            picture.setPixel(x, y, 0xFFFFFFFF);
    for (int y = 4; y <= 8; ++y)
        for (int x = 4; x <= 7; ++x)
            picture.setPixel(x, y, 0);
    return picture;
}

TEST(XQImageSubjects, HolesOfARing) {
    struct Case {
        bool fillHoles;
        double percentage;
        bool filled;
    };
    // The hole is 20 / 200 = 0.1 of the opaque pixels. A limit of 0.0999 leaves it open and
    // exactly 0.1 fills it, so the comparison is inclusive. Measured against the whole box, 20 /
    // 220 ≈ 0.091, the hole would already fill at 0.0999. With fillHoles true it is filled even at
    // percentage 0.
    const Case cases[] = {{false, 0, false}, {false, 0.05, false}, {false, 0.0999, false}, {false, 0.1, true},
                          {true, 0, true},   {true, 0.05, true},   {false, -1, false}};
    for (const auto& c : cases) {
        const auto crops = xqFindSeparateSubjects(ring(), 0, 0, 0, c.fillHoles, c.percentage);
        ASSERT_EQ(crops.size(), 1u);
        // Box 11 × 20 from (1, 1); the crop reaches one further right and down.
        ASSERT_EQ(crops[0].size(), QSize(12, 21));
        // The hole at (4…7, 4…8) of the picture is (3…6, 3…7) of the crop.
        for (int y = 3; y <= 7; ++y)
            for (int x = 3; x <= 6; ++x)
                EXPECT_EQ(fixture::raw(crops[0], x, y), c.filled ? 0xFF000000u : 0u)
                    << c.fillHoles << " " << c.percentage << " at " << x << "," << y;
    }
}

TEST(XQImageSubjects, AnEnclosedSubjectIsAbsorbedWhenItsHoleIsFilled) {
    const QImage picture = art({"#####", "#...#", "#.#.#", "#...#", "#####"});
    // The ring comes first because its first row is higher. The inner pixel's crop starts at (2,
    // 2) and takes in one transparent column and row, hence "#./..".
    EXPECT_EQ(subjects(picture, 0, 0, 0, false, 0), (Texts{"#####/#...#/#.#.#/#...#/#####", "#./.."}));
    // Filled, the inner pixel is part of the hole: one subject, the hole opaque black around it.
    EXPECT_EQ(subjects(picture, 0, 0, 0, true, 0), (Texts{"#####/#kkk#/#k#k#/#kkk#/#####"}));
    // Half-transparent pixels below the threshold inside count as hole too.
    EXPECT_EQ(subjects(art({"###", "#h#", "###"}), 200, 0, 0, true, 0), (Texts{"###/#?#/###"}));
}

TEST(XQImageHoles, EnclosedTransparencyTakesTheColour) {
    struct Case {
        const char* name;
        QImage picture;
        std::string expected;
    };
    // A hole is transparency that cannot reach the border through pixel sides. In ".###/#..#/###."
    // the open corners touch the middle only diagonally, so the two middle pixels are filled and
    // the corners stay. In the tiny pictures every pixel lies on the border, so nothing changes.
    const Case cases[] = {
        {"enclosed hole", art({"###", "#.#", "###"}), "###/#r#/###"},
        {"bay open to the border", art({"#.#", "#.#", "###"}), "#.#/#.#/###"},
        {"alpha 9 counts as transparent", art({"###", "#9#", "###"}), "###/#r#/###"},
        {"alpha 10 does not", art({"###", "#a#", "###"}), "###/#?#/###"},
        {"corner contact does not open", art({".###", "#..#", "###."}), ".###/#rr#/###."},
        {"tiny 2 × 1", art({".."}), ".."},
        {"tiny 1 × 2", art({"#", "."}), "#/."},
    };
    for (const auto& c : cases) {
        const auto filled = fillHoles(c.picture, QColor(255, 0, 0));
        ASSERT_TRUE(filled) << c.name;
        EXPECT_EQ(text(*filled), c.expected) << c.name;
    }
}

TEST(XQImageHoles, ColourBytesAndRefusals) {
    const auto half = fillHoles(art({"###", "#.#", "###"}), QColor::fromRgbF(0.5f, 1.0f, 0.0f, 0.2f));
    ASSERT_TRUE(half);
    // 0.5 × 255 = 127.5 is cut to 127, which is 0x7F. The colour's own alpha of 0.2 is dropped and
    // the hole becomes opaque.
    EXPECT_EQ(fixture::raw(*half, 1, 1), 0xFF7FFF00u);

    CaptureStdout();
    EXPECT_FALSE(fillHoles(art({"#"}), QColor()));
    // Read before the null picture is tried, so this exact text belongs to the invalid colour
    // alone.
    EXPECT_EQ(GetCapturedStdout(), "Impossibile convertire il colore in RGB\n");
    EXPECT_FALSE(fillHoles(QImage(), QColor(255, 0, 0)));
    EXPECT_TRUE(xqFindSeparateSubjects(QImage(), 0, 0, 0, false, 0).empty());
}

TEST(XQImageSubjects, ImageOperations) {
    const auto image = XQImage::fromCGImage(art({"#.#", "#.#"}));
    const auto found = image->xqFindSeparateSubjects(0, 0, 0, false, 0);
    ASSERT_TRUE(found);
    // The left crop reaches one column past its box while the right one is stopped by the
    // picture's edge, hence 2 × 2 and 1 × 2.
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0]->size(), CGSize(2, 2));
    EXPECT_EQ((*found)[1]->size(), CGSize(1, 2));
    EXPECT_NE((*found)[0]->id(), (*found)[1]->id());

    const auto filled = XQImage::fromCGImage(art({"###", "#.#", "###"}))->fillHoles(XQColor(1, 0, 0, 0));
    ASSERT_TRUE(filled);
    EXPECT_EQ(text(*filled->cgImage()), "###/#r#/###");

    // This image has a size but no pixels. Its result is absent, unlike the empty list the free
    // function gives for a null picture.
    const auto noPixels = XQImage::withSize(CGSize(3, 3));
    EXPECT_FALSE(noPixels->xqFindSeparateSubjects(0, 0, 0, false, 0));
    EXPECT_FALSE(noPixels->fillHoles(XQColor(1, 0, 0)));
}

} // namespace
