#pragma once

#include "XQBinding.h"
#include "XQUIGeometry.h"

#include <QWidget>
#include <optional>

class XQUIAnimatedValue;
class XQUILabelColumn;

enum class XQUIVerticalSliderSize { normal, small };

// A vertical slider: an optional label column, a capsule track with an accent fill from the
// lower-bound end to a flat white thumb with a grip line, and a scale of five ticks labelled at
// the ends and the middle. The upper bound is at the top unless `inverted`. A press jumps to the
// pointer and a drag follows it.
class XQUIVerticalSlider : public QWidget {
    Q_OBJECT
public:
    XQUIVerticalSlider(std::optional<QString> label, XQBinding<double> value, XQUIGeometry::Range range,
                       std::optional<qreal> height, XQUIVerticalSliderSize size, bool inverted,
                       qreal labelWidth, QWidget* parent = nullptr);

    std::optional<QString> label() const { return m_label; }
    double value() const { return m_value.get(); }
    XQUIGeometry::Range range() const { return m_range; }
    std::optional<qreal> givenHeight() const { return m_height; }
    XQUIVerticalSliderSize sizeVariant() const { return m_size; }
    bool inverted() const { return m_inverted; }
    qreal labelWidth() const { return m_labelWidth; }

    // The slider column's height H; 0 when a given height is not a positive finite number.
    qreal columnHeight() const;
    qreal columnWidth() const { return thumbSize().width() + 2; }
    qreal trackWidth() const { return isNormal() ? 12 : 8; }
    QSizeF thumbSize() const { return isNormal() ? QSizeF(24, 10) : QSizeF(18, 6); }
    qreal tickLength() const { return isNormal() ? 6 : 4; }
    // The thumb's centre line and its top edge, from the top of the track.
    qreal thumbCentre() const;
    qreal thumbTop() const;
    std::array<QString, 3> scaleLabels() const {
        return XQUIGeometry::verticalScaleLabels(m_range, m_inverted);
    }

    // The part that takes the pointer, and the scale beside it.
    QWidget* column() const { return m_column; }
    QWidget* scale() const { return m_scale; }
    bool isDragging() const { return m_dragging; }
    bool isHovered() const { return m_hovered; }
    // How far the thumb has grown towards its hovered look, 0 to 1 (a spring may pass 1 on its
    // way): a change of hovering moves it with the hover spring, a drag alone at once.
    XQUIAnimatedValue* thumbGrowth() const { return m_growth; }
    qreal thumbScale() const;

    void refresh();

private:
    friend class XQUIVerticalSliderColumn;
    template <class> friend class XQUISliderSurface;
    friend class XQUIVerticalSliderScale;
    bool isNormal() const { return m_size == XQUIVerticalSliderSize::normal; }
    void dragTo(qreal y);
    void setHovered(bool hovered);
    void setDragging(bool dragging);

    std::optional<QString> m_label;
    XQBinding<double> m_value;
    XQUIGeometry::Range m_range;
    std::optional<qreal> m_height;
    XQUIVerticalSliderSize m_size;
    bool m_inverted;
    qreal m_labelWidth;
    XQUILabelColumn* m_labelColumn = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_scale = nullptr;
    bool m_dragging = false;
    bool m_hovered = false;
    XQUIAnimatedValue* m_growth = nullptr;
};
