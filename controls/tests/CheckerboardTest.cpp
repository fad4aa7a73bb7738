/*
 * Checks the checkerboard both as a static drawing routine and as a widget. Most tests paint
 * through one helper onto a transparent image, then compare the returned cell count and single
 * pixels with two opaque colours. The widget tests read the resolved square side or render the
 * widget itself, so the constructor's choice of side is covered as well.
 */
#include "TestSupport.h"
#include "XQUICheckerboard.h"

#include <QPainter>
#include <limits>

namespace {

const QColor kColor1(255, 0, 0);
const QColor kColor2(0, 0, 255);

QImage board(QSize canvas, qreal side, qint64* cells = nullptr) {
    // A zero-width or zero-height QImage is null and cannot be painted on, so a 0×45 canvas gets a
    // 1×45 image while draw still receives 0×45.
    QImage image(canvas.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; without this fill the checks for nothing drawn
    // would read garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    const qint64 n = XQUICheckerboard::draw(p, QSizeF(canvas), side, kColor1, kColor2);
    if (cells)
        *cells = n;
    return image;
}

} // namespace

class CheckerboardTest : public ControlTest {};

TEST_F(CheckerboardTest, CellsAlternateFromColor2AtTheTopLeft) {
    qint64 cells = 0;
    const QImage image = board(QSize(100, 45), 20, &cells);
    EXPECT_EQ(cells, 15); // 5 columns × 3 rows, the last row reaching below the edge
    struct Probe {
        int x, y;
        QColor expected;
    };
    // Column plus row decides the colour, even giving kColor2: (90, 42) is column 4, row 2, and
    // (70, 44) is column 3, row 2, hence kColor1.
    for (const Probe& p :
         {Probe{10, 10, kColor2}, Probe{30, 10, kColor1}, Probe{10, 30, kColor1}, Probe{30, 30, kColor2},
          Probe{90, 42, kColor2}, Probe{99, 0, kColor2}, Probe{70, 44, kColor1}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.pixelColor(p.x, p.y), p.expected);
    }
}

TEST_F(CheckerboardTest, CustomSideReplacesTheSizeSide) {
    XQUICheckerboard custom(XQUICheckerboardSize::normal, 7.5, kColor1, kColor2);
    XQUICheckerboard small(XQUICheckerboardSize::small, std::nullopt, kColor1, kColor2);
    XQUICheckerboard normal(XQUICheckerboardSize::normal, std::nullopt, kColor1, kColor2);
    EXPECT_EQ(custom.squareSide(), 7.5);
    EXPECT_EQ(small.squareSide(), 10);
    EXPECT_EQ(normal.squareSide(), 20);
    // Cell edges fall at 7.5, 15 and 22.5, so x = 11 lies in column 1 and x = 18 in column 2.
    const QImage image = board(QSize(30, 30), 7.5);
    EXPECT_EQ(image.pixelColor(3, 3), kColor2);
    EXPECT_EQ(image.pixelColor(11, 3), kColor1);
    EXPECT_EQ(image.pixelColor(18, 3), kColor2);
    EXPECT_EQ(image.pixelColor(11, 11), kColor2);
}

TEST_F(CheckerboardTest, WidgetFillsItsAreaWithTheBoard) {
    XQUICheckerboard widget(XQUICheckerboardSize::small, std::nullopt, kColor1, kColor2);
    widget.resize(40, 20);
    const QImage image = renderWidget(widget);
    EXPECT_EQ(image.pixelColor(5, 5), kColor2);
    EXPECT_EQ(image.pixelColor(15, 5), kColor1);
    EXPECT_EQ(image.pixelColor(35, 15), kColor2);
    EXPECT_EQ(image.pixelColor(25, 15), kColor1);
    EXPECT_EQ(widget.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// Degenerate sides and canvases draw nothing and return at once instead of looping forever.
TEST_F(CheckerboardTest, DegenerateSidesAndCanvasesDrawNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QSize canvas;
        qreal side;
    };
    // The side 1e-300 is positive and finite, but 100 / 1e-300 columns far exceeds what qint64 can
    // count.
    for (const Case& c :
         {Case{{100, 45}, 0}, Case{{100, 45}, nan}, Case{{100, 45}, -20}, Case{{100, 45}, inf},
          Case{{100, 45}, -inf}, Case{{0, 45}, 20}, Case{{100, 0}, 20}, Case{{100, 45}, 1e-300}}) {
        SCOPED_TRACE(testing::Message()
                     << c.canvas.width() << "x" << c.canvas.height() << " side " << c.side);
        qint64 cells = -1;
        const QImage image = board(c.canvas, c.side, &cells);
        EXPECT_EQ(cells, 0);
        EXPECT_FALSE(hasVisiblePixels(image));
    }
    // An explicit 0.0 is a set optional, unlike std::nullopt, so it must not fall back to 20.
    XQUICheckerboard zero(XQUICheckerboardSize::normal, 0.0, kColor1, kColor2);
    zero.resize(50, 50);
    EXPECT_FALSE(hasVisiblePixels(renderWidget(zero)));
}
