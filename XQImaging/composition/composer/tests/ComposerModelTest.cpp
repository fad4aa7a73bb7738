/*
 * Checks the composer's document model with GoogleTest: default values, enumeration texts,
 * equality, the guide list and the size of image layers. The tests share no state; each builds its
 * own documents and layers, and the helpers in the unnamed namespace build layers and compare
 * results. Guide lists are compared by position, so the order in which guides are produced is part
 * of the contract. The image layer test also captures standard output, which makes the wording,
 * number format and count of the trace lines part of what is checked.
 */
#include "XQComposer.h"

#include <cmath>
#include <gtest/gtest.h>

using xq::XQComposer;
using Layer = XQComposer::Layer;
using Guide = XQComposer::Guide;
using O = Guide::Orientation;

namespace {

// Only the type and location are set, so scale, ids and payloads keep what the Layer constructor
// gives them.
Layer layerOf(Layer::LayerType type, double x, double y) {
    Layer layer;
    layer.layerType = type;
    layer.transform.location = xq::CGPoint(x, y);
    return layer;
}

// Has no id, because computed guides get new ids on each call and could not be matched against
// fixed values.
struct ExpectedGuide {
    O orientation;
    double location;
    bool intrinsic;
};

void expectGuides(const std::vector<Guide>& actual, const std::vector<ExpectedGuide>& expected) {
    // A fatal assertion returns from this helper only, which keeps the loop from indexing past the
    // end of a shorter list; the calling test carries on. It also requires the helper to return
    // void.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].orientation, expected[i].orientation) << "guide " << i;
        // Tolerates a few units in the last place, since locations such as 0.45 come out of
        // arithmetic and may not be bit-identical to the literal.
        EXPECT_DOUBLE_EQ(actual[i].location, expected[i].location) << "guide " << i;
        EXPECT_EQ(actual[i].intrinsic, expected[i].intrinsic) << "guide " << i;
    }
}

// Splits on newlines and keeps only terminated lines: "a\nb\n" gives two entries, while "a\nb"
// gives just "a". A trace line printed without its newline would therefore be missing from the
// result.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

} // namespace

TEST(ComposerModel, ANewDocumentAndTheDefaultLayer) {
    const XQComposer a, b;
    EXPECT_FALSE(a.id.empty());
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.name, "Composer");
    // Exact comparison works because this literal reads back as the same double as 16.0 / 9.0,
    // which the image size test relies on.
    EXPECT_EQ(a.ratio, 1.7777777777777777);
    EXPECT_TRUE(a.layerList.empty());
    EXPECT_TRUE(a.guideList_.empty());
    EXPECT_EQ(a.bgColor, xq::XQColor(0.5, 0.5, 0.5, 1.0));
    EXPECT_FALSE(a.shouldBeDeleted);
    EXPECT_FALSE(a.selectedLayerId);

    const Layer layer, other;
    EXPECT_NE(layer.id, other.id);
    EXPECT_EQ(layer.layerType, Layer::LayerType::image);
    EXPECT_EQ(layer.image.type, Layer::Image::ImageType::shareApp);
    EXPECT_EQ(layer.image.ratio, 1.0);
    EXPECT_EQ(layer.image.resourceAccess, Layer::Image::ResourceAccess{});
    // The default type is shareApp, yet none of the three sources is set, so code reading a fresh
    // layer has to cope with an absent source.
    EXPECT_FALSE(layer.image.resourceAccess.url || layer.image.resourceAccess.shareAppId ||
                 layer.image.resourceAccess.ingestedId);
    EXPECT_EQ(layer.shape.type, Layer::Shape::ShapeType::rectangle);
    EXPECT_EQ(layer.shape.style.strokeWidth, 0.0);
    EXPECT_TRUE(layer.shape.style.fill);
    EXPECT_EQ(layer.shape.style.fillStyle, Layer::Shape::Style::FillStyle::color);
    EXPECT_EQ(layer.shape.style.fillColor, xq::XQColor(0.5, 0.5, 0.5, 1.0));
    EXPECT_EQ(layer.text, Layer::Text("", xq::XQFont::Font::courier(64), Layer::Text::Alignment::left,
                                      xq::XQColor(1, 1, 1, 1)));
    EXPECT_EQ(layer.transform.location, xq::CGPoint(0, 0));
    EXPECT_EQ(layer.transform.scale, (Layer::Transform::Scale{1.0, 1.0}));
    EXPECT_EQ(layer.transform.rotation, 0.0);
    EXPECT_EQ(layer.transform.opacity, 1.0);

    const Guide guide("g", O::vertical, 0.25, true);
    EXPECT_EQ(guide.id, "g");
    EXPECT_EQ(guide.orientation, O::vertical);
    EXPECT_EQ(guide.location, 0.25);
    EXPECT_TRUE(guide.intrinsic);
}

