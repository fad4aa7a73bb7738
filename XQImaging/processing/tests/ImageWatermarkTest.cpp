/*
 * Checks that a watermark is sized by its scale policy, anchored at one of nine positions and
 * blended over a target, and that its settings survive JSON. Size and position are first checked
 * alone as numbers, for which images without pixels are enough. The drawing tests then combine
 * both through watermark() and read single pixels back. Anchor points count y upwards from the
 * bottom left corner, while the pixel checks count rows from the top.
 */
#include "ImageFixtures.h"
#include "XQDisplayScale.h"
#include "XQImage.h"
#include "XQImageWatermark.h"

#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace {

using namespace xq;
using fixture::at;
using fixture::near;
using Position = XQWatermark::Position;
using Policy = XQWatermark::Scale::Policy;

XQImage::Ptr solid(int w, int h, const QColor& color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return XQImage::fromCGImage(image);
}

TEST(XQWatermark, DrawnSizeFollowsThePolicy) {
    struct Case {
        const char* name;
        CGSize watermark;
        XQWatermark::Scale scale;
        CGSize expected;
    };
    // The fields of a scale run policy, scale, maxScale, minScale. With originalSize, 100 × 400
    // may take 0.5 of the target, 500 × 250; the height decides, 250 / 400 = 0.625, giving 62.5 ×
    // 250. With largestSideScale, 400 × 100 first fits at 1000 × 250, and 0.2 of that is 200 × 50.
    // The last case shows this policy ignoring maxScale: 0.1 would have allowed only 100 × 50.
    const Case cases[] = {
        {"own size within the share", {200, 100}, {Policy::originalSize, 1, 0.5, 0}, {200, 100}},
        {"shrunk to the share", {200, 100}, {Policy::originalSize, 1, 0.1, 0}, {100, 50}},
        {"never enlarged", {20, 10}, {Policy::originalSize, 1, 1, 0}, {20, 10}},
        {"limited by the height", {100, 400}, {Policy::originalSize, 1, 0.5, 0}, {62.5, 250}},
        {"a share of the fitted size", {200, 100}, {Policy::largestSideScale, 0.2, 1, 0}, {200, 100}},
        {"wide watermark", {400, 100}, {Policy::largestSideScale, 0.2, 1, 0}, {200, 50}},
        {"enlarged when fitted", {10, 5}, {Policy::largestSideScale, 1, 0.1, 0}, {1000, 500}},
    };
    const auto target = XQImage::withSize(CGSize(1000, 500));
    for (const auto& c : cases)
        EXPECT_EQ(c.scale.scaleOf(*XQImage::withSize(c.watermark), *target), c.expected) << c.name;
}

TEST(XQWatermark, NineAnchorsWithoutMargin) {
    struct Case {
        Position position;
        CGPoint expected;
    };
    // The free space is 1000 − 200 = 800 across and 500 − 100 = 400 up, halved for the centre. The
    // top positions therefore have y = 400 and the bottom ones 0.
    const Case cases[] = {
        {Position::topLeft, {0, 400}},     {Position::topCenter, {400, 400}},
        {Position::topRight, {800, 400}},  {Position::centerLeft, {0, 200}},
        {Position::center, {400, 200}},    {Position::centerRight, {800, 200}},
        {Position::bottomLeft, {0, 0}},    {Position::bottomCenter, {400, 0}},
        {Position::bottomRight, {800, 0}},
    };
    for (const auto& c : cases) {
        XQWatermark mark(c.position, {}, 1);
        EXPECT_EQ(mark.origin(CGSize(1000, 500), CGSize(200, 100)), c.expected) << rawValue(c.position);
    }
}

TEST(XQWatermark, OptionTexts) {
    const std::vector<std::string_view> positions = {"Top Left",    "Top Center",    "Top Right",
                                                     "Center Left", "Center",        "Center Right",
                                                     "Bottom Left", "Bottom Center", "Bottom Right"};
    const auto all = allCases<Position>();
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(all.size(), positions.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), positions[i]);
        EXPECT_EQ(displayName(all[i]), positions[i]);
        EXPECT_EQ(fromRawValue<Position>(positions[i]), all[i]);
    }
    EXPECT_EQ(displayName(Position::center), "Center");
    // Lookup is exact in case and spacing: "center" finds nothing, nor does "Top  Left" with two
    // spaces.
    for (const char* text : {"", "center", "Middle", "Top  Left", "TopLeft"})
        EXPECT_FALSE(fromRawValue<Position>(text)) << text;

    EXPECT_EQ(allCases<Policy>(), (std::vector{Policy::originalSize, Policy::largestSideScale}));
    EXPECT_EQ(displayName(Policy::originalSize), "Original Size");
    EXPECT_EQ(displayName(Policy::largestSideScale), "Largest Side Scale");
    EXPECT_FALSE(fromRawValue<Policy>("original size"));

    std::unordered_set<Position, XQPickerableHash> hashed(all.begin(), all.end());
    // Nine entries remain only if no two positions compare equal.
    EXPECT_EQ(hashed.size(), 9u);
}

