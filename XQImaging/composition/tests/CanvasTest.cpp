/*
 * Checks the canvas as a whole: its size, its drawing, the loading of its layers' pictures and its
 * JSON form. Layers that name a file or a share-app id start without a picture, and
 * loadAllLayers() fetches the pictures off the main thread, then puts them in and calls back on
 * the main thread. The tests therefore have to keep the main loop turning before they look at the
 * layers or call getImage(). Layers that still have no picture then add nothing to the drawing.
 */
#include "CanvasFixtures.h"
#include "XQCanvas.h"
#include "XQDisplayScale.h"
#include "XQMain.h"
#include "XQShareApp.h"
#include "XQText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace xq;
using namespace canvasfixture;
using Layer = XQCanvasLayer;

void savePng(const QImage& image, const std::filesystem::path& path) {
    image.save(QString::fromStdString(path.string()), "png");
}

// The layer holds just the file's address; its picture is missing until loadAllLayers() has
// delivered.
Layer urlLayer(const std::filesystem::path& file,
               XQSpatialConforming conforming = XQSpatialConforming::fill) {
    return Layer(Layer::newLayerId(), Layer::LayerType::image,
                 Layer::Source(Layer::Source::Identification::url, Layer::Source::fileUrl(file), std::nullopt,
                               nullptr),
                 conforming, Layer::Transform());
}

TEST(XQCanvasSize, TruncatesAndConverts) {
    // The fraction is cut off, not rounded: 100.9 gives 100.
    EXPECT_EQ(XQCanvas::Size(CGSize(100.9, 80.2)), XQCanvas::Size(100, 80));
    EXPECT_EQ(XQCanvas::Size(7, 9).cgSize(), CGSize(7, 9));
}

TEST(XQCanvas, ReadingFallsBackToASquareOf512) {
    // The size is taken whole or not at all, so a valid width of 100 is dropped when the height is
    // missing or is a string. A number written as 100.0 passes as a whole number, 100.5 does not.
    // Size and layer list fall back separately: the spoilt list in the fifth case leaves 100 × 50
    // in place.
    const std::pair<const char*, XQCanvas::Size> cases[] = {
        {"{}", {512, 512}},
        {R"({"size":{"width":100}})", {512, 512}},
        {R"({"size":{"width":100,"height":"50"}})", {512, 512}},
        {R"({"size":null,"layerList":null})", {512, 512}},
        {R"({"size":{"width":100,"height":50},"layerList":[{},1]})", {100, 50}},
        {R"({"size":{"width":100.0,"height":50}})", {100, 50}},
        {R"({"size":{"width":100.5,"height":50}})", {512, 512}},
    };
    for (const auto& [json, size] : cases) {
        XQCanvas canvas = XQCanvas::fromJson(nlohmann::ordered_json::parse(json));
        EXPECT_EQ(canvas.size, size) << json;
        EXPECT_TRUE(canvas.layerList.empty()) << json; // an element that is no object spoils the list
        EXPECT_FALSE(canvas.shareApp);
    }
    XQCanvas blank = XQCanvas::fromJson(nlohmann::ordered_json::parse("{}"));
    const auto picture = blank.getImage();
    EXPECT_EQ(picture->size(), CGSize(512, 512));
    // With nothing drawn the image has a size but no pixels, so cgImage() is null and must be
    // checked before it is used.
    EXPECT_FALSE(picture->cgImage());
    EXPECT_THROW(XQCanvas::fromJson(nlohmann::ordered_json::parse("[]")), nlohmann::json::exception);
}