TEST(ComposerModel, EnumerationsTextsAndDisplayNames) {
    // Each enumeration: its cases in order with their texts and display names, and each text
    // making its case again.
    struct Row {
        std::vector<std::string> texts, displayNames;
    };
    // The argument is used only for its type: passing it by value lets decltype give the plain
    // enumeration, so one lambda serves them all.
    auto row = [](auto tag) {
        using E = decltype(tag);
        Row r;
        for (E e : xq::allCases<E>()) {
            r.texts.emplace_back(xq::rawValue(e));
            r.displayNames.push_back(xq::displayName(e));
            // Closes the round trip from case to text and back, so two cases sharing one text
            // would fail here.
            EXPECT_EQ(xq::fromRawValue<E>(xq::rawValue(e)), e);
        }
        return r;
    };
    using V = std::vector<std::string>;
    // The display name capitalises the first letter and lowers the rest, which is why "shareApp"
    // becomes "Shareapp". Reordering, adding or renaming a case means updating its row here.
    const std::vector<std::pair<Row, Row>> rows = {
        {row(Layer::LayerType{}), {V{"image", "text", "shape"}, V{"Image", "Text", "Shape"}}},
        {row(Layer::Image::ImageType{}),
         {V{"url", "shareApp", "ingested"}, V{"Url", "Shareapp", "Ingested"}}},
        {row(Layer::Shape::ShapeType{}), {V{"rectangle", "circle"}, V{"Rectangle", "Circle"}}},
        {row(Layer::Shape::Style::FillStyle{}), {V{"color"}, V{"Color"}}},
        {row(Layer::Text::Alignment{}), {V{"left", "center", "right"}, V{"Left", "Center", "Right"}}},
        {row(Guide::Orientation{}), {V{"horizontal", "vertical"}, V{"Horizontal", "Vertical"}}},
    };
    for (const auto& [actual, expected] : rows) {
        EXPECT_EQ(actual.texts, expected.texts);
        EXPECT_EQ(actual.displayNames, expected.displayNames);
    }
    // Texts are compared exactly, letter case included.
    EXPECT_FALSE(xq::fromRawValue<Layer::LayerType>("Image"));
    EXPECT_FALSE(xq::fromRawValue<Layer::Image::ImageType>("shareapp"));
    EXPECT_FALSE(xq::fromRawValue<Guide::Orientation>(""));
}

TEST(ComposerModel, EqualityIsFieldByField) {
    Layer a;
    a.layerType = Layer::LayerType::image;
    // A copy keeps the id, so it equals its source; two separately constructed layers would differ
    // by id alone.
    Layer b = a;
    EXPECT_EQ(a, b);
    b.text.text = "unused by an image layer";
    EXPECT_NE(a, b); // a payload the type does not use still counts
    // Starting again from a before each change leaves exactly one differing field per check.
    b = a;
    b.image.resourceAccess.url = "file:///a.png";
    EXPECT_NE(a, b);
    b = a;
    b.id = "other";
    EXPECT_NE(a, b);
    b = a;
    b.text.font = xq::XQFont::Font::courier(12);
    EXPECT_NE(a, b);

    // A NaN field never compares equal, not even to its own copy.
    Layer nan = a;
    nan.transform.rotation = std::nan("");
    const Layer copy = nan;
    EXPECT_NE(nan, copy);
    EXPECT_NE(Layer::Transform::Scale(1, std::nan("")), Layer::Transform::Scale(1, std::nan("")));
    EXPECT_EQ(Layer::Transform::Scale(1, 2), Layer::Transform::Scale(1, 2));
}

TEST(ComposerModel, GuideListInOrderWithNewIdsEachCall) {
    XQComposer document;
    // Without any margins or layers, the two centre guides remain, horizontal first.
    expectGuides(document.guideList({}), {{O::horizontal, 0.0, true}, {O::vertical, 0.0, true}});

    const double r = document.ratio;
    // Each margin m adds four guides: verticals at plus and minus (0.5 - m), then horizontals at
    // the same distance divided by the document ratio. For m = 0 that is 0.5 and 0.5 / (16/9) =
    // 0.28125; for m = 0.05 it is 0.45 and 0.45 / r = 0.253125.
    expectGuides(document.guideList({0.0, 0.05}), {{O::horizontal, 0.0, true},
                                                   {O::vertical, 0.0, true},
                                                   {O::vertical, 0.5, true},
                                                   {O::vertical, -0.5, true},
                                                   {O::horizontal, 0.28125, true},
                                                   {O::horizontal, -0.28125, true},
                                                   {O::vertical, 0.45, true},
                                                   {O::vertical, -0.45, true},
                                                   {O::horizontal, 0.45 / r, true},
                                                   {O::horizontal, -0.45 / r, true}});

    // Stored guides come first and keep their ids; layers come last, horizontal before vertical,
    // a text or shape layer by its location whatever its scale.
    document.guideList_ = {Guide("stored", O::vertical, 0.3, false)};
    Layer text = layerOf(Layer::LayerType::text, 0.1, -0.2);
    text.transform.scale = {3, 4};
    // The text layer at (0.1, -0.2) yields a horizontal guide at its y, -0.2, then a vertical one
    // at its x, 0.1; the shape follows in list order.
    document.layerList = {text, layerOf(Layer::LayerType::shape, -0.3, 0.2)};
    const auto first = document.guideList({});
    expectGuides(first, {{O::vertical, 0.3, false},
                         {O::horizontal, 0.0, true},
                         {O::vertical, 0.0, true},
                         {O::horizontal, -0.2, false},
                         {O::vertical, 0.1, false},
                         {O::horizontal, 0.2, false},
                         {O::vertical, -0.3, false}});
    EXPECT_EQ(first[0].id, "stored");
    const auto second = document.guideList({});
    EXPECT_EQ(second[0].id, "stored");
    // Starts at 1 because index 0 is the stored guide, whose id must stay the same. The rest must
    // differ both between calls and from one another within a call.
    for (size_t i = 1; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        for (size_t k = 1; k < i; ++k)
            EXPECT_NE(first[i].id, first[k].id);
    }
}

