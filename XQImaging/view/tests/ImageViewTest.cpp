/*
 * Checks XQImageView from its default layer through placeholders, cache and downloads to the drawn
 * pixels, with an ImageServer that can hold back a reply. The images are mostly plain colours, so
 * one probed pixel tells which of them is shown. Changes reach the view through the event loop, so
 * the tests call settle() or waitFor() between an action and its check, except where they look at
 * what happens at once. The image cache outlives a test, so tests that use it take different
 * paths.
 */
#include "ImageServer.h"
#include "XQImageView.h"
#include "XQQueue.h"
#include "XQResourceDownloader.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using xq::XQImage;
using xq::XQImageView;

namespace {

// The default 20 × 20 differs from the 40 × 30 of the server's picture, so the size alone tells a
// download from a placeholder.
XQImage::Ptr solid(QColor colour, int w = 20, int h = 20) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return XQImage::fromCGImage(image);
}

// Gives 0, transparent black, while no image is shown. The colours the tests expect are opaque, so
// a missing image fails the comparison.
QRgb shownAt(const XQImageView& view, int x, int y) {
    const QImage shown = view.shownImage();
    return shown.isNull() ? 0 : shown.pixel(x, y);
}

// Runs several rounds because one handled event may post another. It does not wait for background
// work; for that the tests use waitFor() or Queue::waitForIdle().
void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

class ImageViewTest : public ::testing::Test {
protected:
    ImageViewTest() : server(1 << 20) {
        view.setImageDownloader(
            std::make_shared<xq::XQResourceDownloader>(dir.path().toStdString() + "/downloads"));
        // The type placeholder is static, so one left by an earlier test would otherwise show up
        // in this one.
        XQImageView::setTypePlaceholder(nullptr);
    }
    ~ImageViewTest() override {
        // A reply still held would keep its download waiting, so it is let go before the wait.
        // This runs before the members are destroyed, while the server and the directory still
        // exist.
        server.release();
        xq::Queue::waitForIdle(10000);
    }

    // Declared first and so destroyed last: the directory outlives the server and the view.
    QTemporaryDir dir;
    ImageServer server;
    XQImageView view;
    XQImage::Ptr placeholder = solid(Qt::blue);
};

} // namespace

TEST_F(ImageViewTest, ANewViewHasRoundedCornersAndAClearGreyBorder) {
    EXPECT_TRUE(view.layer().enabled);
    EXPECT_EQ(view.layer().cornerRadius, 6.0);
    EXPECT_EQ(view.layer().borderWidth, 0.0);
    EXPECT_EQ(view.layer().borderColor, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.0f));
    EXPECT_EQ(view.radius(), 6.0);
}

TEST_F(ImageViewTest, SetupRunsOnlyWhenAValueChanges) {
    struct Case {
        const char* what;
        std::function<void()> change;
        int setups;
    };
    // The cases run in order on one view, so each starts from the values the earlier ones left:
    // the property case changes the radius from 10 to 3, which is what the layer holds at the end.
    const std::vector<Case> cases = {
        {"the same radius", [&] { view.setRadius(6.0); }, 0},
        {"another radius", [&] { view.setRadius(10.0); }, 1},
        {"the same border", [&] { view.setBorder(0); }, 0},
        {"another border", [&] { view.setBorder(2); }, 1},
        {"the same colour", [&] { view.setBorderColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.0f)); }, 0},
        {"another colour", [&] { view.setBorderColor(Qt::red); }, 1},
        {"through the property system", [&] { view.setProperty("radius", 3.0); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the difference counts, since the counter keeps the setups of the earlier cases.
        const int before = view.setupCount();
        c.change();
        EXPECT_EQ(view.setupCount() - before, c.setups);
    }
    EXPECT_EQ(view.layer().cornerRadius, 3.0);
    EXPECT_EQ(view.layer().borderWidth, 2.0);
    EXPECT_EQ(view.layer().borderColor, QColor(Qt::red));
}

// Each step starts from what the one before left: green, still green, yellow, blue, then nothing.
// A change that never arrives therefore shows as the earlier colour.
TEST_F(ImageViewTest, PlaceholdersShowAfterTheCallAndNothingLeavesTheImage) {
    xq::xqSetImage(&view, solid(Qt::green));
    EXPECT_TRUE(view.shownImage().isNull()); // handed to the main loop, not shown yet
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::green).rgb());

    view.setImage(std::nullopt, nullptr); // no placeholder anywhere: unchanged
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::green).rgb());

    XQImageView::setTypePlaceholder(solid(Qt::yellow));
    view.setPlaceholder(nullptr);
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::yellow).rgb());

    view.setPlaceholder(placeholder); // the caller's wins over the type's
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::blue).rgb());
    XQImageView::setTypePlaceholder(nullptr);

    xq::xqSet(&view, "no such resource");
    settle();
    EXPECT_TRUE(view.shownImage().isNull());
}

