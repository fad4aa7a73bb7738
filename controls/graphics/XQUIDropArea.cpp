/*
 * Paints a caption with an optional count badge above a bordered box, and calls back when a left
 * click starts and ends inside that box. Setters and pointer events store the new state and
 * request a repaint. Two animated values between 0 and 1 stand between the targeted and hovered
 * flags and the colours, so painting blends from their current values while the flags switch at
 * once. The header's height, taken from the fonts, places the box for painting, hit testing and
 * the size hints alike, so the clickable area matches the drawn one.
 */
#include "XQUIDropArea.h"

#include "XQSymbol.h"
#include "XQUIStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Both boxRect() and sizeHint() add this gap; they must agree or the box would not fit the hinted
// height.
constexpr qreal kHeaderSpacing = 6;
constexpr qreal kRadius = 10;

QFont sized(const QWidget* w, qreal points, QFont::Weight weight) {
    return XQUIStyle::systemFont(points, weight, w);
}

// The colour a share t of the way from a to b; a and b themselves at the ends.
QColor mixed(const QColor& a, const QColor& b, qreal t) {
    // The two early returns also clamp: a share below 0 or above 1 gives the nearer end colour.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    // Alpha is blended like the other channels: from 0.03 to 0.06 at t = 0.5 gives 0.045.
    const auto at = [t](float from, float to) { return from + (to - from) * float(t); };
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()), at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

} // namespace

XQUIDropArea::XQUIDropArea(const QString& title, std::optional<qint64> count, std::optional<QString> subtitle,
                           const QString& icon, bool isTargeted, std::function<void()> onSelect,
                           QWidget* parent)
    : QWidget(parent), m_title(title), m_count(count), m_subtitle(std::move(subtitle)), m_icon(icon),
      m_targeted(isTargeted), m_onSelect(std::move(onSelect)) {
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Built targeted, the value starts at its end, so the first paint shows the full accent look
    // without a motion.
    m_targeting = new XQUIAnimatedValue(
        m_targeted ? 1.0 : 0.0, [this] { update(); }, this);
    m_hovering = new XQUIAnimatedValue(
        0.0, [this] { update(); }, this);
}

void XQUIDropArea::setCount(std::optional<qint64> count) {
    m_count = count;
    update();
}

void XQUIDropArea::setSubtitle(std::optional<QString> subtitle) {
    m_subtitle = std::move(subtitle);
    update();
}

void XQUIDropArea::setTargeted(bool targeted) {
    m_targeted = targeted;
    m_targeting->animateTo(targeted ? 1.0 : 0.0, XQUIStyle::easeInOut(0.2));
    // The dashes depend on the flag and not on the animated value, so the change of state asks for
    // its own repaint.
    update();
}

// An empty subtitle still counts as one: it replaces the default hint and leaves the line blank.
QString XQUIDropArea::hintText() const {
    return m_subtitle ? *m_subtitle : tr("Drop items here");
}

// A count of zero is still a count and gives "0"; only a missing count gives no text.
QString XQUIDropArea::badgeText() const {
    return m_count ? QString::number(*m_count) : QString();
}

QFont XQUIDropArea::titleFont() const {
    return sized(this, 9, QFont::Black);
}
QFont XQUIDropArea::badgeFont() const {
    QFont f = sized(this, 8, QFont::Bold);
    f.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt choose another fixed-width font where the named family is not found.
    f.setStyleHint(QFont::Monospace);
    return f;
}
QFont XQUIDropArea::hintFont() const {
    return sized(this, 9, QFont::Bold);
}

// The taller of title and badge decides. The badge needs one point above and below its text: with
// a title 11 high and badge text 10 high, the header is 12.
qreal XQUIDropArea::headerHeight() const {
    const qreal title = QFontMetricsF(titleFont()).height();
    const qreal badge = m_count ? QFontMetricsF(badgeFont()).height() + 2 : 0;
    return std::max(title, badge);
}

QRectF XQUIDropArea::boxRect() const {
    return QRectF(0, headerHeight() + kHeaderSpacing, width(), kBoxHeight);
}

QSize XQUIDropArea::sizeHint() const {
    // Rounded up so that a fractional font height does not cut the box's lower edge: 11.5 + 6 + 70
    // = 87.5 becomes 88.
    return QSize(260, int(std::ceil(headerHeight() + kHeaderSpacing + kBoxHeight)));
}

QSize XQUIDropArea::minimumSizeHint() const {
    return QSize(80, sizeHint().height());
}

// Blends in two steps: hovering picks the neutral tint first, then targeting carries that tint
// towards the accent. At targeting 1 the first step has no effect left.
QColor XQUIDropArea::boxBackground() const {
    // Targeted, the hovering does not show.
    const QColor untargeted = mixed(XQUIStyle::color(XQUIColor::primary, 0.03, this),
                                    XQUIStyle::color(XQUIColor::primary, 0.06, this), m_hovering->value());
    return mixed(untargeted, XQUIStyle::color(XQUIColor::accent, 0.12, this), m_targeting->value());
}

