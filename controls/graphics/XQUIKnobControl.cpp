/*
 * Lets the user turn a round dial to change a bound value, and shows that value as an arc, a
 * rotated cap and a floating readout. The dial does the hit testing and reports hovering, drags
 * and double clicks to the control, which writes the binding and then refreshes. A refresh aims
 * two animated values, one for the turn and one for the readout's presence; their callbacks
 * repaint the dial and place the readout. Drawing therefore follows the moving fraction, which can
 * lag behind the bound value. The readout is a child of the window, so the control has to delete
 * it itself.
 */
#include "XQUIKnobControl.h"

#include "XQUILabelColumn.h"
#include "XQUIStyle.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

// The round knob: draws the arcs and the cap and turns pointer events into the control's drag,
// hover and reset.
class XQUIKnobDial : public QWidget {
public:
    explicit XQUIKnobDial(XQUIKnobControl* control) : QWidget(control), m_control(control) {
        const int side = int(std::ceil(control->frameSide()));
        setFixedSize(side, side);
        // Hovering needs move events while no button is held.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !isOnKnob(event->position()))
            return QWidget::mousePressEvent(event);
        // A press alone changes nothing; it only records the point from which the travel is
        // measured.
        m_pressed = true;
        m_pressAt = event->position();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed) {
            m_control->setHovered(isOnKnob(event->position()));
            return;
        }
        // Measured from the press and not from the previous move, to match the start value the
        // control keeps. A pointer dragged 50 points past the end of the range must come back
        // those 50 before the value moves again.
        const QPointF travel = event->position() - m_pressAt;
        // A drag starts after one point of travel in any direction; only the vertical part counts.
        if (!m_control->isDragging() && std::hypot(travel.x(), travel.y()) < 1)
            return;
        m_control->beginOrContinueDrag(travel.y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        m_pressed = false;
        if (m_control->isDragging())
            m_control->endDrag();
        // Hovering is not followed while pressed, so it is tested again here: the pointer may have
        // been let go far from the knob.
        m_control->setHovered(isOnKnob(event->position()));
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && isOnKnob(event->position())) {
            // The second press may also begin a drag. Its start value is read at the first drag
            // step, after the reset, so the drag goes on from the restored default.
            m_pressed = true;
            m_pressAt = event->position();
            m_control->reset();
            return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }
    // The pointer may enter through a corner of the square frame, which is not yet hovering.
    void enterEvent(QEnterEvent* event) override { m_control->setHovered(isOnKnob(event->position())); }
    void leaveEvent(QEvent*) override { m_control->setHovered(false); }

private:
    // Hit testing is round: the corners of the frame do not belong to the knob.
    bool isOnKnob(QPointF at) const {
        const QPointF c = QRectF(rect()).center();
        const qreal r = width() / 2.0;
        const QPointF v = at - c;
        // Compares squares and so needs no root: with a side of 40, the corner lies at 20² + 20² =
        // 800, outside 20² = 400.
        return QPointF::dotProduct(v, v) <= r * r;
    }

    XQUIKnobControl* m_control;
    bool m_pressed = false;
    QPointF m_pressAt;
};

// The small value readout that floats above the knob.
class XQUIKnobReadout : public QWidget {
public:
    // A child of the window and not of the control, because a child widget is clipped to its
    // parent and the readout floats above the knob.
    XQUIKnobReadout(XQUIKnobControl* control, QWidget* window) : QWidget(window), m_control(control) {
        // If the readout took pointer events while covering part of the dial, the dial would get a
        // leave event and hide it, again and again.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = XQUIStyle::monospacedFont(control->isNormal() ? 12 : 11, this);
        f.setBold(true);
        setFont(f);
    }
    QString text() const { return m_text; }
    void setText(const QString& text) {
        m_text = text;
        const QFontMetrics fm(font());
        const int padH = m_control->isNormal() ? 6 : 4;
        const int padV = m_control->isNormal() ? 3 : 2;
        // Room for the shadow below.
        resize(fm.horizontalAdvance(text) + 2 * padH + 4, fm.height() + 2 * padV + 4);
        // A new text of the same size causes no resize, so the repaint has to be requested.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // It fades in and out and grows from 0.9 of its size about its centre.
        p.setOpacity(m_control->readoutOpacity());
        const QPointF centre = QRectF(rect()).center();
        const qreal scale = m_control->readoutScale();
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        // Uses the 4 extra points setText() adds each way: 2 on the left and right, 1 above and 3
        // below, where the shadow falls.
        const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.15f));
        p.drawRoundedRect(box.translated(0, 1.5), 4, 4);
        p.setBrush(XQUIStyle::color(XQUIColor::controlBackground, this));
        p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.2, this), 0.5));
        p.drawRoundedRect(box, 4, 4);
        p.setPen(XQUIStyle::color(XQUIColor::primary, this));
        p.drawText(box, Qt::AlignCenter, m_text);
    }