TEST(XQWatermark, CodedFormRoundTripsAndIsStrict) {
    const XQWatermark mark(Position::centerRight, {Policy::largestSideScale, 0.25, 0.75, 0.125}, 0.5);
    // ordered_json keeps members in the order they were added, so comparing dump() fixes that
    // order too.
    const nlohmann::ordered_json coded = mark;
    EXPECT_EQ(coded.dump(),
              R"({"position":"Center Right","scale":{"policy":"Largest Side Scale","scale":0.25,)"
              R"("maxScale":0.75,"minScale":0.125},"opacity":0.5})");
    EXPECT_EQ(coded.get<XQWatermark>(), mark);
    // Plain json sorts its members by name, so reading has to go by key and not by place.
    EXPECT_EQ(nlohmann::json::parse(coded.dump()).get<XQWatermark>(), mark);
    EXPECT_EQ(coded.get<XQWatermark>().scale.minScale, 0.125); // kept though nothing reads it

    struct Broken {
        const char* name;
        const char* json;
    };
    // The rest of each object is valid, so the missing or wrong member alone causes the throw. An
    // unknown option text must throw too and not fall back to a default.
    const Broken broken[] = {
        {"no position",
         R"({"scale":{"policy":"Original Size","scale":1,"maxScale":1,"minScale":0},"opacity":1})"},
        {"no opacity",
         R"({"position":"Center","scale":{"policy":"Original Size","scale":1,"maxScale":1,"minScale":0}})"},
        {"no scale", R"({"position":"Center","opacity":1})"},
        {"no minScale",
         R"({"position":"Center","scale":{"policy":"Original Size","scale":1,"maxScale":1},"opacity":1})"},
        {"unknown position",
         R"({"position":"Middle","scale":{"policy":"Original Size","scale":1,"maxScale":1,"minScale":0},"opacity":1})"},
        {"unknown policy",
         R"({"position":"Center","scale":{"policy":"Huge","scale":1,"maxScale":1,"minScale":0},"opacity":1})"},
        {"opacity as text",
         R"({"position":"Center","scale":{"policy":"Original Size","scale":1,"maxScale":1,"minScale":0},"opacity":"1"})"},
        {"not an object", R"(["Center"])"},
    };
    for (const auto& b : broken)
        EXPECT_THROW(nlohmann::ordered_json::parse(b.json).get<XQWatermark>(), nlohmann::json::exception)
            << b.name;
}

TEST(XQWatermark, DrawnOverTheTarget) {
    struct Case {
        const char* name;
        Position position;
        double opacity;
        QRect marked; // the target pixels the 2 × 2 mark covers
        QColor inside;
    };
    // Red at half opacity over white: green and blue become 255 × 0.5 = 127.5, and the tolerance
    // of 2 below absorbs the rounding.
    const QColor half(255, 127, 127);
    // For a 2 × 2 mark on 8 × 4 pixels the centre starts at ((8 − 2) / 2, (4 − 2) / 2) = (3, 1)
    // and the bottom right at (6, 2). The default QRect is empty and contains no pixel.
    const Case cases[] = {
        {"top left", Position::topLeft, 1, QRect(0, 0, 2, 2), fixture::red},
        {"bottom right", Position::bottomRight, 1, QRect(6, 2, 2, 2), fixture::red},
        {"center", Position::center, 1, QRect(3, 1, 2, 2), fixture::red},
        {"bottom center, half opaque", Position::bottomCenter, 0.5, QRect(3, 2, 2, 2), half},
        {"invisible", Position::center, 0, QRect(), fixture::white},
    };
    const auto target = solid(8, 4, fixture::white);
    const auto mark = solid(2, 2, fixture::red);
    for (const double k : {1.0, 2.0}) {
        // Holds the display scale at k until this loop pass ends. Neither the size of the result
        // nor the pixels the mark covers may depend on it.
        DisplayScale::ScopedOverride scale(k);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at k = " << k);
            const auto marked =
                target->watermark(mark, XQWatermark(c.position, {Policy::originalSize, 1, 1, 0}, c.opacity));
            ASSERT_TRUE(marked && marked->cgImage());
            EXPECT_EQ(marked->size(), CGSize(8, 4));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) {
                    const QColor expected = c.marked.contains(x, y) ? c.inside : fixture::white;
                    EXPECT_TRUE(near(at(*marked->cgImage(), x, y), expected, 2))
                        << x << ", " << y << ": " << at(*marked->cgImage(), x, y).name().toStdString();
                }
        }
    }
    // The target itself is left as it was.
    EXPECT_TRUE(near(at(*target->cgImage(), 0, 0), fixture::white, 0));
}

TEST(XQWatermark, TransparentTargetsStayTransparentAroundTheMark) {
    const auto target = solid(4, 2, fixture::clear);
    const auto marked = target->watermark(
        solid(1, 1, fixture::blue), XQWatermark(Position::topRight, {Policy::originalSize, 1, 1, 0}, 1));
    ASSERT_TRUE(marked);
    // At opacity 1 nothing of the transparent pixel below may mix in, hence the tolerance of 0.
    EXPECT_TRUE(near(at(*marked->cgImage(), 3, 0), fixture::blue, 0));
    EXPECT_EQ(at(*marked->cgImage(), 0, 1).alpha(), 0);
}

TEST(XQWatermark, NoResultWhenTheMarkCannotBeResized) {
    const auto target = solid(8, 4, fixture::white);
    // A 2 × 2 mark fits the 8 × 4 target at 4 × 4, and half of that is 2 × 2. The drawn size is
    // thus a usable one, and the first refusal comes from the missing pixels.
    const XQWatermark settings(Position::center, {Policy::largestSideScale, 0.5, 1, 0}, 1);
    EXPECT_FALSE(target->watermark(XQImage::withSize(CGSize(2, 2)), settings)); // no pixels
    EXPECT_FALSE(target->watermark(nullptr, settings));
    EXPECT_FALSE(XQImage::withSize(CGSize(0, 0))->watermark(solid(2, 2, fixture::red), settings)); // size 0
    // Both images have pixels here, but a scale of 0 makes the drawn size 0 × 0.
    EXPECT_FALSE(target->watermark(solid(2, 2, fixture::red),
                                   XQWatermark(Position::center, {Policy::largestSideScale, 0, 1, 0}, 1)));
}

} // namespace
