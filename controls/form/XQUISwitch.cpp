/*
 * Draws a sliding on/off switch and a round selection mark, both as buttons that paint themselves.
 * The switch keeps no on/off state of its own: a click reaches nextCheckState(), which writes the
 * inverted value to the binding, and refresh() then sends the knob to whatever the binding reads.
 * Each step of the knob's motion asks for a repaint, which takes the track colour from the knob's
 * position. The selection mark does hold its state, and a click on it only runs the caller's
 * action, so the mark changes when setSelected() is called.
 */
#include "XQUISwitch.h"

#include "XQSymbol.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kTitleGap = 8;
// The focus ring goes round the track with a gap of the window's own background, so that it
// shows against the accent track of an on switch as well as the grey one of an off switch.
constexpr qreal kRingGap = 1;
constexpr qreal kRingWidth = 2;
constexpr int kRingRoom = XQUISwitchBase::focusRingRoom;

} // namespace

// The knob is put at its end without a motion, so a new switch does not slide into place.
// controlSize() is pure virtual, so this constructor must not ask for trackSize(), trackRect() or
// sizeHint().
XQUISwitchBase::XQUISwitchBase(const QString& title, XQBinding<bool> isOn, XQUISwitchSize size,
                               QWidget* parent)
    : QAbstractButton(parent), m_isOn(std::move(isOn)), m_size(size), m_knob(
                                                                          0.0, [this] { update(); }, this) {
    m_title = title;
    setFont(
        XQUIStyle::font(size == XQUISwitchSize::normal ? XQUITextStyle::body : XQUITextStyle::caption, this));
    setCheckable(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    m_knob.jumpTo(m_isOn.get() ? 1.0 : 0.0);
}

QSize XQUISwitchBase::trackSize() const {
    QSize design;
    switch (controlSize()) {
    case XQUIControlSize::regular:
        design = {38, 22};
        break;
    case XQUIControlSize::small:
        design = {32, 18};
        break;
    case XQUIControlSize::mini:
        design = {26, 15};
        break;
    }
    // It grows with its title's text: never lower than a line of it and a quarter, in its shape.
    const int least = qRound(QFontMetrics(font()).height() * 1.25);
    // A text line of 20 pixels gives a least height of 25, so a 38 by 22 track becomes 43 by 25; a
    // line of 16 gives 20 and the track stays as designed. The empty check also keeps the division
    // below away from a zero height.
    if (design.isEmpty() || least <= design.height())
        return design;
    return {qRound(design.width() * qreal(least) / design.height()), least};
}

QSize XQUISwitchBase::sizeHint() const {
    const QFontMetrics fm(font());
    const QSize track = trackSize();
    // The part before the track must match the x in trackRect(). A title 50 pixels wide with a 38
    // by 22 track needs 1 + 50 + 8 + 38 + 3 = 100 pixels.
    const int titleWidth = m_title.isEmpty() ? kRingRoom : 1 + fm.horizontalAdvance(m_title) + kTitleGap;
    return {titleWidth + track.width() + kRingRoom, std::max(fm.height(), track.height() + 2 * kRingRoom)};
}

QRectF XQUISwitchBase::trackRect() const {
    const QSize ts = trackSize();
    const int x =
        m_title.isEmpty() ? kRingRoom : 1 + QFontMetrics(font()).horizontalAdvance(m_title) + kTitleGap;
    // On whole pixels, so that the ring's gap is one clear pixel of the background.
    return {qreal(x), qreal((height() - ts.height()) / 2), qreal(ts.width()), qreal(ts.height())};
}

void XQUISwitchBase::refresh() {
    m_knob.animateTo(m_isOn.get() ? 1.0 : 0.0, XQUIStyle::spring(0.25, 0.8));
}

// QAbstractButton calls this before it emits clicked(), so handlers of that signal already find
// the new value in the binding.
void XQUISwitchBase::nextCheckState() {
    m_isOn.set(!m_isOn.get());
    refresh();
}

void XQUISwitchBase::paintEvent(QPaintEvent*) {
    const bool on = m_isOn.get();
    // A binding changed without a refresh() shows its new state at once. During a motion started
    // by refresh() the target already agrees, so the motion goes on.
    if (m_knob.target() != (on ? 1.0 : 0.0))
        m_knob.jumpTo(on ? 1.0 : 0.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    if (!m_title.isEmpty()) {
        p.setPen(XQUIStyle::color(isEnabled() ? XQUIColor::primary : XQUIColor::secondary, this));
        p.drawText(QRect(1, 0, fm.horizontalAdvance(m_title), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_title);
    }
    const QRectF track = trackRect();
    const qreal t = m_knob.value();
    const QColor offColor = XQUIStyle::color(XQUIColor::secondary, 0.35, this);
    const QColor onColor = XQUIStyle::color(XQUIColor::accent, this);
    // The spring can overshoot its end, but colour components must stay within 0 and 1. The knob's
    // position below uses the unclamped value and so shows the overshoot.
    const qreal k = std::clamp(t, 0.0, 1.0);
    const QColor trackColor =
        QColor::fromRgbF(offColor.redF() + (onColor.redF() - offColor.redF()) * k,
                         offColor.greenF() + (onColor.greenF() - offColor.greenF()) * k,
                         offColor.blueF() + (onColor.blueF() - offColor.blueF()) * k,
                         offColor.alphaF() + (onColor.alphaF() - offColor.alphaF()) * k);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    // On a 38 by 22 track the knob is 18 wide and its left edge travels from 2 to 20 - 2 = 18,
    // which leaves 2 pixels free at either end.
    const qreal knobX = track.left() + 2 + (track.width() - 4 - d) * t;
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
    p.drawEllipse(QRectF(knobX, track.top() + 2.5, d, d));
    p.setBrush(XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::white), -0.04));
    p.drawEllipse(QRectF(knobX, track.top() + 2, d, d));
    if (hasFocus()) {
        // The middle of the stroke lies 2 pixels outside the track, so the ring covers pixels 1 to
        // 3 and just fills focusRingRoom.
        const qreal out = kRingGap + kRingWidth / 2;
        const QRectF ring = track.adjusted(-out, -out, out, out);
        p.setPen(QPen(XQUIStyle::color(XQUIColor::accent, this), kRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

XQUIRadioButton::XQUIRadioButton(bool selected, XQUIRadioButtonSize size, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_size(size) {
    setFont(XQUIStyle::font(
        size == XQUIRadioButtonSize::normal ? XQUITextStyle::body : XQUITextStyle::caption, this));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so a mark without an action gets no connection.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void XQUIRadioButton::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QString XQUIRadioButton::symbolName() const {
    return m_selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
}

QColor XQUIRadioButton::symbolColor() const {
    return XQUIStyle::color(m_selected ? XQUIColor::accent : XQUIColor::gray, this);
}

QSize XQUIRadioButton::sizeHint() const {
    const int side = QFontMetrics(font()).height();
    return {side + 2, side + 2};
}

void XQUIRadioButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int side = QFontMetrics(font()).height();
    const QRect r((width() - side) / 2, (height() - side) / 2, side, side);
    // The names drawn here must stay the same as those symbolName() reports.
    const QIcon icon = m_selected ? XQSymbol::icon("largecircle.fill.circle", symbolColor())
                                  : XQSymbol::icon("circle", symbolColor());
    icon.paint(&p, r);
}
