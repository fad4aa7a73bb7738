/*
 * Turns a symbol name into a QIcon that is rendered afresh at each size asked for. A name leads
 * through a table, built once, to an optional icon of the desktop theme and a vector drawing. The
 * engine behind the icon tries the theme first, then the drawing, then a placeholder for an
 * unknown name, and at the end recolours whatever was drawn. Since that last step keeps only the
 * opacity of the picture, theme icons and drawings come out in one colour. The theme's search
 * paths and name have to be set up before any theme lookup, so each lookup here calls
 * ensureTheme() first.
 */
#include "XQSymbol.h"

#include "XQUIStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Drawings work in a 24 × 24 box, in black on a transparent image; the engine tints them.
using Drawing = std::function<void(QPainter&)>;

// An empty themeName marks a symbol that is drawn here under every theme. The drawing is set in
// both cases, so render() can call it without a check when the theme has no such icon.
struct Entry {
    QString name;
    QString themeName;
    Drawing draw;
};

constexpr qreal kLine = 2.0;

QPen pen(qreal width = kLine) {
    return QPen(XQUIStyle::color(XQUIColor::black), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Erases the shape back to full transparency, so the background shows through the symbol there.
// The body must already be painted, and the colour of pen and brush doesn't matter, only the area
// they cover. The shape inherits the caller's pen and brush; what it changes is undone by
// restore(), along with the composition mode.
void knockOut(QPainter& p, const std::function<void()>& shape) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    shape();
    p.restore();
}

void drawPlus(QPainter& p, QPointF c, qreal half, qreal width) {
    p.setPen(pen(width));
    p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
}

void drawArrow(QPainter& p, qreal degrees) {
    // An arrow pointing up, turned clockwise by the given angle around the centre.
    p.save();
    // The origin moves to the centre before the turn, so the points below are offsets from (12,
    // 12). The tip (0, -8) lands on (12, 4) at 0 degrees and on (20, 12) at 90.
    p.translate(12, 12);
    p.rotate(degrees);
    p.setPen(pen(2.2));
    p.drawLine(QPointF(0, 8), QPointF(0, -8));
    p.drawLine(QPointF(-6, -2), QPointF(0, -8));
    p.drawLine(QPointF(6, -2), QPointF(0, -8));
    p.restore();
}

void drawMagnifier(QPainter& p, QPointF c, qreal r, qreal width) {
    p.setPen(pen(width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    // A point at 45 degrees on the ring lies about 0.707 r from the centre along each axis, so
    // 0.72 r starts the handle just on the ring. For centre 10 and r = 6 the handle runs from
    // 14.32 to 19.12 on both axes.
    const qreal d = r * 0.72;
    p.drawLine(QPointF(c.x() + d, c.y() + d), QPointF(c.x() + d + r * 0.8, c.y() + d + r * 0.8));
}

void drawEnvelope(QPainter& p, QRectF r) {
    p.setPen(pen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 2, 2);
    // The flap starts one unit inside the upper corners and dips one unit below the centre: for
    // the rectangle (2, 5, 20, 14) it goes (3, 6), (12, 13), (21, 6).
    p.drawPolyline(QPolygonF({r.topLeft() + QPointF(1, 1), QPointF(r.center().x(), r.center().y() + 1),
                              r.topRight() + QPointF(-1, 1)}));
}

void drawDocument(QPainter& p) {
    p.setPen(pen(1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath doc;
    doc.moveTo(5, 3);
    doc.lineTo(14, 3);
    doc.lineTo(19, 8);
    doc.lineTo(19, 21);
    doc.lineTo(5, 21);
    doc.closeSubpath();
    p.drawPath(doc);
}

// Gives only the outer contour, shared by the outlined and the filled tag. The hole around (8, 9)
// is left to the caller, since one strokes it and the other cuts it out.
QPainterPath tagPath() {
    QPainterPath tag;
    tag.moveTo(3, 4);
    tag.lineTo(12, 4);
    tag.lineTo(21, 13);
    tag.lineTo(13, 21);
    tag.lineTo(3, 11);
    tag.closeSubpath();
    return tag;
}

// A carrier bag: a body a little wider at the bottom, and a thin handle. Wider than tall, with a
// handle lighter than the body, so it does not read as a padlock.
QPainterPath bagPath() {
    QPainterPath bag;
    bag.moveTo(4.5, 8);
    bag.lineTo(19.5, 8);
    bag.lineTo(21, 19);
    bag.quadTo(21.2, 21, 19, 21);
    bag.lineTo(5, 21);
    bag.quadTo(2.8, 21, 3, 19);
    bag.closeSubpath();
    return bag;
}

void drawBagHandle(QPainter& p) {
    // Thick enough to stay a line when the bag is drawn at the size of small text.
    p.setPen(pen(1.7));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half of the ellipse. Its centre is at y = 8, which makes both ends meet the top
    // edge of bagPath(); moving one means moving the other.
    p.drawArc(QRectF(8, 3.5, 8, 9), 0, 180 * 16);
}

// Built on the first call and not changed afterwards, which is why find() may hand out pointers
// into it. The order of the entries is also the order names() returns.
const std::vector<Entry>& registry() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> e;
        auto theme = [&e](const char* name, const char* themeName, Drawing fallback) {
            e.push_back({QString::fromLatin1(name), QString::fromLatin1(themeName), std::move(fallback)});
        };
        // Leaves the theme name empty, which is the mark render() and usesThemeIcon() test to skip
        // the theme lookup.
        auto drawn = [&e](const char* name, Drawing draw) {
            e.push_back({QString::fromLatin1(name), QString(), std::move(draw)});
        };

        // Theme icons, each with a drawing of its own for a system without the theme.
        theme("eye", "view-reveal-symbolic", [](QPainter& p) {
            // A drawing gets a new painter, whose brush is empty, so closed paths are only
            // outlined until a brush is set. Here the lids stay hollow and the pupil, drawn after
            // setBrush(), is filled.
            p.setPen(pen(1.8));
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            p.drawPath(eye);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
        });
        theme("eye.slash", "view-conceal-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            p.drawPath(eye);
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        });
        theme("plus", "list-add-symbolic", [](QPainter& p) { drawPlus(p, {12, 12}, 8, 2.2); });
        theme("minus", "list-remove-symbolic", [](QPainter& p) {
            p.setPen(pen(2.2));
            p.drawLine(QPointF(4, 12), QPointF(20, 12));
        });
        theme("xmark", "window-close-symbolic", [](QPainter& p) {
            p.setPen(pen(2.2));
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        });
        theme("magnifyingglass", "system-search-symbolic", [](QPainter& p) {
            drawMagnifier(p, {10, 10}, 6, 2.2);
        });
        theme("checkmark", "object-select-symbolic", [](QPainter& p) {
            p.setPen(pen(2.4));
            p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(9.5, 18.5), QPointF(20, 6)}));
        });
        drawn("checkmark.circle.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 10, 10);
            // The tick is cut out of the disc rather than drawn on it: in a second colour it would
            // vanish, as the tint gives all opaque pixels the same colour.
            knockOut(p, [&p] {
                p.setPen(pen(2.4));
                p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
            });
        });
        theme("trash", "user-trash-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawLine(QPointF(3, 6), QPointF(21, 6));
            p.drawLine(QPointF(9, 6), QPointF(10, 3));
            p.drawLine(QPointF(10, 3), QPointF(14, 3));
            p.drawLine(QPointF(14, 3), QPointF(15, 6));
            p.drawPolyline(QPolygonF({QPointF(5.5, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18.5, 6)}));
        });
        theme("pencil", "document-edit-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawPolygon(
                QPolygonF({QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
        });
        theme("doc.text", "x-office-document-symbolic", [](QPainter& p) {
            drawDocument(p);
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            p.drawLine(QPointF(8, 16), QPointF(16, 16));
        });
        theme("doc.on.doc", "edit-copy-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawRoundedRect(QRectF(8, 3, 12, 14), 2, 2);
            // Only the part of the rear sheet that sticks out at the left and bottom is drawn. The
            // front sheet is not filled and would not hide the rest.
            p.drawPolyline(
                QPolygonF({QPointF(5, 7), QPointF(4, 7), QPointF(4, 21), QPointF(15, 21), QPointF(15, 20)}));
        });
        drawn("tablecells", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
            p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
            p.drawLine(QPointF(3, 14.5), QPointF(21, 14.5));
            p.drawLine(QPointF(9, 4), QPointF(9, 20));
            p.drawLine(QPointF(15, 4), QPointF(15, 20));
        });
        theme("calendar", "x-office-calendar-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
            p.drawLine(QPointF(3, 10), QPointF(21, 10));
            p.drawLine(QPointF(8, 3), QPointF(8, 7));
            p.drawLine(QPointF(16, 3), QPointF(16, 7));
        });
        theme("envelope", "mail-unread-symbolic", [](QPainter& p) { drawEnvelope(p, QRectF(2, 5, 20, 14)); });
        theme("eyedropper", "color-select-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawLine(QPointF(4, 20), QPointF(14, 10));
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(17, 7), 3.5, 3.5);
        });
        theme("photo", "image-x-generic-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
            p.drawPolyline(QPolygonF(
                {QPointF(4, 18), QPointF(10, 11), QPointF(14, 15), QPointF(17, 12), QPointF(21, 16)}));
            p.drawEllipse(QPointF(16, 8.5), 1.5, 1.5);
        });
        theme("photo.badge.plus", "insert-image-symbolic", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawRoundedRect(QRectF(2, 6, 16, 14), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(9, 12), QPointF(13, 16), QPointF(17, 13)}));
            drawPlus(p, {19, 5}, 3.5, 2);
        });
        theme("arrow.clockwise", "view-refresh-symbolic", [](QPainter& p) {
            p.setPen(pen(2));
            // The arc runs anticlockwise from 100 degrees through 290, ending at 30, and so leaves
            // a gap of 70 degrees at the upper right. The arrow head below sits at the 100-degree
            // end and points clockwise into that gap.
            p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 290 * 16);
            p.drawPolyline(QPolygonF({QPointF(10.5, 1.5), QPointF(13.5, 4.2), QPointF(10.5, 7)}));
        });
        theme("shippingbox.fill", "package-x-generic-symbolic", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(21, 6.5), QPointF(21, 17.5), QPointF(12, 22),
                                     QPointF(3, 17.5), QPointF(3, 6.5)}));
            // The three visible edges of the box are cut as thin seams, all meeting at (12, 11);
            // without them the filled hexagon would show no faces.
            knockOut(p, [&p] {
                p.setPen(pen(1.4));
                p.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(12, 11), QPointF(21, 6.5)}));
                p.drawLine(QPointF(12, 11), QPointF(12, 22));
            });
        });
        theme("gearshape.fill", "emblem-system-symbolic", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            for (int i = 0; i < 8; ++i) {
                // Saving and restoring for each tooth keeps the turns from adding up. A tooth
                // spans 6 to 11 units from the centre and the disc below has radius 7.5, so they
                // overlap and no gap appears between them.
                p.save();
                p.translate(12, 12);
                p.rotate(i * 45.0);
                p.drawRect(QRectF(-2, -11, 4, 5));
                p.restore();
            }
            p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
            // No pen is set inside, so the hole uses the black brush and absent pen from above and
            // clears a full disc of radius 3.
            knockOut(p, [&p] { p.drawEllipse(QPointF(12, 12), 3, 3); });
        });
        theme("text.alignleft", "format-justify-left-symbolic", [](QPainter& p) {
            p.setPen(pen(2));
            p.drawLine(QPointF(3, 6), QPointF(21, 6));
            p.drawLine(QPointF(3, 10), QPointF(15, 10));
            p.drawLine(QPointF(3, 14), QPointF(21, 14));
            p.drawLine(QPointF(3, 18), QPointF(13, 18));
        });

        // Symbols the theme has no fitting icon for: always our own drawing.
        drawn("xmark.circle.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 10, 10);
            knockOut(p, [&p] {
                p.setPen(pen(2.2));
                p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
                p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
            });
        });
        drawn("plus.circle", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            drawPlus(p, {12, 12}, 5, 2);
        });
        drawn("plus.circle.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 10, 10);
            knockOut(p, [&p] { drawPlus(p, {12, 12}, 5, 2.2); });
        });
        drawn("tag", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawPath(tagPath());
            p.drawEllipse(QPointF(8, 9), 1.6, 1.6);
        });
        drawn("tag.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawPath(tagPath());
            knockOut(p, [&p] { p.drawEllipse(QPointF(8, 9), 1.8, 1.8); });
        });
        drawn("circle", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        });
        drawn("largecircle.fill.circle", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            // The pen is dropped so that the inner disc keeps its radius of 6. The ring's inner
            // edge is at 9.5 - 0.9 = 8.6, which leaves 2.6 units clear between the two.
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 6, 6);
        });
        drawn("envelope.badge.magnifyingglass", [](QPainter& p) {
            drawEnvelope(p, QRectF(2, 4, 16, 12));
            drawMagnifier(p, {16, 16}, 3.5, 1.8);
        });
        drawn("doc.text.magnifyingglass", [](QPainter& p) {
            drawDocument(p);
            drawMagnifier(p, {11, 13}, 3.5, 1.8);
        });
        drawn("bag.fill", [](QPainter& p) {
            drawBagHandle(p);
            // drawBagHandle() leaves its pen set. Without this line the body would get an outline
            // and grow by half the pen's width on each side.
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawPath(bagPath());
        });
        drawn("bag.badge.plus", [](QPainter& p) {
            drawBagHandle(p);
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawPath(bagPath());
            // Cut last, because a body painted afterwards would fill the plus again.
            knockOut(p, [&p] { drawPlus(p, {12, 14.5}, 3.5, 2); });
        });
        drawn("box.truck.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawRect(QRectF(1, 6, 13, 10));
            // The cab starts at x = 15 while the load ends at 14; the empty unit between them
            // keeps the two shapes apart in a single colour.
            p.drawPolygon(QPolygonF(
                {QPointF(15, 9), QPointF(19.5, 9), QPointF(23, 13), QPointF(23, 16), QPointF(15, 16)}));
            p.drawEllipse(QPointF(6, 18), 2.6, 2.6);
            p.drawEllipse(QPointF(18, 18), 2.6, 2.6);
        });
        drawn("cart.fill", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawPolyline(
                QPolygonF({QPointF(1.5, 3.5), QPointF(4.5, 3.5), QPointF(7, 15), QPointF(19, 15)}));
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawPolygon(QPolygonF({QPointF(5.5, 6), QPointF(21.5, 6), QPointF(19.5, 13), QPointF(7, 13)}));
            p.drawEllipse(QPointF(8.5, 19), 2, 2);
            p.drawEllipse(QPointF(17.5, 19), 2, 2);
        });
        drawn("slider.horizontal.3", [](QPainter& p) {
            p.setPen(pen(1.8));
            for (qreal y : {6.0, 12.0, 18.0})
                p.drawLine(QPointF(3, y), QPointF(21, y));
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(15, 6), 2.4, 2.4);
            p.drawEllipse(QPointF(8, 12), 2.4, 2.4);
            p.drawEllipse(QPointF(17, 18), 2.4, 2.4);
        });
        drawn("ticket.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
            knockOut(p, [&p] {
                // The circles are centred on the ticket's left and right edges, so only their
                // inner halves remove anything, as notches 2.5 units deep.
                p.drawEllipse(QPointF(2, 12), 2.5, 2.5);
                p.drawEllipse(QPointF(22, 12), 2.5, 2.5);
            });
        });
        drawn("tray.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            QPainterPath tray;
            tray.moveTo(2, 13);
            tray.lineTo(5, 4);
            tray.lineTo(19, 4);
            tray.lineTo(22, 13);
            tray.lineTo(22, 20);
            tray.lineTo(2, 20);
            tray.closeSubpath();
            p.drawPath(tray);
            knockOut(p, [&p] {
                p.drawPolygon(
                    QPolygonF({QPointF(4.5, 12.5), QPointF(6.5, 6), QPointF(17.5, 6), QPointF(19.5, 12.5),
                               QPointF(15, 12.5), QPointF(14, 15), QPointF(10, 15), QPointF(9, 12.5)}));
            });
        });
        drawn("chart.bar.fill", [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            // The three bars share the base line y = 21 (13 + 8, 8 + 13, 3 + 18), so a change of a
            // bar's top needs the opposite change of its height.
            p.drawRoundedRect(QRectF(3, 13, 4.5, 8), 1, 1);
            p.drawRoundedRect(QRectF(9.75, 8, 4.5, 13), 1, 1);
            p.drawRoundedRect(QRectF(16.5, 3, 4.5, 18), 1, 1);
        });
        drawn("chart.line.uptrend.xyaxis", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(3, 21), QPointF(21, 21)}));
            p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(11, 11), QPointF(14, 14), QPointF(20, 6)}));
        });
        drawn("eurosign.circle", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            // From 60 degrees anticlockwise through 240 to 300, which leaves the curve open for
            // 120 degrees on the right.
            p.drawArc(QRectF(8, 7, 9, 10), 60 * 16, 240 * 16);
            p.drawLine(QPointF(6.5, 10.5), QPointF(13, 10.5));
            p.drawLine(QPointF(6.5, 13.5), QPointF(13, 13.5));
        });
        drawn("target", [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.drawEllipse(QPointF(12, 12), 5.5, 5.5);
            p.setBrush(XQUIStyle::color(XQUIColor::black));
            p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
        });
        // The eight arrows are one drawing turned in steps of 45 degrees, clockwise from up.
        drawn("arrow.up", [](QPainter& p) { drawArrow(p, 0); });
        drawn("arrow.up.right", [](QPainter& p) { drawArrow(p, 45); });
        drawn("arrow.right", [](QPainter& p) { drawArrow(p, 90); });
        drawn("arrow.down.right", [](QPainter& p) { drawArrow(p, 135); });
        drawn("arrow.down", [](QPainter& p) { drawArrow(p, 180); });
        drawn("arrow.down.left", [](QPainter& p) { drawArrow(p, 225); });
        drawn("arrow.left", [](QPainter& p) { drawArrow(p, 270); });
        drawn("arrow.up.left", [](QPainter& p) { drawArrow(p, 315); });
        return e;
    }();
    return entries;
}