TEST(XQCanvas, FitCentresOnATransparentSquare) {
    // The square takes the longer side, 300, and the 200 rows sit at 50 to 249. Rows 49 and 250
    // are the first transparent ones on either side.
    const auto wide = XQCanvas::fit(picture(300, 200), 1.0);
    ASSERT_EQ(wide->size(), CGSize(300, 300));
    EXPECT_EQ(at(wide, 150, 49).alpha(), 0);
    EXPECT_TRUE(near(at(wide, 150, 50), QColor(255, 0, 0)));
    EXPECT_TRUE(near(at(wide, 150, 249), QColor(0, 0, 255)));
    EXPECT_EQ(at(wide, 150, 250).alpha(), 0);

    // The same sideways: columns 50 to 249 are covered. The second argument of 0.3 changes neither
    // the size nor the place.
    const auto tall = XQCanvas::fit(picture(200, 300), 0.3);
    ASSERT_EQ(tall->size(), CGSize(300, 300));
    EXPECT_EQ(at(tall, 49, 150).alpha(), 0);
    EXPECT_TRUE(near(at(tall, 50, 10), QColor(255, 0, 0)));
    EXPECT_EQ(at(tall, 250, 150).alpha(), 0);

    XQCanvas fractional = XQCanvas::withImage(XQImage::fromCGImage(halves(301, 200)), 1);
    EXPECT_EQ(fractional.size, XQCanvas::Size(301, 301));
    const auto odd = XQImage::fromCGImage(halves(30, 20));
    // This gives the image a size that differs from its 30 × 20 pixels, which is how a fractional
    // side of 30.7 comes about.
    odd->setSize(CGSize(30.7, 20));
    XQCanvas truncated = XQCanvas::withImage(odd, 1);
    EXPECT_EQ(truncated.size, XQCanvas::Size(30, 30));
    // The square is cut to 30 but the picture keeps its width of 30.7, so it starts at 15 - 15.35
    // = -0.35 and hangs over equally on both sides.
    EXPECT_NEAR(truncated.layerList[0].drawRect(*XQImage::withSize(CGSize(30, 30))).origin.x, -0.35, 1e-9);
}

TEST(XQCanvas, EachGetImageDrawsAgain) {
    XQCanvas canvas(XQCanvas::Size(40, 40));
    Layer::Transform half;
    half.opacity = 0.5;
    canvas.layerList.push_back(Layer(
        Layer::newLayerId(), Layer::LayerType::image,
        Layer::Source(Layer::Source::Identification::image, std::nullopt, std::nullopt, picture(40, 40)),
        XQSpatialConforming::fill, half));
    // getImage() draws onto the picture the canvas already holds. The first call gives half of
    // 255, about 128; the second covers half of what is still missing, 128 + 127 / 2, about 191.
    // Calling it twice is therefore not the same as calling it once, unless the layers are opaque.
    const int first = at(canvas.getImage(), 20, 5).alpha();
    const int second = at(canvas.getImage(), 20, 5).alpha();
    EXPECT_NEAR(first, 128, 2);
    EXPECT_NEAR(second, 191, 2);
}

TEST(XQCanvas, PixelsAtScaleTwoEqualScaleOne) {
    QImage reference;
    for (double k : {1.0, 2.0}) {
        // Fit enlarges the 30 × 30 picture to 60 × 60 here, so the comparison between the two
        // scales includes resampled pixels.
        DisplayScale::ScopedOverride scale(k);
        XQCanvas canvas(XQCanvas::Size(90, 60));
        canvas.layerList.push_back(Layer(
            Layer::newLayerId(), Layer::LayerType::image,
            Layer::Source(Layer::Source::Identification::image, std::nullopt, std::nullopt, picture(30, 30)),
            XQSpatialConforming::fit, Layer::Transform()));
        const auto image = canvas.getImage();
        ASSERT_EQ(image->size(), CGSize(90, 60)) << k;
        if (k == 1)
            reference = *image->cgImage();
        else
            EXPECT_EQ(*image->cgImage(), reference);
    }
}

// Starts the load and turns the main loop until its delivery ran (or a minute passed, which
// only a broken load takes).
void loadAndWait(const std::shared_ptr<XQCanvas>& canvas) {
    bool delivered = false;
    XQCanvas::loadAllLayers(canvas, [&] { delivered = true; });
    // qWaitFor handles events while it waits. The delivery comes through the main thread's loop,
    // which is this very thread, so a plain blocking wait would hold it up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered; }, 60000));
}

