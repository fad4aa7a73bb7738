#include "XQUIScrollFollowsFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>

namespace {

constexpr const char* kFollowerName = "xqScrollFollowsFocus";

// Why the focus came last: Qt sends the focus-in event, with its reason, before it tells the
// application the focus changed.
class FocusReasons : public QObject {
public:
    static FocusReasons& instance() {
        static FocusReasons* reasons = [] {
            auto* made = new FocusReasons(qApp);
            qApp->installEventFilter(made);
            return made;
        }();
        return *reasons;
    }

    Qt::FocusReason last() const { return m_last; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            m_last = static_cast<QFocusEvent*>(event)->reason();
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    Qt::FocusReason m_last = Qt::OtherFocusReason;
};

// Whether the person moved the focus (a key, a click, a call for them), rather than Qt giving it
// back: to a window that became active again, after a pop-up, or on from a control that went
// (hidden or destroyed), which moves the focus along the Tab chain by itself.
bool movedByThePerson(const QWidget* old) {
    switch (FocusReasons::instance().last()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return false;
    default:
        break;
    }
    return !old || old->isVisible();
}

} // namespace

namespace XQUIScrollFollowsFocus {

void install(QScrollArea* area) {
    if (!area || area->findChild<QObject*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly))
        return;
    FocusReasons::instance();
    // The connection's context: it ends with the area.
    auto* follower = new QObject(area);
    follower->setObjectName(QLatin1String(kFollowerName));
    // Held as a plain object: while the area is destroyed its children go and the focus moves, and
    // by then it is a scroll area no more, which the cast tells.
    QObject* const held = area;
    QObject::connect(qApp, &QApplication::focusChanged, follower, [held](QWidget* old, QWidget* now) {
        auto* const scrolled = qobject_cast<QScrollArea*>(held);
        QWidget* const content = scrolled ? scrolled->widget() : nullptr;
        if (now && content && content->isAncestorOf(now) && movedByThePerson(old))
            scrolled->ensureWidgetVisible(now);
    });
}

} // namespace XQUIScrollFollowsFocus