// An exact, case-sensitive search from the front, so the first of two equal names would win.
// Returns null for an unknown name; a found entry stays valid as long as the registry does.
const Entry* find(const QString& name) {
    for (const Entry& e : registry())
        if (e.name == name)
            return &e;
    return nullptr;
}

// Stands in for a name the registry doesn't know, so a mistyped name shows as a framed question
// mark instead of an empty space.
void drawPlaceholder(QPainter& p) {
    p.setPen(pen(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
    p.drawArc(QRectF(8.5, 6.5, 7, 7), -40 * 16, 220 * 16);
    p.drawLine(QPointF(12, 13.5), QPointF(12, 15));
    // The round cap turns the point into a dot as wide as the pen.
    p.drawPoint(QPointF(12, 18));
}

// Can be called repeatedly: the search paths are extended once per run, while the theme name is
// checked on each call.
void ensureTheme() {
    // Platform plugins without a desktop theme (offscreen, minimal) search only the resources;
    // the freedesktop icon folders are where the installed themes live.
    static const bool pathsAdded = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs =
            qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // An unset or empty variable falls back to the two usual data folders, so "/usr/share"
        // gives "/usr/share/icons" below.
        if (dataDirs.isEmpty())
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            // New folders go behind the existing ones, which therefore keep precedence, and a
            // folder already listed is not added twice.
            if (!paths.contains(icons))
                paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    Q_UNUSED(pathsAdded);
    const QString current = QIcon::themeName();
    // "hicolor" is the common fallback theme and can't be relied on for the symbolic icons named
    // above. A theme already chosen under another name is left as it is.
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// Holds just the name and the tint and renders on request, so a change of palette or theme shows
// the next time the symbol is rendered.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, QColor tint) : m_name(std::move(name)), m_tint(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The rectangle is in logical units but the image needs device pixels: 16 × 16 at a ratio
        // of 2 is rendered as 32 × 32, then marked with that ratio so it still covers 16 × 16 and
        // stays sharp. A painter without a device counts as ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage glyph = render(rect.size() * dpr, mode, state);
        QImage scaled = glyph;
        scaled.setDevicePixelRatio(dpr);
        painter->drawImage(rect, scaled);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return QPixmap::fromImage(render(size, mode, state));
    }

    // QIcon asks for a copy when a shared icon has to be detached; name and tint are the engine's
    // whole state.
    QIconEngine* clone() const override { return new SymbolEngine(m_name, m_tint); }
    QString key() const override { return QStringLiteral("XQSymbol"); }
    QString iconName() override { return m_name; }
    // Even an unknown name yields a picture, the placeholder, so the icon never counts as null.
    bool isNull() override { return false; }

private:
    // An invalid tint means the palette's window text colour, read at each rendering. Only the
    // disabled mode looks different: its opacity is multiplied by 0.4, so a tint at 0.5 ends at
    // 0.2.
    QColor tintFor(QIcon::Mode mode) const {
        QColor c =
            m_tint.isValid() ? m_tint : QApplication::palette().color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QImage render(const QSize& size, QIcon::Mode mode, QIcon::State state) const {
        // At least one pixel each way, since a QImage without area is null and can't be painted
        // on. The alpha channel is what knockOut() and the final tint work with.
        QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and any left over would be tinted as part of the
        // symbol.
        image.fill(XQUIStyle::color(XQUIColor::clear));
        const Entry* entry = find(m_name);
        bool done = false;
        if (entry && !entry->themeName.isEmpty()) {
            ensureTheme();
            if (QIcon::hasThemeIcon(entry->themeName)) {
                // Asked for in normal mode whatever the caller's mode, so that the disabled look
                // is applied once, by the tint, and not by the theme icon as well.
                const QPixmap pm = QIcon::fromTheme(entry->themeName).pixmap(size, QIcon::Normal, state);
                if (!pm.isNull()) {
                    QPainter p(&image);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    // The theme may deliver another size than requested. The pixmap is fitted with
                    // its proportions kept and centred: 16 × 16 in a space of 32 × 24 becomes 24 ×
                    // 24 at x = 4.
                    const QSize fitted = pm.size().scaled(size, Qt::KeepAspectRatio);
                    p.drawPixmap(QRect(QPoint((size.width() - fitted.width()) / 2,
                                              (size.height() - fitted.height()) / 2),
                                       fitted),
                                 pm);
                    done = true;
                }
            }
        }
        if (!done) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal side = std::min(size.width(), size.height());
            // The shift comes before the scaling and is therefore in pixels. For 48 × 24 the side
            // is 24, the drawing moves 12 pixels to the right and the scale is 1.
            p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
            p.scale(side / 24.0, side / 24.0);
            if (entry)
                entry->draw(p);
            else
                drawPlaceholder(p);
        }
        // The painters above have ended with their blocks, as an image takes only one active
        // painter at a time.
        QPainter tint(&image);
        // SourceIn replaces the colour and multiplies the tint's opacity by that already in the
        // image. Empty pixels stay empty, and an edge pixel covered by half stays half as strong
        // as the tint.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), tintFor(mode));
        return image;
    }

    QString m_name;
    QColor m_tint;
};

} // namespace