TEST(XQCanvas, LoadsLayersFromFilesAndTheShareAppStore) {
    TempDir dir;
    savePng(halves(20, 20), dir / "a.png");
    auto store = std::make_shared<XQShareAppFolderStore>(dir / "store");
    const auto id = store->ingestAndGetId(dir / "a.png");
    ASSERT_TRUE(id);

    auto canvas = std::make_shared<XQCanvas>(XQCanvas::Size(20, 20));
    canvas->layerList.push_back(urlLayer(dir / "a.png"));
    canvas->layerList.push_back(urlLayer(dir / "missing.png"));
    Layer shared(Layer::newLayerId(), Layer::LayerType::image,
                 Layer::Source(Layer::Source::Identification::shareAppId, std::nullopt, *id, nullptr),
                 XQSpatialConforming::fill, Layer::Transform());
    canvas->layerList.push_back(shared);
    Layer given(
        Layer::newLayerId(), Layer::LayerType::image,
        Layer::Source(Layer::Source::Identification::image, std::nullopt, std::nullopt, picture(5, 5)),
        XQSpatialConforming::fill, Layer::Transform());
    given.image = nullptr; // the source's own image is not taken by loading
    canvas->layerList.push_back(given);

    // Copied before the store is set, so the same four layers are loaded once without a store and
    // once with it.
    auto withoutStore = std::make_shared<XQCanvas>(*canvas);
    loadAndWait(withoutStore);
    EXPECT_TRUE(withoutStore->layerList[0].image);
    // A file that cannot be read leaves its own layer empty; the other layers are still loaded and
    // the callback still comes.
    EXPECT_FALSE(withoutStore->layerList[1].image);
    EXPECT_FALSE(withoutStore->layerList[2].image); // no share-app handle
    EXPECT_FALSE(withoutStore->layerList[3].image);

    canvas->shareApp = store;
    loadAndWait(canvas);
    ASSERT_TRUE(canvas->layerList[2].image);
    EXPECT_EQ(canvas->layerList[2].image->size(), CGSize(20, 20));
    // Row 2 is in the red upper half of the 20 × 20 picture, which fills the canvas exactly.
    EXPECT_TRUE(near(at(canvas->getImage(), 10, 2), QColor(255, 0, 0)));

    // Only a missing file: the picture stays untouched.
    auto lonely = std::make_shared<XQCanvas>(XQCanvas::Size(10, 10));
    lonely->layerList.push_back(urlLayer(dir / "missing.png"));
    loadAndWait(lonely);
    EXPECT_FALSE(lonely->getImage()->cgImage());
}

// A store whose look-up waits until the test lets it go, so the load is held in the middle.
class HeldStore : public XQShareApp {
public:
    explicit HeldStore(std::filesystem::path file) : m_file(std::move(file)) {}
    std::optional<std::string> ingestAndGetId(const std::filesystem::path&, bool,
                                              const std::function<void(double)>&) override {
        return std::nullopt;
    }
    // Runs on the loading thread. It notes that it was entered and on which thread, wakes the
    // test, then blocks until release(). The wait gives up the mutex meanwhile, so the test's
    // calls can take it. Whatever id is asked for, the answer is the one file.
    std::optional<std::filesystem::path> url(std::string_view, bool) override {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_lookupOnMain = XMain::isMainThread();
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
        return m_file;
    }
    bool waitUntilEntered() {
        std::unique_lock lock(m_mutex);
        // Returns false if no look-up has begun after 60 seconds, so a load that does not start
        // fails the test instead of hanging it.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_entered; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        // The flag is set under the mutex, so the change cannot slip in between the waiting
        // thread's check and its going to sleep.
        m_released = true;
        m_changed.notify_all();
    }
    bool lookupOnMain() {
        std::lock_guard lock(m_mutex);
        return m_lookupOnMain;
    }

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // m_lookupOnMain starts as true, so the test's expectation of false is met by a look-up that
    // really ran on another thread, not by one that did not happen.
    bool m_entered = false, m_released = false, m_lookupOnMain = true;
};

