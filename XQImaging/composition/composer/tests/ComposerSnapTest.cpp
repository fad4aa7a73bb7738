#include "XQComposer.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using xq::CGPoint;
using xq::CGSize;
using xq::XQComposer;
using Layer = XQComposer::Layer;

namespace {

Layer layerAt(Layer::LayerType type, double x, double y) {
    Layer layer;
    layer.layerType = type;
    layer.transform.location = CGPoint(x, y);
    return layer;
}

// The trace lines of the guide computations are not what these tests look at: they are kept
// out of the output, and shown (with gtest's own report, which goes to the same stream) only when
// a test fails.
class ComposerSnap : public ::testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override {
        const std::string captured = testing::internal::GetCapturedStdout();
        if (HasFailure())
            std::fputs(captured.c_str(), stdout);
    }
};

} // namespace

TEST_F(ComposerSnap, PixelsAndTheNormalisedFrameUseTheWidthOnly) {
    const CGSize size(1000, 500);
    EXPECT_EQ(XQComposer::normalize(250.0, size), 0.25);
    EXPECT_EQ(XQComposer::normalize(CGPoint(250, 250), size), CGPoint(0.25, 0.25));
    EXPECT_EQ(XQComposer::deNormalize(0.25, size), 250.0);
    EXPECT_EQ(XQComposer::deNormalize(CGPoint(0.25, 0.5), size), CGPoint(250, 500));

    const Layer layer = layerAt(Layer::LayerType::text, 0.25, -0.1);
    EXPECT_EQ(XQComposer::actualPosition(layer, CGSize(800, 450)), CGPoint(200, -80));
    EXPECT_EQ(XQComposer::livePosition(layer, CGSize(800, 450), CGSize(5, -7)), CGPoint(205, -87));
    EXPECT_EQ(XQComposer::kGuideSnapDistanceInPixels, 10.0);

    // A zero width gives the divisions' infinities and NaNs, not a crash.
    EXPECT_TRUE(std::isinf(XQComposer::normalize(1.0, CGSize(0, 10))));
    EXPECT_TRUE(std::isnan(XQComposer::normalize(0.0, CGSize(0, 10))));
}

TEST_F(ComposerSnap, CandidateListsInTheirOrder) {
    XQComposer document;
    const Layer text = layerAt(Layer::LayerType::text, 0.1, -0.2);
    document.layerList = {text};
    // Only the dragged layer: the document's guides, then its own stored position.
    EXPECT_EQ(document.verticalGuides(text), (std::vector<double>{0.0, 0.5, -0.5, 0.45, -0.45, 0.1}));
    const double r = document.ratio;
    EXPECT_EQ(document.horizontalGuides(text),
              (std::vector<double>{0.0, 0.5 / r, -0.5 / r, 0.45 / r, -0.45 / r, -0.2}));

    // Other layers come first, and again at the end with every layer; stored guides lead the
    // document's part.
    const Layer shape = layerAt(Layer::LayerType::shape, -0.3, 0.15);
    document.layerList = {shape, text};
    document.guideList_ = {XQComposer::Guide("v", XQComposer::Guide::Orientation::vertical, 0.2, false),
                           XQComposer::Guide("h", XQComposer::Guide::Orientation::horizontal, 0.05, false)};
    EXPECT_EQ(document.verticalGuides(text),
              (std::vector<double>{-0.3, 0.2, 0.0, 0.5, -0.5, 0.45, -0.45, -0.3, 0.1}));
    // A layer that is not in the document: every layer counts as another one.
    const Layer stranger = layerAt(Layer::LayerType::text, 0.4, 0.4);
    EXPECT_EQ(document.verticalGuides(stranger),
              (std::vector<double>{-0.3, 0.1, 0.2, 0.0, 0.5, -0.5, 0.45, -0.45, -0.3, 0.1}));
}

TEST_F(ComposerSnap, NearestGuide) {
    const CGSize view(1000, 1000);
    const double inf = INFINITY;
    struct Case {
        const char* what;
        Layer layer;
        bool vertical;
        double at;
        CGSize size;
        std::optional<double> expected;
    };
    // An image layer 0.2 wide and 0.1 high in a square document: image ratio 2 at scale 0.2.
    Layer image = layerAt(Layer::LayerType::image, 0.0, 0.0);
    image.image.ratio = 2.0;
    image.transform.scale = {0.2, 0.2};
    const Case cases[] = {
        {"back to its own place", layerAt(Layer::LayerType::text, 0.1, 0), true, 0.1 + 0.009, view, 0.1},
        {"exactly 10 px is near", layerAt(Layer::LayerType::text, 0.3, 0), true, 0.01, view, 0.0},
        {"11 px is not", layerAt(Layer::LayerType::text, 0.3, 0), true, 0.011, view, std::nullopt},
        {"the nearer of two", layerAt(Layer::LayerType::text, 0.3, 0), true, 0.448, view, 0.45},
        {"a tie: the first listed", layerAt(Layer::LayerType::text, 0.75, 0), true, 0.625, CGSize(80, 80),
         0.5},
        {"an image's edge on the document's edge", image, true, 0.403, view, 0.4},
        {"its lower edge on the lower edge", image, false, -0.45 + 0.008, view, -0.45},
        {"a width of 0: however far", layerAt(Layer::LayerType::text, 0.3, 0), true, 7.0, CGSize(0, 100),
         0.5},
        {"a NaN position is never near", layerAt(Layer::LayerType::text, 0.3, 0), true, NAN, view,
         std::nullopt},
        {"a negative width: nothing is near", layerAt(Layer::LayerType::text, 0.3, 0), true, 0.3,
         CGSize(-10, 10), std::nullopt},
        {"infinitely far with an infinite threshold: the first", layerAt(Layer::LayerType::text, 0.3, 0),
         true, inf, CGSize(0, 0), 0.0},
    };
    for (const Case& c : cases) {
        XQComposer document;
        if (!c.vertical || c.layer.layerType == Layer::LayerType::image)
            document.ratio = 1.0;
        document.layerList = {c.layer};
        const auto result = c.vertical ? document.nearestVerticalGuide(c.layer, c.at, c.size)
                                       : document.nearestHorizontalGuide(c.layer, c.at, c.size);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.what;
        if (c.expected) {
            EXPECT_NEAR(*result, *c.expected, 1e-12) << c.what;
        }
    }
}

TEST_F(ComposerSnap, AnImageSnapsByItsCentreBeforeAnEdgeWhenEquallyNear) {
    // A tall document (horizontal edges at ±2) and an image layer 1 high, parked far below.
    XQComposer document;
    document.ratio = 0.25;
    const Layer image = layerAt(Layer::LayerType::image, 0.0, -3.0);
    const Layer line = layerAt(Layer::LayerType::shape, 0.0, 0.875);
    document.layerList = {image, line};
    using O = XQComposer::Guide::Orientation;
    // Dragged to y = 1: its centre is 0.125 from the line; its top edge would lie on the stored
    // guide at 1.625 with the centre at 1.125, also 0.125 away. An 80-pixel view makes 0.125 the
    // threshold.
    document.guideList_ = {XQComposer::Guide("g", O::horizontal, 1.625, false)};
    EXPECT_EQ(document.nearestHorizontalGuide(image, 1.0, CGSize(80, 80)), 0.875);
    // A guide a little nearer wins by the edge.
    document.guideList_ = {XQComposer::Guide("g", O::horizontal, 1.5625, false)};
    EXPECT_EQ(document.nearestHorizontalGuide(image, 1.0, CGSize(80, 80)), 1.0625);
}