// The invalid colour makes tintFor() use the palette. QIcon takes ownership of the engine.
QIcon XQSymbol::icon(const QString& name) {
    return QIcon(new SymbolEngine(name, QColor()));
}

QIcon XQSymbol::icon(const QString& name, const QColor& tint) {
    return QIcon(new SymbolEngine(name, tint));
}

// False means that icon() would show the placeholder for this name.
bool XQSymbol::isRegistered(const QString& name) {
    return find(name) != nullptr;
}

QStringList XQSymbol::names() {
    QStringList out;
    for (const Entry& e : registry())
        out << e.name;
    return out;
}

// Empty both for an unknown name and for a symbol that is drawn without the theme; isRegistered()
// tells the two apart.
QString XQSymbol::themeIconName(const QString& name) {
    const Entry* e = find(name);
    return e ? e->themeName : QString();
}

// Does the theme set-up at a moment the caller chooses, for theme icons needed before a symbol has
// been rendered.
void XQSymbol::useIconTheme() {
    ensureTheme();
}

bool XQSymbol::usesThemeIcon(const QString& name) {
    const Entry* e = find(name);
    if (!e || e->themeName.isEmpty())
        return false;
    // Must come before the query, whose answer depends on the search paths and the theme name. The
    // answer holds for the theme in use now and can change with it.
    ensureTheme();
    return QIcon::hasThemeIcon(e->themeName);
}
