/*
 * Implements the horizontal slider as a label column beside a track that both paints and takes the
 * pointer. The track's base class turns mouse events into dragTo, setDragging and setHovered; the
 * slider writes the binding, and the track reads the fill and thumb geometry back from it at the
 * next paint. Hover and drag together decide whether the thumb shows, and one animated value holds
 * how far it has grown.
 */
#include "XQUISlider.h"

#include "XQUILabelColumn.h"
#include "XQUISliderSurface.h"
#include "XQUIStyle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

class XQUISliderTrack : public XQUISliderSurface<XQUISlider> {
public:
    // Reads the slider's size variant, so the slider must have set its members before it creates
    // the track.
    explicit XQUISliderTrack(XQUISlider* slider) : XQUISliderSurface(slider, Qt::Horizontal) {
        setFixedHeight(int(slider->controlHeight()));
        // The thumb's diameter equals the control height, so a narrower track could not hold it.
        setMinimumWidth(int(slider->controlHeight()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {160, int(m_slider->controlHeight())}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

XQUISlider::XQUISlider(std::optional<QString> label, XQBinding<double> value, XQUIGeometry::Range range,
                       XQUISliderSize size, qreal labelWidth, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)),
      m_range(XQUIGeometry::Range::ordered(range.lower, range.upper)), m_size(size),
      m_labelWidth(labelWidth) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_labelColumn = XQUILabelColumn::make(
        m_label, labelWidth, size == XQUISliderSize::normal ? XQUITextStyle::body : XQUITextStyle::caption,
        this);
    // Without a label column the track is the row's only item.
    if (m_labelColumn)
        row->addWidget(m_labelColumn);
    m_track = new XQUISliderTrack(this);
    m_track->setAccessibleName(m_label.value_or(QStringLiteral("Slider")));
    row->addWidget(m_track, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The callback uses m_track, so the track is created first.
    m_thumb = new XQUIAnimatedValue(
        0, [this] { m_track->update(); }, this);
}

// The fill's right end in track coordinates: a track 200 wide at fraction 0.25 gives 50.
qreal XQUISlider::fillEnd() const {
    return m_track->width() * XQUIGeometry::fraction(m_value.get(), m_range);
}

qreal XQUISlider::thumbOffset() const {
    return XQUIGeometry::sliderThumbOffset(m_track->width(), controlHeight(), fillEnd());
}

void XQUISlider::refresh() {
    m_track->update();
}

void XQUISlider::dragTo(qreal x) {
    setDragging(true);
    // An empty or unchanged result is not written, so a move that leaves the value alone does not
    // touch the binding.
    const auto candidate = XQUIGeometry::sliderValue(x, m_track->width(), m_range);
    if (candidate && *candidate != m_value.get())
        m_value.set(*candidate);
    refresh();
}

void XQUISlider::setHovered(bool hovered) {
    m_hovered = hovered;
    // The pointer grows the thumb in and out with a spring.
    m_thumb->animateTo(isThumbShown() ? 1 : 0, XQUIStyle::spring(0.2, 0.75));
    refresh();
}

void XQUISlider::setDragging(bool dragging) {
    m_dragging = dragging;
    // The end of a drag away from the slider takes the thumb at once.
    if (isThumbShown())
        m_thumb->animateTo(1, XQUIStyle::spring(0.2, 0.75));
    else
        m_thumb->jumpTo(0);
    refresh();
}

void XQUISliderTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = m_slider->trackHeight();
    const qreal t = m_slider->controlHeight();
    // Centres the track in the taller control: (16 - 12) / 2 leaves 2 above and below it.
    const QRectF track(0, (height() - h) / 2, w, h);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.15, this), 0.5));
    p.setBrush(XQUIStyle::color(XQUIColor::secondary, 0.12, this));
    p.drawRoundedRect(track, h / 2, h / 2);
    p.setPen(Qt::NoPen);
    const qreal fill = m_slider->fillEnd();
    if (fill > 0) {
        p.setBrush(XQUIStyle::color(XQUIColor::accent, this));
        // A capsule shorter than its height still reads as a rounded start.
        const qreal r = std::min(h / 2, fill / 2);
        p.drawRoundedRect(QRectF(track.left(), track.top(), fill, h), r, h / 2);
    }
    // The spring may carry the value past 1; up to 1.2 is let through to the size, so a 16 thumb
    // peaks at 19.2, while the opacity below stops at 1.
    const qreal shown = std::clamp<qreal>(m_slider->m_thumb->value(), 0, 1.2);
    if (shown > 0) {
        // thumbOffset is the left edge of the full-size thumb; half the diameter gives the centre
        // it grows from.
        const QPointF c(m_slider->thumbOffset() + t / 2, height() / 2.0);
        const qreal side = t * shown;
        const QRectF thumb(c.x() - side / 2, c.y() - side / 2, side, side);
        p.setOpacity(std::min<qreal>(1, shown));
        // The shadow goes first so that the white disc covers all but its rim.
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
        p.drawEllipse(thumb.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
        p.setBrush(XQUIStyle::color(XQUIColor::white));
        p.drawEllipse(thumb);
    }
}
