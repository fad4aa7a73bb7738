/*
 * Implements the vertical slider as an optional label, a column that paints and takes the pointer,
 * and a scale of ticks and labels beside it. Mouse events reach dragTo, setDragging and setHovered
 * through the column's base class; the slider writes the binding, and the column reads the thumb's
 * place back when it paints. One animated growth value, driven by hover and drag, sets both the
 * thumb's size and the colour of its ring. Column and scale are fixed in size when built, and
 * neither exists when the height comes out as 0.
 */
#include "XQUIVerticalSlider.h"

#include "XQUILabelColumn.h"
#include "XQUISliderSurface.h"
#include "XQUIStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

class XQUIVerticalSliderColumn : public XQUISliderSurface<XQUIVerticalSlider> {
public:
    explicit XQUIVerticalSliderColumn(XQUIVerticalSlider* slider) : XQUISliderSurface(slider, Qt::Vertical) {
        // Rounded up, so a height of 100.5 gets a widget of 101 and the end of the track is not
        // cut.
        setFixedSize(int(std::ceil(slider->columnWidth())), int(std::ceil(slider->columnHeight())));
    }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The ticks and labels beside the column. It handles no pointer events of its own, and its width
// is measured from the labels once, at construction.
class XQUIVerticalSliderScale : public QWidget {
public:
    explicit XQUIVerticalSliderScale(XQUIVerticalSlider* slider) : QWidget(slider), m_slider(slider) {
        const QFont f = XQUIStyle::monospacedFont(slider->isNormal() ? 11 : 9, this);
        setFont(f);
        const QFontMetrics fm(f);
        int widest = 0;
        for (const QString& label : slider->scaleLabels())
            widest = std::max(widest, fm.horizontalAdvance(label));
        // The end labels are centred on the end ticks and reach half a line past the track; the
        // scale is that much taller on both sides so they are not cut.
        m_overhang = (fm.height() + 1) / 2;
        // The width is the tick, a gap of 4, the widest label and 1 to spare; paintEvent starts
        // the text after the same gap.
        setFixedSize(int(slider->tickLength()) + 4 + widest + 1,
                     int(std::ceil(slider->columnHeight())) + 2 * m_overhang);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const qreal h = m_slider->columnHeight();
        const auto labels = m_slider->scaleLabels();
        const QFontMetrics fm(font());
        // Five one-point rows spread evenly over the height, the first at the top, the last at
        // the bottom.
        for (int i = 0; i < 5; ++i) {
            // Dividing h - 1 keeps the last row inside the track: at a height of 150 the rows
            // start 0, 37.25, 74.5, 111.75 and 149 below the overhang.
            const qreal rowTop = m_overhang + (h - 1) * i / 4.0;
            p.fillRect(QRectF(0, rowTop, m_slider->tickLength(), 1),
                       XQUIStyle::color(XQUIColor::secondary, 0.4, this));
            // Rows 1 and 3 are bare ticks; rows 0, 2 and 4 take labels 0, 1 and 2, so
            // scaleLabels() must supply at least three.
            if (i % 2 == 1)
                continue;
            const QString& text = labels[size_t(i / 2)];
            p.setPen(XQUIStyle::color(XQUIColor::secondary, this));
            const qreal x = m_slider->tickLength() + 4;
            // The extra 0.5 is the middle of the one-point tick, so the text is centred on the
            // tick and not on its upper edge.
            const QRectF box(x, rowTop + 0.5 - fm.height() / 2.0, width() - x, fm.height());
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }

private:
    XQUIVerticalSlider* m_slider;
    int m_overhang = 0;
};

XQUIVerticalSlider::XQUIVerticalSlider(std::optional<QString> label, XQBinding<double> value,
                                       XQUIGeometry::Range range, std::optional<qreal> height,
                                       XQUIVerticalSliderSize size, bool inverted, qreal labelWidth,
                                       QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)),
      m_range(XQUIGeometry::Range::ordered(range.lower, range.upper)), m_height(height), m_size(size),
      m_inverted(inverted), m_labelWidth(labelWidth) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_labelColumn = XQUILabelColumn::make(m_label, labelWidth,
                                          isNormal() ? XQUITextStyle::body : XQUITextStyle::caption, this);
    if (m_labelColumn)
        row->addWidget(m_labelColumn);
    // A height of 0 leaves m_column and m_scale null, which is why refresh() tests the column
    // before using it.
    if (columnHeight() > 0) {
        auto* group = new QHBoxLayout;
        group->setSpacing(6);
        m_column = new XQUIVerticalSliderColumn(this);
        m_column->setAccessibleName(m_label.value_or(QStringLiteral("Slider")));
        m_scale = new XQUIVerticalSliderScale(this);
        group->addWidget(m_column, 0, Qt::AlignVCenter);
        // Both widgets are centred vertically, and the scale is taller by the same overhang above
        // and below, so its ticks line up with the track.
        group->addWidget(m_scale, 0, Qt::AlignVCenter);
        row->addLayout(group);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Created whether or not there is a column, so the hover and drag setters can use it without a
    // test.
    m_growth = new XQUIAnimatedValue(
        0, [this] { refresh(); }, this);
}

// Full growth gives 1.08. The growth is not clamped here, so a spring that passes 1 shows briefly
// in the thumb's size.
qreal XQUIVerticalSlider::thumbScale() const {
    return 1.0 + 0.08 * m_growth->value();
}

// A given height that is not finite or not above 0 becomes 0, which leaves the slider without
// column and scale; only a height that was not given falls back to the size variant.
qreal XQUIVerticalSlider::columnHeight() const {
    if (m_height)
        return std::isfinite(*m_height) && *m_height > 0 ? *m_height : 0;
    return isNormal() ? 150 : 110;
}

qreal XQUIVerticalSlider::thumbCentre() const {
    return XQUIGeometry::verticalThumbCentre(columnHeight(), XQUIGeometry::fraction(m_value.get(), m_range),
                                             m_inverted);
}

qreal XQUIVerticalSlider::thumbTop() const {
    return XQUIGeometry::verticalThumbTop(columnHeight(), thumbSize().height(), thumbCentre());
}

void XQUIVerticalSlider::refresh() {
    if (m_column)
        m_column->update();
}

// Takes y in the column's coordinates. Each press and move comes through here, so the drag flag is
// set again every time, without harm.
void XQUIVerticalSlider::dragTo(qreal y) {
    setDragging(true);
    const auto candidate = XQUIGeometry::verticalSliderValue(y, columnHeight(), m_range, m_inverted);
    // No write happens when there is no candidate or the value is the same, so the binding is not
    // touched by moves that change nothing.
    if (candidate && *candidate != m_value.get())
        m_value.set(*candidate);
    refresh();
}

void XQUIVerticalSlider::setHovered(bool hovered) {
    m_hovered = hovered;
    // Leaving the column during a drag keeps the target at 1, so the thumb stays grown until the
    // drag ends.
    m_growth->animateTo(m_hovered || m_dragging ? 1.0 : 0.0, XQUIStyle::spring(0.2, 0.75));
    refresh();
}

void XQUIVerticalSlider::setDragging(bool dragging) {
    m_dragging = dragging;
    // A drag changes the look at once; while the pointer hovers the look stays as it is.
    if (!m_hovered)
        m_growth->jumpTo(m_dragging ? 1.0 : 0.0);
    refresh();
}

void XQUIVerticalSliderColumn::paintEvent(QPaintEvent*) {
    XQUIVerticalSlider* s = m_slider;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = s->columnHeight();
    const qreal w = s->trackWidth();
    // The column may be wider than the track, so the track is centred across it.
    const qreal left = (width() - w) / 2;
    const QRectF track(left, 0, w, h);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.15, this), 0.5));
    p.setBrush(XQUIStyle::color(XQUIColor::secondary, 0.12, this));
    p.drawRoundedRect(track, w / 2, w / 2);
    const qreal centre = s->thumbCentre();
    // The fill runs from the thumb's centre to the bottom, or from the top when inverted: at
    // height 150 and centre 45 it covers 45 to 150, or 0 to 45. The max keeps a centre beyond the
    // end from giving a negative height.
    const QRectF fill = s->inverted() ? QRectF(left, 0, w, std::max<qreal>(0, centre))
                                      : QRectF(left, centre, w, std::max<qreal>(0, h - centre));
    p.setPen(Qt::NoPen);
    if (fill.height() > 0) {
        p.setBrush(XQUIStyle::color(XQUIColor::accent, this));
        // Limits the vertical radius for a short fill: one 4 tall, on a wider track, gets 2 while
        // the horizontal radius stays half the track's width.
        const qreal r = std::min(w / 2, fill.height() / 2);
        p.drawRoundedRect(fill, w / 2, r);
    }
    // The thumb stays centred on the track, inside the part that takes the pointer.
    const QSizeF ts = s->thumbSize();
    // Clamped because it mixes colour components, which must stay between 0 and 1; the scale on
    // the next line keeps the overshoot.
    const qreal growth = std::clamp<qreal>(s->thumbGrowth()->value(), 0.0, 1.0);
    const qreal scale = s->thumbScale();
    QRectF thumb(QPointF((width() - ts.width()) / 2, s->thumbTop()), ts);
    const QPointF c = thumb.center();
    // Scales about the thumb's own centre: at 1.08 a thumb 20 wide becomes 21.6 and gains 0.8 on
    // each side.
    thumb = QRectF(c.x() - ts.width() * scale / 2, c.y() - ts.height() * scale / 2, ts.width() * scale,
                   ts.height() * scale);
    p.setBrush(QColor::fromRgbF(0, 0, 0, s->isDragging() ? 0.3f : 0.2f));
    // Painted before the thumb and slightly larger, so that only a soft edge shows, shifted down
    // by 1.
    p.drawRoundedRect(thumb.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), 2, 2);
    p.setBrush(XQUIStyle::color(XQUIColor::white));
    // The ring turns from the quiet colour to the accent as the thumb grows.
    const QColor quiet = XQUIStyle::color(XQUIColor::secondary, 0.4, this);
    const QColor accent = XQUIStyle::color(XQUIColor::accent, this);
    // Linear between the two colours: at growth 0.25 a component going from 0.4 to 0.8 becomes
    // 0.5. At either end the ring takes the exact colour without mixing.
    const auto mix = [growth](float from, float to) { return from + (to - from) * float(growth); };
    const QColor ring =
        growth >= 1.0 ? accent
        : growth <= 0.0
            ? quiet
            : QColor::fromRgbF(mix(quiet.redF(), accent.redF()), mix(quiet.greenF(), accent.greenF()),
                               mix(quiet.blueF(), accent.blueF()), mix(quiet.alphaF(), accent.alphaF()));
    p.setPen(QPen(ring, 0.5));
    p.drawRoundedRect(thumb, 2, 2);
    // Drops the ring's pen, which would otherwise outline the grip as well.
    p.setPen(Qt::NoPen);
    // The grip is drawn on white, so the secondary colour is taken from a dark text colour.
    p.setBrush(s->isDragging() ? XQUIStyle::color(XQUIColor::accent, this)
                               : QColor::fromRgbF(0.35f, 0.35f, 0.38f, 0.8f));
    // Taken from the unscaled thumb width, 6 less on each side, so the grip keeps its size while
    // the thumb grows around it.
    const qreal grip = ts.width() - 12;
    p.drawRect(QRectF(c.x() - grip / 2, c.y() - 0.75, grip, 1.5));
}
