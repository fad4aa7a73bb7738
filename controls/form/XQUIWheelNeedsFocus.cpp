#include "XQUIWheelNeedsFocus.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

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
    // The gate has no meta-object of its own: found among the control's children by its C++ type.
    if (!control || std::any_of(control->children().cbegin(), control->children().cend(),
                                [](const QObject* child) { return dynamic_cast<const WheelGate*>(child); }))
        return;
    // Clicks and Tab still focus the control; only the wheel's own focusing goes.
    constexpr int takesFocusByWheel = Qt::WheelFocus & ~Qt::StrongFocus;
    control->setFocusPolicy(Qt::FocusPolicy(control->focusPolicy() & ~takesFocusByWheel));
    control->installEventFilter(new WheelGate(control));
}