QColor XQUIDropArea::borderColor() const {
    return mixed(XQUIStyle::color(XQUIColor::primary, 0.1, this), XQUIStyle::color(XQUIColor::accent, this),
                 m_targeting->value());
}

QColor XQUIDropArea::iconColor() const {
    return mixed(XQUIStyle::color(XQUIColor::secondary, this), XQUIStyle::color(XQUIColor::accent, this),
                 m_targeting->value());
}

void XQUIDropArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Header: the title and, with a count, the badge.
    const qreal header = headerHeight();
    p.setFont(titleFont());
    p.setPen(XQUIStyle::color(XQUIColor::secondary, this));
    const QFontMetricsF tm(titleFont());
    const qreal titleWidth = tm.horizontalAdvance(m_title);
    // The extra point of width keeps a rounded text width from clipping the last letter.
    p.drawText(QRectF(0, 0, titleWidth + 1, header), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (m_count) {
        const QFontMetricsF bm(badgeFont());
        const QString text = badgeText();
        // The badge starts 4 after the title and has 4 of padding on each side of its text; its
        // height matches the one headerHeight() reserves, so it fits the header.
        const QRectF badge(titleWidth + 4, (header - bm.height() - 2) / 2, bm.horizontalAdvance(text) + 8,
                           bm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::accent, 0.1, this));
        p.drawRoundedRect(badge, 3, 3);
        p.setFont(badgeFont());
        p.setPen(XQUIStyle::color(XQUIColor::primary, this));
        p.drawText(badge, Qt::AlignCenter, text);
    }

    // Box: background, border inside its edge, then the symbol over the hint.
    const QRectF box = boxRect();
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(boxBackground());
    p.drawPath(shape);
    // A stroke is centred on its path, so the path moves in by half the pen, 0.75, to keep the
    // border inside the box. The radius shrinks by the same amount, to 9.25, so both curves share
    // a centre.
    const qreal inset = kBorderWidth / 2;
    // Flat caps keep each dash at its set length; square or round ones would reach into the gaps.
    QPen border(borderColor(), kBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    if (isBorderDashed())
        border.setDashPattern({kDash / kBorderWidth, kDash / kBorderWidth}); // Qt counts in pen widths
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kRadius - inset, kRadius - inset);

    const QFontMetricsF hm(hintFont());
    const int iconSide =
        int(std::round(QFontMetricsF(XQUIStyle::font(XQUITextStyle::title2, this)).height()));
    // Symbol, gap and hint are centred as one block: with a symbol of 22 and a hint 11 high, the
    // block is 39 and starts 15.5 below the top of the box.
    const qreal content = iconSide + 6 + hm.height();
    const qreal top = box.top() + (box.height() - content) / 2;
    const QRect iconRect(int(std::round(box.center().x() - iconSide / 2.0)), int(std::round(top)), iconSide,
                         iconSide);
    XQSymbol::icon(m_icon, iconColor()).paint(&p, iconRect);
    p.setFont(hintFont());
    p.setPen(m_subtitle ? XQUIStyle::color(XQUIColor::primary, this)
                        : XQUIStyle::color(XQUIColor::secondary, 0.5, this));
    // Leaves 8 on each side, and never goes negative when the widget is very narrow.
    const int textWidth = std::max(0, int(box.width()) - 16);
    QString oneLine = hintText();
    // A line break would not fit the single hint line, so it becomes a space before the text is
    // measured and shortened.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = XQUIStyle::elided(oneLine, hintFont(), textWidth);
    p.drawText(QRectF(box.left() + 8, top + iconSide + 6, textWidth, hm.height()),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void XQUIDropArea::mousePressEvent(QMouseEvent* event) {
    // Only remembers where the press began; the click is decided on release. Other presses go to
    // the base class, which lets them pass on to the parent.
    m_pressedInBox = event->button() == Qt::LeftButton && boxRect().contains(event->position());
    if (!m_pressedInBox)
        QWidget::mousePressEvent(event);
}

// The second press of a double click is a click of its own.
void XQUIDropArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press; without it the next release would find no
    // press recorded and call nothing.
    mousePressEvent(event);
}

// Dragging out of the box before letting go cancels the click.
void XQUIDropArea::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressedInBox && event->button() == Qt::LeftButton && boxRect().contains(event->position());
    // Cleared before the callback runs, so the callback finds the press already finished.
    m_pressedInBox = false;
    if (click && m_onSelect)
        m_onSelect();
}

void XQUIDropArea::mouseMoveEvent(QMouseEvent* event) {
    // Tested against the box alone: the pointer over the header does not count as hovering.
    setHovered(boxRect().contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

void XQUIDropArea::leaveEvent(QEvent* event) {
    // No more moves arrive once the pointer is outside, so leaving has to end the hovering itself.
    setHovered(false);
    QWidget::leaveEvent(event);
}

void XQUIDropArea::changeEvent(QEvent* event) {
    // The header's height comes from font metrics, so the layout must ask for the size hint again.
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void XQUIDropArea::setHovered(bool hovered) {
    // Moves arrive at every pointer step; without this check each would start the ease anew.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_hovering->animateTo(hovered ? 1.0 : 0.0, XQUIStyle::easeInOut(0.15));
    update();
}
