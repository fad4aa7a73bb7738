#pragma once

#include <QMouseEvent>
#include <QWidget>

// The part of a slider the pointer drags: a press or a drag with the left button moves the value
// to the pointer's position along the slider's axis, the release ends the drag, and the pointer
// over it makes the slider hovered. The slider (a friend) offers dragTo, setDragging and
// setHovered; the subclass draws.
template <class Slider> class XQUISliderSurface : public QWidget {
public:
    XQUISliderSurface(Slider* slider, Qt::Orientation axis)
        : QWidget(slider), m_slider(slider), m_axis(axis) {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_slider->dragTo(along(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            m_slider->dragTo(along(event));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_slider->setDragging(false);
    }
    void enterEvent(QEnterEvent*) override { m_slider->setHovered(true); }
    void leaveEvent(QEvent*) override { m_slider->setHovered(false); }

    Slider* m_slider;

private:
    qreal along(const QMouseEvent* event) const {
        return m_axis == Qt::Horizontal ? event->position().x() : event->position().y();
    }

    Qt::Orientation m_axis;
};
