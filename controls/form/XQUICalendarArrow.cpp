#include "XQUICalendarArrow.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

// The date edit's arrow and frame as it draws them: those of an editable combo box.
QStyleOptionComboBox arrowOption(const QDateTimeEdit* edit) {
    QStyleOptionComboBox option;
    option.initFrom(edit);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    return option;
}

class CalendarArrowGate : public QObject {
public:
    explicit CalendarArrowGate(QDateTimeEdit* edit) : QObject(edit), m_edit(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_edit || !m_edit->calendarPopup() || m_forwarding ||
            (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
            return QObject::eventFilter(watched, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QRect arrow = XQUICalendarArrowRect(m_edit);
        const QStyleOptionComboBox option = arrowOption(m_edit);
        const QStyle::SubControl hit =
            m_edit->style()->hitTestComplexControl(QStyle::CC_ComboBox, &option, at, m_edit);
        if (hit == QStyle::SC_ComboBoxArrow && event->type() == QEvent::MouseButtonPress)
            return false;
        if (at.x() >= arrow.left() && arrow.isValid()) {
            // On the arrow's column, above or below it, past its right edge, or a double click's
            // second press: the press the date edit takes for the arrow's, at the arrow's centre.
            if (mouse->button() == Qt::LeftButton) {
                const QPointF centre = QRectF(arrow).center();
                QMouseEvent press(QEvent::MouseButtonPress, centre, m_edit->mapToGlobal(centre),
                                  mouse->button(), mouse->buttons(), mouse->modifiers(),
                                  mouse->pointingDevice());
                m_forwarding = true;
                QCoreApplication::sendEvent(m_edit, &press);
                m_forwarding = false;
            }
            return true;
        }
        // Elsewhere on the box outside its text (the frame, the gap before the arrow): the focus,
        // and never a step of the date.
        if (mouse->button() == Qt::LeftButton)
            m_edit->setFocus(Qt::MouseFocusReason);
        return true;
    }

private:
    QDateTimeEdit* m_edit;
    bool m_forwarding = false;
};

} // namespace

QRect XQUICalendarArrowRect(const QDateTimeEdit* edit) {
    const QStyleOptionComboBox option = arrowOption(edit);
    return edit->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, edit);
}

void XQUICalendarArrow(QDateTimeEdit* edit) {
    if (edit)
        edit->installEventFilter(new CalendarArrowGate(edit));
}
