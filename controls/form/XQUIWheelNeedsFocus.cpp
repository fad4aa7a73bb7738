#include "XQUIWheelNeedsFocus.h"

#include <QEvent>
#include <QWidget>

namespace {

// Turns a wheel event away from its control while the control has no focus. An event ignored
// here goes on to the control's parent (Qt hands an unaccepted wheel event up the widgets).
class WheelGate : public QObject {
public:
    explicit WheelGate(QWidget* control) : QObject(control), m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_control && event->type() == QEvent::Wheel && !m_control->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_control;
};

} // namespace

void XQUIWheelNeedsFocus::install(QWidget* control) {
    if (!control || control->findChild<WheelGate*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Clicks and Tab still focus the control; only the wheel's own focusing goes.
    constexpr int takesFocusByWheel = Qt::WheelFocus & ~Qt::StrongFocus;
    control->setFocusPolicy(Qt::FocusPolicy(control->focusPolicy() & ~takesFocusByWheel));
    control->installEventFilter(new WheelGate(control));
}