TEST_F(ImageViewTest, APathThatFormsNoUrlShowsThePlaceholderOnly) {
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>("not a url")}) {
        // Empties the view at once, so the blue left by the first text cannot pass for the
        // second's.
        view.clear();
        view.setImageFromHttpPath(text, placeholder);
        settle();
        EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::blue).rgb());
    }
    // Lets background work finish first, as a late request could otherwise reach the server after
    // the check.
    xq::Queue::waitForIdle(10000);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ImageViewTest, ACachedPathShowsWithoutADownloadAfterThePlaceholder) {
    // The key is the bare path, while the URL adds a host and "?v=2", so a hit proves that neither
    // is part of the key.
    XQImageView::imageCache().setCached("/cached/known.png", solid(Qt::red));
    view.setImageFromHttpPath(QString::fromStdString(server.url("/cached/known.png?v=2", "localhost")),
                              placeholder);
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::red).rgb());
    xq::Queue::waitForIdle(10000);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ImageViewTest, AMissClearsAtOnceThenShowsThePlaceholderThenTheImage) {
    xq::xqSetImage(&view, solid(Qt::green));
    settle();
    view.setImage(QUrl(QString::fromStdString(server.url("/held.png"))), placeholder);
    EXPECT_TRUE(view.shownImage().isNull()); // the old image is gone at once
    // While the reply is held no downloaded image can arrive, which makes the placeholder stage
    // observable.
    ASSERT_TRUE(server.waitUntilHeld());
    settle();
    EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::blue).rgb());
    EXPECT_FALSE(XQImageView::imageCache().getCached("/held.png"));

    server.release();
    ASSERT_TRUE(waitFor([&] { return view.shownImage().size() == QSize(40, 30); }));
    EXPECT_EQ(shownAt(view, 39, 29), ImageServer::picture().pixel(39, 29));
    // Polled separately, so the test does not depend on whether the cache is filled before or
    // after the view shows the image.
    ASSERT_TRUE(waitFor([&] { return XQImageView::imageCache().getCached("/held.png").has_value(); }));
    EXPECT_EQ(server.hits("/held.png"), 1);
}

TEST_F(ImageViewTest, BytesThatAreNoImageLeaveThePlaceholder) {
    for (const char* path : {"/page.html", "/missing.png"}) {
        SCOPED_TRACE(path);
        view.setImage(QUrl(QString::fromStdString(server.url(path))), placeholder);
        // The order matters: the hit proves the request was made, the idle wait lets its bytes be
        // handled, and settle() delivers any queued change. Only then does blue mean that the
        // bytes were not shown.
        ASSERT_TRUE(waitFor([&] { return server.hits(path) == 1; }));
        xq::Queue::waitForIdle(10000);
        settle();
        EXPECT_EQ(shownAt(view, 5, 5), QColor(Qt::blue).rgb());
        EXPECT_FALSE(XQImageView::imageCache().getCached(path));
    }
}

TEST_F(ImageViewTest, AViewGoneBeforeItsDownloadEndsIsLeftAlone) {
    auto* doomed = new XQImageView;
    doomed->setImage(QUrl(QString::fromStdString(server.url("/held-gone.png"))), placeholder);
    ASSERT_TRUE(server.waitUntilHeld());
    // Deleted while the reply is held, so the download certainly ends after the view is gone. The
    // cache entry then proves that it did end, and settle() runs whatever was still queued for the
    // view.
    delete doomed;
    server.release();
    ASSERT_TRUE(waitFor([&] { return XQImageView::imageCache().getCached("/held-gone.png").has_value(); }));
    settle();
}

TEST_F(ImageViewTest, DrawsRoundedCornersAndTheBorderOverTheImage) {
    view.resize(60, 40);
    view.setRadius(12);
    view.setBorder(3);
    view.setBorderColor(QColor(200, 0, 0));
    view.setStyleSheet("background: transparent");
    xq::xqSetImage(&view, solid(QColor(0, 160, 0), 60, 40));
    settle();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), QSize(60, 40));
    struct Probe {
        const char* where;
        QPoint at;
        QColor colour;
    };
    const QColor border(200, 0, 0), image(0, 160, 0);
    // A border of 3 covers rows 0 to 2 and 37 to 39, so the probes at 1 and 38 fall on it and the
    // one at 5 just inside.
    const Probe probes[] = {
        {"the middle", {30, 20}, image},       {"the top border", {30, 1}, border},
        {"the left border", {1, 20}, border},  {"the bottom border", {30, 38}, border},
        {"inside the border", {30, 5}, image},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.where);
        EXPECT_EQ(QColor(shot.pixel(p.at)).rgb(), p.colour.rgb());
    }
    // With radius 12 the corner pixel's centre lies about 16 from the arc's centre, outside the
    // rounded shape, so neither image nor border may colour it.
    for (QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)}) {
        const QColor c = QColor::fromRgba(shot.pixel(corner));
        EXPECT_NE(c.rgb(), image.rgb());
        EXPECT_NE(c.rgb(), border.rgb());
    }
}

namespace {
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the view still paints while it is counted.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

TEST_F(ImageViewTest, DrawingAsksForNoFurtherPaint) {
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.resize(40, 40);
    xq::xqSetImage(&view, solid(Qt::green));
    view.show();
    waitFor([&] { return counter.paints > 0; }, 5);
    const int settled = counter.paints;
    // Gives the loop at least 100 ms; a paint that asked for another one would keep raising the
    // count.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(settled, 0);
    EXPECT_EQ(counter.paints, settled);
}
