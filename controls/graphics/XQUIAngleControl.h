#pragma once

#include "XQBinding.h"

#include <QWidget>
#include <optional>

enum class XQUIAngleControlSize { normal, small };

// A dial with 24 ticks and a round handle on its ring that points at the bound angle (degrees,
// 0 at the top, clockwise). Dragging the handle sets the angle from the pointer's direction seen
// from the centre; with Ctrl held it snaps to 15 degrees. Written angles lie in (-180, 180]; a
// bound angle outside that range is drawn as it is.
class XQUIAngleControl : public QWidget {
    Q_OBJECT
public:
    XQUIAngleControl(XQBinding<double> angle, XQUIAngleControlSize size, std::optional<qreal> customDiameter,
                     QWidget* parent = nullptr);

    XQUIAngleControlSize sizeVariant() const { return m_size; }
    std::optional<qreal> customDiameter() const { return m_customDiameter; }
    double angle() const { return m_angle.get(); }

    // The dial diameter; 0 when a custom diameter is not a positive finite number.
    qreal diameter() const;
    qreal ringWidth() const;
    qreal tickWidth() const;
    qreal tickLength(int index) const;
    qreal tickInset() const;
    qreal handleDiameter() const;
    // The handle's centre for the bound angle, in the dial's coordinates.
    QPointF handleCentre() const;

    // A drag must travel this far before it sets the angle.
    static constexpr qreal kMinimumDragDistance = 10;

    void refresh() { update(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isNormal() const { return m_size == XQUIAngleControlSize::normal; }
    QPointF dialOrigin() const;

    XQBinding<double> m_angle;
    XQUIAngleControlSize m_size;
    std::optional<qreal> m_customDiameter;
    bool m_pressedOnHandle = false;
    bool m_dragging = false;
    QPointF m_pressAt;
};