TEST(XQCanvas, LoadingReturnsAtOnceAndDeliversOnTheMainThread) {
    TempDir dir;
    savePng(halves(8, 6), dir / "held.png");
    auto store = std::make_shared<HeldStore>(dir / "held.png");
    auto canvas = std::make_shared<XQCanvas>(XQCanvas::Size(8, 6), store);
    // The first layer goes through the held store and the second straight to the file, so a layer
    // that needs no look-up is seen waiting for the one that does.
    canvas->layerList.push_back(
        Layer(Layer::newLayerId(), Layer::LayerType::image,
              Layer::Source(Layer::Source::Identification::shareAppId, std::nullopt, "held", nullptr),
              XQSpatialConforming::fill, Layer::Transform()));
    canvas->layerList.push_back(urlLayer(dir / "held.png"));

    int deliveries = 0;
    bool deliveredOnMain = false;
    size_t loadedWhenDone = 0;
    // The callback counts the pictures at the moment it runs, which shows whether the layers were
    // written before it or after it.
    XQCanvas::loadAllLayers(canvas, [&] {
        ++deliveries;
        deliveredOnMain = XMain::isMainThread();
        for (const auto& layer : canvas->layerList)
            loadedWhenDone += layer.image ? 1 : 0;
    });
    // Here the caller runs on while the load is held inside the store's look-up.
    ASSERT_TRUE(store->waitUntilEntered());
    // A delivery queued too early would run here; without this call it would stay in the queue and
    // the count of 0 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 0);
    EXPECT_FALSE(canvas->layerList[0].image);
    EXPECT_FALSE(canvas->layerList[1].image); // nothing is written back piecemeal

    store->release();
    // From here on the look-up can return, and the loop has to turn again for the delivery to
    // arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveries > 0; }, 60000));
    EXPECT_EQ(deliveries, 1);
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_FALSE(store->lookupOnMain());
    EXPECT_EQ(loadedWhenDone, 2u); // the layers were in the canvas before `done` ran
    ASSERT_TRUE(canvas->layerList[0].image);
    EXPECT_EQ(canvas->layerList[0].image->size(), CGSize(8, 6));
}

TEST(XQCanvas, LoadingOutlivesTheCallersHandle) {
    // The caller lets go of the canvas before the delivery: the load holds it, nothing dangles.
    TempDir dir;
    savePng(halves(4, 4), dir / "a.png");
    // Declared outside the block, because the callback writes to it after the block has ended.
    bool delivered = false;
    {
        auto canvas = std::make_shared<XQCanvas>(XQCanvas::Size(4, 4));
        canvas->layerList.push_back(urlLayer(dir / "a.png"));
        // The block's end drops the caller's handle, and no events are handled before that, so the
        // delivery finds the load's own handle alone.
        XQCanvas::loadAllLayers(canvas, [&] { delivered = true; });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered; }, 60000));
}

TEST(XQCanvas, CodedFormRoundTrip) {
    TempDir dir;
    // The store is given so that the test can show it is not part of the coded form: the canvas
    // read back has none and must be given one before it can load share-app layers.
    XQCanvas canvas(XQCanvas::Size(64, 32), std::make_shared<XQShareAppFolderStore>(dir.path()));
    // The file need not exist, since this test loads nothing.
    canvas.layerList.push_back(urlLayer("/tmp/one.png", XQSpatialConforming::none));
    canvas.layerList.push_back(
        Layer("second", Layer::LayerType::image,
              Layer::Source(Layer::Source::Identification::image, std::nullopt, std::nullopt, picture(4, 4)),
              XQSpatialConforming::fit, Layer::Transform(CGPoint(0, 0), CGPoint(1, 0), 3, 0.2)));
    const auto json = canvas.toJson();
    // Both sides are written as whole numbers, without the ".0" that the layers' numbers carry.
    EXPECT_EQ(json["size"].dump(), R"({"width":64,"height":32})");
    XQCanvas back = XQCanvas::fromJson(nlohmann::ordered_json::parse(json.dump()));
    EXPECT_EQ(back.size, canvas.size);
    ASSERT_EQ(back.layerList.size(), 2u);
    EXPECT_FALSE(back.shareApp);
    // Ids have to survive as they are, as a new one is made up when reading fails. The pictures do
    // not survive, not even the second layer's, which had one in memory.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.layerList[i].id, canvas.layerList[i].id);
        EXPECT_EQ(back.layerList[i].source.url, canvas.layerList[i].source.url);
        EXPECT_EQ(back.layerList[i].source.identification, canvas.layerList[i].source.identification);
        EXPECT_EQ(back.layerList[i].spatialConforming, canvas.layerList[i].spatialConforming);
        EXPECT_EQ(back.layerList[i].transform.position, canvas.layerList[i].transform.position);
        EXPECT_EQ(back.layerList[i].transform.scale, canvas.layerList[i].transform.scale);
        EXPECT_FALSE(back.layerList[i].image);
    }
    // Writing the canvas that was read gives the same text again, so the fields not compared one
    // by one above, such as anchor and opacity, are covered too.
    EXPECT_EQ(back.toJson().dump(), json.dump());
    EXPECT_EQ(indexOfElementWithId(back.layerList, "second"), 1u);
    // Both layers lack pictures after reading, so drawing them produces no pixels.
    EXPECT_FALSE(back.getImage()->cgImage());
}

} // namespace
