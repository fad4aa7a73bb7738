#include "XQUIScreenFit.h"
#include "XQWooTestApp.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

const QSize kMinimum(1000, 600);
// A window manager's frame: thin borders and a title bar.
const QMargins kFrame(1, 28, 1, 1);

struct Screen {
    const char* name;
    QRect available;
    QSize expectedSize;
};

// The frame's outer rectangle.
QRect framed(const QRect& content, const QMargins& frame) {
    return content.marginsAdded(frame);
}

} // namespace

// The window's first size and place on screens large and small: always within the screen's free
// area with its frame, its preferred size where that fits, never under its least size unless the
// screen itself is smaller.
TEST(WindowSizeTest, TheFirstWindowFitsTheScreensFreeArea) {
    const Screen screens[] = {
        // 1366x768 less its panel, or 1920x1080 at 150 %, or 2560x1600 at 200 %: 1280x720 less a
        // 32-pixel panel at the top.
        {"a laptop's screen", QRect(0, 32, 1280, 688), QSize(1200, 688 - 29)},
        {"the same with the panel at the bottom", QRect(0, 0, 1280, 688), QSize(1200, 688 - 29)},
        {"a large screen", QRect(0, 0, 2560, 1400), XQWooTestApp::preferredSize},
        {"a large screen right of another", QRect(1920, 0, 2560, 1400), XQWooTestApp::preferredSize},
        {"a screen narrower than the window", QRect(0, 0, 1100, 1000), QSize(1098, 760)},
        {"a screen smaller than the least size", QRect(0, 24, 800, 576), QSize(798, 576 - 29)},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        const QRect first = XQWooTestApp::firstGeometry(s.available, kMinimum, kFrame);
        EXPECT_EQ(first.size(), s.expectedSize);
        EXPECT_TRUE(s.available.contains(framed(first, kFrame)));
        // Centred: as much room on either side, to the pixel.
        const QRect outer = framed(first, kFrame);
        EXPECT_LE(std::abs((outer.left() - s.available.left()) - (s.available.right() - outer.right())), 1);
        EXPECT_LE(std::abs((outer.top() - s.available.top()) - (s.available.bottom() - outer.bottom())), 1);
    }
}

// A window placed for a larger screen (or by hand past an edge) is moved in and made smaller to
// fit, never under its least size where the screen holds it.
TEST(WindowSizeTest, AGeometryFromALargerScreenIsBroughtWithinTheCurrentOne) {
    const QRect laptop(0, 32, 1280, 688);
    const struct {
        const char* name;
        QRect geometry;
    } cases[] = {
        {"past the bottom right", QRect(1500, 900, 1200, 760)},
        {"past the top left", QRect(-300, -100, 1100, 640)},
        {"larger than the screen", QRect(0, 0, 2400, 1300)},
        {"smaller than the least size", QRect(100, 100, 400, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = XQUIScreenFit::fitted(c.geometry, laptop, kMinimum, kFrame);
        EXPECT_TRUE(laptop.contains(framed(fitted, kFrame)));
        EXPECT_GE(fitted.width(), kMinimum.width());
        EXPECT_GE(fitted.height(), kMinimum.height());
        EXPECT_LE(fitted.width(), std::max(c.geometry.width(), kMinimum.width()));
    }
    // One that fits stays as it is.
    const QRect inside(100, 80, 1100, 620);
    EXPECT_EQ(XQUIScreenFit::fitted(inside, laptop, kMinimum, kFrame), inside);
}
