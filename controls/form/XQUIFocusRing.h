#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// The keyboard-focus mark of a control that does not draw one of its own (or draws one that
// cannot be seen on the dark appearance): a ring inside the control's edge, drawn over its
// content while the control has focus. Attach it once; it follows the control's size and
// focus and never takes a click.
class XQUIFocusRing : public QWidget {
    Q_OBJECT
public:
    // Width of the ring, in pixels.
    static constexpr int width = 2;

    // Attaches a ring to the control (a second call only changes the colour and radius). An
    // invalid colour draws the accent colour; on an accent background pass a light colour.
    static XQUIFocusRing* attach(QWidget* control, qreal radius = 4, QColor color = {});
    static XQUIFocusRing* of(const QWidget* control);

    void setColor(QColor color);
    QColor shownColor() const;
    void setRadius(qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    XQUIFocusRing(QWidget* control, qreal radius, QColor color);
    void follow();

    QPointer<QWidget> m_control;
    qreal m_radius;
    QColor m_color;
};
