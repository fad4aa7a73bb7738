#pragma once

#include "XQBinding.h"
#include "XQUIGeometry.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVariantAnimation;
class XQUIAnimatedValue;
class XQUILabelColumn;
class XQUIKnobReadout;

enum class XQUIKnobControlSize { normal, small };

// A rotary knob bound to a value inside a closed range, with an optional label column. A vertical
// drag turns it (upward raises the value; the whole range takes about 286 px), a double click
// restores the default value, and a readout of the value floats above the knob while the pointer
// rests on it or a drag is under way.
class XQUIKnobControl : public QWidget {
    Q_OBJECT
public:
    XQUIKnobControl(std::optional<QString> label, XQBinding<double> value, XQUIGeometry::Range range,
                    std::optional<double> defaultValue, XQUIKnobControlSize size,
                    std::optional<qreal> customDiameter, qreal labelWidth, QWidget* parent = nullptr);
    ~XQUIKnobControl() override;

    std::optional<QString> label() const { return m_label; }
    double value() const { return m_value.get(); }
    XQUIGeometry::Range range() const { return m_range; }
    std::optional<double> defaultValue() const { return m_defaultValue; }
    XQUIKnobControlSize sizeVariant() const { return m_size; }
    std::optional<qreal> customDiameter() const { return m_customDiameter; }
    qreal labelWidth() const { return m_labelWidth; }

    // The arc diameter; 0 when a custom diameter is not a positive finite number.
    qreal diameter() const;
    qreal frameSide() const { return diameter() > 0 ? diameter() + 6 : 0; }
    qreal capDiameter() const;
    qreal lineWidth() const { return isNormal() ? 3 : 2; }
    qreal pointerWidth() const { return isNormal() ? 2 : 1.2; }
    // How far above the knob's centre the readout's centre sits.
    qreal readoutLift() const;
    double fraction() const { return XQUIGeometry::fraction(m_value.get(), m_range); }
    QString readoutText() const { return XQUIGeometry::fixed(m_value.get(), 1); }

    // The fraction the arc and the cap are drawn at now: a change of the value turns them on a
    // 0.1 s ease-out (a drag's every step too), a double click's reset on a spring that passes
    // its end a little before it settles.
    double drawnFraction() const;
    // The turn under way (tests drive its time).
    QVariantAnimation* turnTransition() const;

    // The knob itself (the part that takes the pointer), and the readout while it shows, also
    // while it fades out.
    QWidget* knob() const { return m_knob; }
    QWidget* readout() const;
    // How far the readout shows: 0 gone, 1 in full. It fades in and out and scales from 0.9 on a
    // spring; its show is under way (tests drive its time).
    qreal readoutPresence() const;
    qreal readoutOpacity() const;
    qreal readoutScale() const;
    QVariantAnimation* readoutTransition() const;
    bool isDragging() const { return m_dragging; }
    bool isHovered() const { return m_hovered; }

    void refresh();

private:
    friend class XQUIKnobDial;
    friend class XQUIKnobReadout;
    bool isNormal() const { return m_size == XQUIKnobControlSize::normal; }
    void setHovered(bool hovered);
    void beginOrContinueDrag(qreal travelDown);
    void endDrag();
    void reset();
    enum class Turn { easeOut, resetSpring };
    // Turns the drawn arc and cap towards the value.
    void turn(Turn how);
    void updateReadout();
    void placeReadout();

    std::optional<QString> m_label;
    XQBinding<double> m_value;
    XQUIGeometry::Range m_range;
    std::optional<double> m_defaultValue;
    XQUIKnobControlSize m_size;
    std::optional<qreal> m_customDiameter;
    qreal m_labelWidth;
    XQUILabelColumn* m_labelColumn = nullptr;
    QWidget* m_knob = nullptr;
    // Parented to the window, not to the knob, so it can float above the knob's row.
    QPointer<XQUIKnobReadout> m_readout;
    // What is drawn now: the arc's fraction and how far the readout shows.
    XQUIAnimatedValue* m_turn = nullptr;
    XQUIAnimatedValue* m_presence = nullptr;
    bool m_dragging = false;
    bool m_hovered = false;
    double m_startValue = 0;
};
