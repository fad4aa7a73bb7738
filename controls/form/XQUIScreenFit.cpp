/*
 * Computes where a window's content may lie so that content and frame together stay within a
 * screen's free area. The arithmetic works on plain rectangles, with a guessed or a real frame.
 * For the real one, an event filter waits on the window until its frame margins are known, applies
 * the same arithmetic once and deletes itself.
 */
#include "XQUIScreenFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

constexpr const char* kRefitName = "XQUIScreenFitOnceFramed";

class FitOnceFramed : public QObject {
public:
    explicit FitOnceFramed(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QString::fromLatin1(kRefitName));
        window->installEventFilter(this);
    }

    bool isDone() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == m_window &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint)) {
            QWindow* handle = m_window->windowHandle();
            QScreen* screen = m_window->screen();
            // Margins that are still null mean no frame is known yet, so the filter stays
            // installed and looks again at the next move, resize or paint.
            if (handle && screen && m_window->isVisible() && !handle->frameMargins().isNull()) {
                const QRect fitted = XQUIScreenFit::fitted(m_window->geometry(), screen->availableGeometry(),
                                                           m_window->minimumSize(), handle->frameMargins());
                m_window->removeEventFilter(this);
                // Set before the geometry changes, because deleteLater leaves this object among
                // the window's children for a while and waitingRefit must no longer count it.
                m_done = true;
                if (fitted != m_window->geometry())
                    m_window->setGeometry(fitted);
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    bool m_done = false;
};

} // namespace

namespace XQUIScreenFit {

QSize room(const QRect& available, const QMargins& frame) {
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

// With an area of 1000 by 800 at the origin and a frame of 5 left, right and bottom and 30 on top,
// the room is 990 by 765. Content of 400 by 300 at (900, 100) then moves to x = 1000 - 5 - 400 =
// 595 and keeps y = 100.
QRect fitted(const QRect& geometry, const QRect& available, QSize minimum, const QMargins& frame) {
    const QSize space = room(available, frame);
    const QSize size = geometry.size().boundedTo(space).expandedTo(minimum.boundedTo(space));
    const int left = available.left() + frame.left();
    const int top = available.top() + frame.top();
    // QRect::right() is one less than the true edge, hence the + 1. The inner max keeps the upper
    // bound from falling below the lower, which std::clamp does not allow.
    const int x =
        std::clamp(geometry.x(), left, std::max(left, available.right() + 1 - frame.right() - size.width()));
    const int y =
        std::clamp(geometry.y(), top, std::max(top, available.bottom() + 1 - frame.bottom() - size.height()));
    return {QPoint(x, y), size};
}

QMargins likelyFrame(const QWidget* window) {
    const int line = QFontMetrics(window->font()).height();
    // In the order left, top, right, bottom: a line of 16 pixels gives 8, 32, 8, 8.
    return {line / 2, 2 * line, line / 2, line / 2};
}

QRect availableArea(const QWidget* window) {
    QScreen* screen = nullptr;
    if (window->isVisible() || !window->parentWidget())
        screen = window->screen();
    else
        screen = window->parentWidget()->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

FitOnceFramed* waitingRefit(const QWidget* window) {
    for (QObject* child : window->children())
        if (child->objectName() == QLatin1String(kRefitName))
            if (auto* waiting = dynamic_cast<FitOnceFramed*>(child); waiting && !waiting->isDone())
                return waiting;
    return nullptr;
}

void refitOnceFramed(QWidget* window) {
    // One at a time: a window shown again while its last refit still waits keeps that one.
    if (!waitingRefit(window))
        new FitOnceFramed(window);
}

bool waitsForItsFrame(const QWidget* window) {
    return waitingRefit(window) != nullptr;
}

} // namespace XQUIScreenFit