TEST(ComposerModel, ImageLayerSizeAndGuidesWithTheirTraceLines) {
    XQComposer document;
    Layer square;
    // Capture has to begin before the three calls, as their combined output is compared below: two
    // lines for the size, three for the horizontal guides and two for the vertical ones.
    testing::internal::CaptureStdout();
    const xq::CGSize size = square.imageActualNormalizedSize(document);
    const auto h = square.horizontalGuides(document);
    const auto v = square.verticalGuides(document);
    const auto out = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(size, xq::CGSize(16.0 / 9.0, 16.0 / 9.0));
    // Stops the test before the loop below indexes three elements. The guides are the two edges
    // and the centre: a side of 16/9 around location 0 puts the edges at plus and minus 8/9.
    ASSERT_EQ(h.size(), 3u);
    ASSERT_EQ(v.size(), 3u);
    for (const auto& g : {h, v}) {
        EXPECT_DOUBLE_EQ(g[0], -8.0 / 9.0);
        EXPECT_EQ(g[1], 0.0);
        EXPECT_DOUBLE_EQ(g[2], 8.0 / 9.0);
    }
    // Each size computation traces two lines; only the horizontal guides trace the list.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "ratioScale = 1.7777777777777777",
                       "scale = (1.7777777777777777, 1.7777777777777777)",
                       "ratioScale = 1.7777777777777777",
                       "scale = (1.7777777777777777, 1.7777777777777777)",
                       "guides = [-0.8888888888888888, 0.0, 0.8888888888888888]",
                       "ratioScale = 1.7777777777777777",
                       "scale = (1.7777777777777777, 1.7777777777777777)",
                   }));

    struct Case {
        double documentRatio, imageRatio, scaleX, scaleY;
        double width, height; // NaN: expect NaN
    };
    const double inf = INFINITY, nan = NAN;
    // With q = document ratio / image ratio, k is q when q exceeds 1 and otherwise 1; the width is
    // k * scaleX and the height k / image ratio * scaleY. For ratios 2.0 and 0.5, q = 4 gives 4 by
    // 4 / 0.5 = 8. In the second row k = 1, giving 0.5 by 1 / 2 * 2 = 1.
    const Case cases[] = {
        {16.0 / 9.0, 2.0, 1, 1, 1.0, 0.5},   // q = 8/9: k = 1
        {16.0 / 9.0, 2.0, 0.5, 2, 0.5, 1.0}, // scale applies per axis
        {1.0, 1.0, 1, 1, 1.0, 1.0},          // q = 1 exactly: k = 1
        {2.0, 0.5, 1, 1, 4.0, 8.0},          // a tall image: k = 4
        {0.0, 1.0, 1, 1, 1.0, 1.0},          // zero document ratio: q = 0
        {16.0 / 9.0, 0.0, 1, 1, inf, inf},   // zero image ratio: q infinite
        {0.0, 0.0, 1, 1, nan, nan},          // q undefined passes on
    };
    for (const Case& c : cases) {
        document.ratio = c.documentRatio;
        Layer layer;
        layer.image.ratio = c.imageRatio;
        layer.transform.scale = {c.scaleX, c.scaleY};
        // Keeps the trace lines out of the test output; the captured text is dropped because its
        // format is checked above.
        testing::internal::CaptureStdout();
        const xq::CGSize s = layer.imageActualNormalizedSize(document);
        testing::internal::GetCapturedStdout();
        // NaN is unequal to itself, so an expected NaN needs its own test. Infinities compare
        // equal with ==, so the zero image ratio row needs no special handling.
        const auto same = [](double actual, double expected) {
            return std::isnan(expected) ? std::isnan(actual) : actual == expected;
        };
        EXPECT_TRUE(same(s.width, c.width) && same(s.height, c.height))
            << c.documentRatio << " / " << c.imageRatio << ": " << s.width << " x " << s.height;
    }
}
