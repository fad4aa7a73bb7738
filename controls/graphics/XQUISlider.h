#pragma once

#include "XQBinding.h"
#include "XQUIGeometry.h"

#include <QWidget>
#include <optional>

class XQUILabelColumn;
class XQUIAnimatedValue;

enum class XQUISliderSize { normal, small };

// A horizontal slider: an optional label column and a capsule track whose accent part grows from
// the leading edge to the value. A press anywhere on the track jumps to the pointer and a drag
// follows it; the round thumb shows only while the pointer is over the slider or a drag is under
// way.
class XQUISlider : public QWidget {
    Q_OBJECT
public:
    XQUISlider(std::optional<QString> label, XQBinding<double> value, XQUIGeometry::Range range,
               XQUISliderSize size, qreal labelWidth, QWidget* parent = nullptr);

    std::optional<QString> label() const { return m_label; }
    double value() const { return m_value.get(); }
    XQUIGeometry::Range range() const { return m_range; }
    XQUISliderSize sizeVariant() const { return m_size; }
    qreal labelWidth() const { return m_labelWidth; }

    // The control height, which is also the thumb's diameter, and the track height.
    qreal controlHeight() const { return m_size == XQUISliderSize::normal ? 16 : 12; }
    qreal trackHeight() const { return m_size == XQUISliderSize::normal ? 12 : 8; }
    // The part that takes the pointer.
    QWidget* track() const { return m_track; }
    bool isDragging() const { return m_dragging; }
    bool isHovered() const { return m_hovered; }
    bool isThumbShown() const { return m_hovered || m_dragging; }
    // The thumb's left edge for the bound value, in the track's coordinates.
    qreal thumbOffset() const;
    qreal fillEnd() const;

    void refresh();

private:
    friend class XQUISliderTrack;
    template <class> friend class XQUISliderSurface;
    void dragTo(qreal x);
    void setHovered(bool hovered);
    void setDragging(bool dragging);

    std::optional<QString> m_label;
    XQBinding<double> m_value;
    XQUIGeometry::Range m_range;
    XQUISliderSize m_size;
    qreal m_labelWidth;
    XQUILabelColumn* m_labelColumn = nullptr;
    QWidget* m_track = nullptr;
    bool m_dragging = false;
    bool m_hovered = false;
    // How far the thumb has grown in (0: gone, 1: shown).
    XQUIAnimatedValue* m_thumb = nullptr;
};
