/*
 * Checks how a canvas layer computes its rectangle, draws itself and is written to and read from
 * JSON. The drawing tests build a layer around a picture, pass a canvas image to draw() and read
 * pixels from the image that comes back. Rectangles and positions have y pointing up, while pixels
 * are read from the top row down, so expected coordinates have to be converted between the two.
 * The JSON tests separate the lenient reading of a whole layer from the strict reading of its
 * source and transform.
 */
#include "CanvasFixtures.h"
#include "XQCanvasLayer.h"
#include "XQDisplayScale.h"

#include <gtest/gtest.h>

namespace {

using namespace xq;
using namespace canvasfixture;
using Layer = XQCanvasLayer;

// The picture goes in through the source, and the layer's constructor takes it over as the layer's
// own image, which is what gets drawn.
Layer layerWith(const XQImage::Ptr& image, XQSpatialConforming conforming, Layer::Transform transform = {}) {
    Layer::Source source(Layer::Source::Identification::image, std::nullopt, std::nullopt, image);
    return Layer(Layer::newLayerId(), Layer::LayerType::image, source, conforming, transform);
}

TEST(XQSpatialConforming, TextsAndCases) {
    EXPECT_EQ(allCases<XQSpatialConforming>(),
              (std::vector{XQSpatialConforming::none, XQSpatialConforming::fit, XQSpatialConforming::fill}));
    EXPECT_EQ(rawValue(XQSpatialConforming::fit), "Fit");
    EXPECT_EQ(displayName(XQSpatialConforming::none), "None");
    EXPECT_EQ(fromRawValue<XQSpatialConforming>("Fill"), XQSpatialConforming::fill);
    // Raw values are matched with their case, so "fill" is not "Fill"; the lenient reading further
    // down relies on this.
    EXPECT_FALSE(fromRawValue<XQSpatialConforming>("fill"));
    EXPECT_EQ(rawValue(Layer::LayerType::image), "Image");
    EXPECT_EQ(rawValue(Layer::Source::Identification::shareAppId), "shareAppId");
}

struct DrawCase {
    XQSpatialConforming conforming;
    double scale;
    CGSize size;
    CGRect rect;
};

// A 200 × 200 image on a 400 × 300 canvas.
TEST(XQCanvasLayer, DrawSizeAndRectangle) {
    const auto canvas = XQImage::withSize(CGSize(400, 300));
    const auto image = picture(200, 200);
    // Fit takes the smaller ratio of 400 / 200 and 300 / 200, so 200 grows by 1.5 to 300, and
    // centring gives x = 200 - 150 = 50. Fill takes the larger ratio, 2, and hangs over by 50 at
    // the bottom and the top. The transform's scale is applied on top of that, around the centre;
    // with 0 an empty rectangle remains at (200, 150).
    const DrawCase cases[] = {
        {XQSpatialConforming::fit, 1, {300, 300}, {50, 0, 300, 300}},
        {XQSpatialConforming::fill, 1, {400, 400}, {0, -50, 400, 400}},
        {XQSpatialConforming::none, 1, {200, 200}, {100, 50, 200, 200}},
        {XQSpatialConforming::fit, 0.5, {150, 150}, {125, 75, 150, 150}},
        {XQSpatialConforming::fill, 0, {0, 0}, {200, 150, 0, 0}},
    };
    for (const auto& c : cases) {
        Layer::Transform t;
        t.scale = c.scale;
        const auto layer = layerWith(image, c.conforming, t);
        EXPECT_EQ(layer.drawSize(*canvas), c.size) << rawValue(c.conforming) << c.scale;
        EXPECT_EQ(layer.drawRect(*canvas), c.rect) << rawValue(c.conforming) << c.scale;
    }
    // At display scale 2 the whole rectangle is halved, from (50, 0, 300, 300) to (25, 0, 150,
    // 150). The override lasts until the end of its scope, so it has to come after the table,
    // which expects scale 1.
    DisplayScale::ScopedOverride scale(2);
    EXPECT_EQ(layerWith(image, XQSpatialConforming::fit).drawRect(*canvas), CGRect(25, 0, 150, 150));
}

TEST(XQCanvasLayer, DrawingCentresThePictureYUp) {
    const auto canvas = XQImage::withSize(CGSize(400, 300));
    // Fitted to 300 × 300, the picture covers columns 50 to 349 and all rows, with the colours
    // meeting at row 150.
    const auto drawn = layerWith(picture(200, 200), XQSpatialConforming::fit).draw(canvas);
    ASSERT_EQ(drawn->size(), CGSize(400, 300));
    EXPECT_EQ(at(drawn, 20, 150).alpha(), 0);                 // left margin
    EXPECT_TRUE(near(at(drawn, 200, 20), QColor(255, 0, 0))); // red stays on top
    EXPECT_TRUE(near(at(drawn, 200, 280), QColor(0, 0, 255)));

    // Position (0, 0): centred on the bottom-left corner, three quarters cut off.
    Layer::Transform corner;
    // The picture spans -100 to 100 on both axes around the corner, so columns 0 to 99 and rows
    // 200 to 299 remain. Pixel (50, 250) shows the picture's column 150, row 50, which is red; the
    // two other points lie just outside, to the right and above.
    corner.position = CGPoint(0, 0);
    const auto cornerDrawn = layerWith(picture(200, 200), XQSpatialConforming::none, corner).draw(canvas);
    EXPECT_TRUE(near(at(cornerDrawn, 50, 250), QColor(255, 0, 0))); // the image's upper-right quarter
    EXPECT_EQ(at(cornerDrawn, 150, 250).alpha(), 0);
    EXPECT_EQ(at(cornerDrawn, 50, 150).alpha(), 0);

    // The anchor does not count.
    Layer::Transform a0, a1;
    a0.anchor = CGPoint(0, 0);
    a1.anchor = CGPoint(1, 1);
    EXPECT_EQ(*layerWith(picture(200, 200), XQSpatialConforming::fit, a0).draw(canvas)->cgImage(),
              *layerWith(picture(200, 200), XQSpatialConforming::fit, a1).draw(canvas)->cgImage());

    // No image: the canvas image itself comes back.
    Layer empty = layerWith(nullptr, XQSpatialConforming::fit);
    // This compares the pointers, so a copy with equal pixels would not do.
    EXPECT_EQ(empty.draw(canvas), canvas);
}

TEST(XQCanvasLayer, LayersAccumulateAndKeepThePixelsAtAnyScale) {
    // Filled in the pass at scale 1 and compared in the pass at scale 2, so 1.0 has to stay first
    // in the list.
    QImage reference;
    for (double k : {1.0, 2.0}) {
        DisplayScale::ScopedOverride scale(k);
        auto canvas = XQImage::withSize(CGSize(120, 80));
        Layer::Transform left, right;
        left.position = CGPoint(0.25, 0.5);
        right.position = CGPoint(0.75, 0.5);
        right.opacity = 0.5;
        // Each draw gets the image the last one returned; passing the blank canvas to the second
        // draw would lose the left picture.
        canvas = layerWith(picture(40, 40), XQSpatialConforming::none, left).draw(canvas);
        canvas = layerWith(picture(40, 40), XQSpatialConforming::none, right).draw(canvas);
        ASSERT_EQ(canvas->size(), CGSize(120, 80)) << k;
        // The left picture is centred on (30, 40) and covers rows 20 to 59, so row 30 is in its
        // red half. The right one has opacity 0.5, and 0.5 × 255 gives an alpha of about 128.
        EXPECT_TRUE(near(at(canvas, 30, 30), QColor(255, 0, 0))) << k;
        EXPECT_NEAR(at(canvas, 90, 30).alpha(), 128, 2) << k;
        if (k == 1)
            reference = *canvas->cgImage();
        else
            EXPECT_EQ(*canvas->cgImage(), reference);
    }
}

TEST(XQCanvasLayer, CodedFormWritesEveryKey) {
    Layer::Source source(Layer::Source::Identification::url, Layer::Source::fileUrl("/tmp/a b.png"),
                         std::nullopt, nullptr);
    Layer layer("L1", Layer::LayerType::image, source, XQSpatialConforming::fit,
                Layer::Transform(CGPoint(0, 1), CGPoint(0.25, 0.75), 2, 0.5));
    // The whole text is compared, so the order of the keys counts as well as their values. Points
    // are written as [x, y], the blank in the path becomes %20, and the source leaves out the
    // share-app id it does not have.
    EXPECT_EQ(
        layer.toJson().dump(),
        R"({"id":"L1","type":"Image","source":{"identification":"url","url":"file:///tmp/a%20b.png"},)"
        R"("spatialConforming":"Fit","transform":{"anchor":[0.0,1.0],"position":[0.25,0.75],"scale":2.0,)"
        R"("opacity":0.5}})");
    const Layer back = Layer::fromJson(nlohmann::ordered_json::parse(layer.toJson().dump()));
    EXPECT_EQ(back.id, "L1");
    EXPECT_EQ(back.source.url, source.url);
    // Reading the path back undoes the %20.
    EXPECT_EQ(back.source.localFile(), std::filesystem::path("/tmp/a b.png"));
    EXPECT_EQ(back.spatialConforming, XQSpatialConforming::fit);
    EXPECT_EQ(back.transform.position, CGPoint(0.25, 0.75));
    EXPECT_EQ(back.transform.opacity, 0.5);

    // The image travels with the layer but not in the coded form.
    const auto image = picture(4, 4);
    const Layer holding = layerWith(image, XQSpatialConforming::none);
    EXPECT_EQ(holding.image, image);
    // A layer whose source is an image comes back without a picture, though its identification
    // still says image.
    EXPECT_FALSE(Layer::fromJson(holding.toJson()).image);
    EXPECT_EQ(Layer::fromJson(holding.toJson()).source.identification, Layer::Source::Identification::image);
}

struct LenientCase {
    const char* json;
    XQSpatialConforming conforming;
    Layer::Source::Identification identification;
    // True when the transform is expected to fall back to its defaults as a whole.
    bool defaultTransform;
};

TEST(XQCanvasLayer, ReadingIsLenientPerKey) {
    using I = Layer::Source::Identification;
    // A key that cannot be read falls back by itself and leaves the other keys alone: "Shape" is
    // no known type, yet "None" beside it is taken. Inside source and transform it is all or
    // nothing. The number 7 as share-app id also discards the identification, and a transform
    // without opacity loses its valid anchor, position and scale.
    const LenientCase cases[] = {
        {"{}", XQSpatialConforming::fill, I::url, true},
        {R"({"spatialConforming":"fit"})", XQSpatialConforming::fill, I::url, true},
        {R"({"spatialConforming":"None","type":"Shape"})", XQSpatialConforming::none, I::url, true},
        {R"({"source":{"url":"file:///a.png"}})", XQSpatialConforming::fill, I::url, true},
        {R"({"source":{"identification":"image"}})", XQSpatialConforming::fill, I::image, true},
        {R"({"source":{"identification":"shareAppId","shareAppId":7}})", XQSpatialConforming::fill, I::url,
         true},
        {R"({"transform":{"anchor":[0,0],"position":[1,1],"scale":2}})", XQSpatialConforming::fill, I::url,
         true},
        {R"({"transform":{"anchor":[0,0],"position":[1,1],"scale":2,"opacity":1}})",
         XQSpatialConforming::fill, I::url, false},
        {R"({"id":null,"type":null,"source":null,"spatialConforming":null,"transform":null})",
         XQSpatialConforming::fill, I::url, true},
    };
    for (const auto& c : cases) {
        const Layer layer = Layer::fromJson(nlohmann::ordered_json::parse(c.json));
        EXPECT_EQ(layer.spatialConforming, c.conforming) << c.json;
        EXPECT_EQ(layer.source.identification, c.identification) << c.json;
        EXPECT_EQ(layer.type, Layer::LayerType::image) << c.json;
        EXPECT_FALSE(layer.image) << c.json;
        EXPECT_EQ(layer.id.size(), 36u) << c.json; // a new id: 32 hex digits and "xqcl"
        EXPECT_EQ(layer.id.substr(32), "xqcl") << c.json;
        const bool isDefault = layer.transform.anchor == CGPoint(0.5, 0.5) &&
                               layer.transform.position == CGPoint(0.5, 0.5) && layer.transform.scale == 1 &&
                               layer.transform.opacity == 1;
        EXPECT_EQ(isDefault, c.defaultTransform) << c.json;
    }
    // Leniency starts inside an object; a value that is no object at all throws.
    EXPECT_THROW(Layer::fromJson(nlohmann::ordered_json::parse("[]")), nlohmann::json::exception);
    EXPECT_THROW(Layer::fromJson(nlohmann::ordered_json::parse("\"x\"")), nlohmann::json::exception);
    // On their own, the source and the transform are strict.
    EXPECT_THROW(Layer::Source::fromJson(nlohmann::ordered_json::parse("{}")), nlohmann::json::exception);
    EXPECT_THROW(Layer::Source::fromJson(nlohmann::ordered_json::parse(R"({"identification":"URL"})")),
                 nlohmann::json::exception);
    EXPECT_THROW(Layer::Transform::fromJson(nlohmann::ordered_json::parse(
                     R"({"anchor":[0],"position":[1,1],"scale":2,"opacity":1})")),
                 nlohmann::json::exception);
}

} // namespace