private:
    XQUIKnobControl* m_control;
    QString m_text;
};

XQUIKnobControl::XQUIKnobControl(std::optional<QString> label, XQBinding<double> value,
                                 XQUIGeometry::Range range, std::optional<double> defaultValue,
                                 XQUIKnobControlSize size, std::optional<qreal> customDiameter,
                                 qreal labelWidth, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)),
      m_range(XQUIGeometry::Range::ordered(range.lower, range.upper)), m_defaultValue(defaultValue),
      m_size(size), m_customDiameter(customDiameter), m_labelWidth(labelWidth) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_labelColumn = XQUILabelColumn::make(m_label, labelWidth,
                                          isNormal() ? XQUITextStyle::body : XQUITextStyle::caption, this);
    if (m_labelColumn)
        row->addWidget(m_labelColumn);
    // Without a usable diameter no dial is made, so m_knob can stay null and the other methods
    // check it.
    if (diameter() > 0) {
        m_knob = new XQUIKnobDial(this);
        m_knob->setAccessibleName(m_label.value_or(QStringLiteral("Knob")));
        row->addWidget(m_knob, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Starts at the current fraction, so the knob first appears in place and does not turn there
    // from zero.
    m_turn = new XQUIAnimatedValue(
        fraction(),
        [this] {
            if (m_knob)
                m_knob->update();
        },
        this);
    m_presence = new XQUIAnimatedValue(
        0.0, [this] { placeReadout(); }, this);
    // A readout that has faded out goes.
    connect(m_presence->animation(), &QAbstractAnimation::finished, this, [this] { placeReadout(); });
}

XQUIKnobControl::~XQUIKnobControl() {
    // The motions end before the parts they draw go.
    delete m_presence;
    // The accessors test these pointers, so a call that comes during the rest of the destruction
    // falls back to a plain value.
    m_presence = nullptr;
    delete m_turn;
    m_turn = nullptr;
    // The window owns the readout, and the readout points back to this control, so it must not
    // outlive it.
    delete m_readout.data();
}

// A custom diameter overrides the size variant; one that is zero, negative, infinite or not a
// number gives 0, which means no dial.
qreal XQUIKnobControl::diameter() const {
    if (m_customDiameter)
        return std::isfinite(*m_customDiameter) && *m_customDiameter > 0 ? *m_customDiameter : 0;
    return isNormal() ? 40 : 26;
}

// Leaves a ring for the arcs: 40 gives a cap of 32 and the small 26 gives 21. A tiny custom
// diameter stops at 0.
qreal XQUIKnobControl::capDiameter() const {
    return std::max<qreal>(0, diameter() - (isNormal() ? 8 : 5));
}

// The distance between the centres of knob and readout: at diameter 40 it is 50, which puts the
// readout's centre 30 above the knob's top edge.
qreal XQUIKnobControl::readoutLift() const {
    return diameter() + (isNormal() ? 10 : 8);
}

// A readout that is kept but hidden counts as none.
QWidget* XQUIKnobControl::readout() const {
    return m_readout && m_readout->isVisible() ? m_readout.data() : nullptr;
}

double XQUIKnobControl::drawnFraction() const {
    return m_turn ? m_turn->value() : fraction();
}

QVariantAnimation* XQUIKnobControl::turnTransition() const {
    return m_turn ? m_turn->animation() : nullptr;
}

qreal XQUIKnobControl::readoutPresence() const {
    return m_presence ? m_presence->value() : 0.0;
}

qreal XQUIKnobControl::readoutOpacity() const {
    // A spring can pass its end, and an opacity cannot, so the overshoot is cut off here.
    return std::clamp<qreal>(readoutPresence(), 0.0, 1.0);
}

qreal XQUIKnobControl::readoutScale() const {
    // Not clamped, so the overshoot shows as a slight swelling: a presence of 1.05 gives a scale
    // of 1.005.
    return 0.9 + 0.1 * readoutPresence();
}

QVariantAnimation* XQUIKnobControl::readoutTransition() const {
    return m_presence ? m_presence->animation() : nullptr;
}

void XQUIKnobControl::refresh() {
    // A value changed from outside turns the knob as a drag step does.
    turn(Turn::easeOut);
    // Needed even when the turn has nothing to do, since hovering and dragging change the dial's
    // colours without changing its angle.
    if (m_knob)
        m_knob->update();
    updateReadout();
}

void XQUIKnobControl::turn(Turn how) {
    if (!m_turn)
        return;
    const double target = fraction();
    // Already turning there (or there): the motion under way goes on.
    if (target == m_turn->target())
        return;
    m_turn->animateTo(target,
                      how == Turn::resetSpring ? XQUIStyle::spring(0.25, 0.65) : XQUIStyle::easeOut(0.1));
}

void XQUIKnobControl::setHovered(bool hovered) {
    // The dial reports hovering at every move; only a change needs a refresh.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    refresh();
}

void XQUIKnobControl::beginOrContinueDrag(qreal travelDown) {
    if (!m_dragging) {
        m_dragging = true;
        // Read once per drag. The travel is a total since the press, so adding it to the current
        // value would count the same distance at every step.
        m_startValue = m_value.get();
    }
    const double candidate = XQUIGeometry::knobDragValue(m_startValue, travelDown, m_range);
    const double current = m_value.get();
    // Pulling on past a bound gives the same clamped value each time, and the binding is not
    // written again.
    if (candidate != current)
        m_value.set(candidate);
    // The bound value is written at once; the cap follows each step on the short ease-out.
    refresh();
}

void XQUIKnobControl::endDrag() {
    m_dragging = false;
    // Takes the dragging look off the dial and lets the readout fade unless the pointer still
    // hovers.
    refresh();
}

void XQUIKnobControl::reset() {
    if (!m_defaultValue)
        return;
    // The default is restored as it is, also when it lies outside the range.
    m_value.set(*m_defaultValue);
    // Must come before refresh(), which turns with the short ease-out: it then finds the target
    // already set and leaves the spring running.
    turn(Turn::resetSpring);
    refresh();
}

void XQUIKnobControl::updateReadout() {
    if (m_presence) {
        const qreal target = m_knob && (m_hovered || m_dragging) ? 1.0 : 0.0;
        // Shown or hidden on the readout's spring; a motion already heading there goes on.
        if (target != m_presence->target())
            m_presence->animateTo(target, XQUIStyle::spring(0.15, 0.75));
    }
    // Also called when no motion starts, because the text has to follow the value during a drag.
    placeReadout();
}

void XQUIKnobControl::placeReadout() {
    const bool moving = m_presence && m_presence->animation()->state() != QAbstractAnimation::Stopped;
    // While fading out the target is already 0, so the running motion keeps the readout visible
    // until it ends; the call made at its finish then hides it.
    const bool show = m_knob && m_presence && (m_presence->target() > 0 || moving);
    if (!show) {
        if (m_readout)
            m_readout->hide();
        return;
    }
    QWidget* host = window();
    // If the control has moved to another window, the old readout is replaced by one in the new
    // window.
    if (!m_readout || m_readout->parentWidget() != host) {
        delete m_readout.data();
        m_readout = new XQUIKnobReadout(this, host);
    }
    m_readout->setText(readoutText());
    const QPointF centre = QPointF(m_knob->mapTo(host, QPoint(0, 0))) + QRectF(m_knob->rect()).center();
    const QPointF readoutCentre = centre - QPointF(0, readoutLift());
    // The box is drawn from 1 to height - 3, so its middle is at (height - 2) / 2. Using that and
    // not half the height centres the box itself, without the room for the shadow.
    m_readout->move(QPointF(readoutCentre.x() - m_readout->width() / 2.0,
                            readoutCentre.y() - (m_readout->height() - 2) / 2.0)
                        .toPoint());
    // Siblings in the window could otherwise cover it.
    m_readout->raise();
    m_readout->show();
}

// Paints from back to front: track, active arc, the cap's shadow, cap, outline and pointer. The
// arcs come before the painter is moved and rotated, since they use the widget's own coordinates.
void XQUIKnobDial::paintEvent(QPaintEvent*) {
    XQUIKnobControl* c = m_control;
    const qreal d = c->diameter();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const QRectF arcRect(centre.x() - d / 2, centre.y() - d / 2, d, d);
    QPen track(XQUIStyle::color(XQUIColor::secondary, 0.15, this), c->lineWidth(), Qt::SolidLine,
               Qt::RoundCap, Qt::MiterJoin);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    QPainterPath trackPath;
    // Moves to the arc's start first, or arcTo() would join it with a line from the origin. From
    // -130 the sweep of -280 ends at -410, the same as -50, leaving a gap of 80 degrees centred at
    // the bottom.
    trackPath.arcMoveTo(arcRect, XQUIGeometry::kKnobArcStart);
    trackPath.arcTo(arcRect, XQUIGeometry::kKnobArcStart, XQUIGeometry::kKnobArcSpan);
    p.drawPath(trackPath);
    // A value changed without a refresh turns the knob too.
    if (c->m_turn && c->m_turn->target() != c->fraction())
        c->turn(XQUIKnobControl::Turn::easeOut);
    const double f = c->drawnFraction();
    // A spring may carry the cap a little past an end; the arc stays on its track.
    const double arc = std::clamp(f, 0.0, 1.0);
    QPen active = track;
    active.setColor(XQUIStyle::color(XQUIColor::accent, this));
    p.setPen(active);
    QPainterPath activePath;
    activePath.arcMoveTo(arcRect, XQUIGeometry::kKnobArcStart);
    activePath.arcTo(arcRect, XQUIGeometry::kKnobArcStart, XQUIGeometry::knobActiveSweep(arc));
    // With round caps, an arc of no length could still leave a dot at the start of the track.
    if (arc > 0)
        p.drawPath(activePath);

    const qreal cap = c->capDiameter();
    p.translate(centre);
    // Uses the unclamped fraction, so the spring's overshoot shows in the cap: 0 gives -140
    // degrees, 0.5 points straight up and 1 gives 140.
    p.rotate(XQUIGeometry::knobPointerRotation(f));
    p.setPen(Qt::NoPen);
    const bool dragging = c->isDragging();
    p.setBrush(QColor::fromRgbF(0, 0, 0, dragging ? 0.25f : 0.15f));
    // While dragging, the shadow reaches further past the cap and is darker, so the cap seems
    // lifted.
    p.drawEllipse(QPointF(0, 1), cap / 2 + (dragging ? 1.0 : 0.5), cap / 2 + (dragging ? 1.0 : 0.5));
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(QPointF(0, 0), cap / 2, cap / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c->isHovered() ? XQUIStyle::color(XQUIColor::accent, 0.3, this)
                                 : XQUIStyle::color(XQUIColor::secondary, 0.2, this),
                  0.5));
    p.drawEllipse(QPointF(0, 0), cap / 2, cap / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(dragging ? XQUIStyle::color(XQUIColor::accent, this)
                        : XQUIStyle::color(XQUIColor::primary, 0.8, this));
    const qreal w = c->pointerWidth();
    // Drawn upwards from the centre and turned by the rotation above. For a cap of 32 it runs from
    // -14.4 to -4.8, inside the cap's radius of 16.
    p.drawRoundedRect(QRectF(-w / 2, -0.45 * cap, w, 0.3 * cap), 1, 1);
}
