#pragma once

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

// Small pieces the coupon screens share.
namespace XQCouponsUIKit {

// The application font scaled to `points` of a 13-point body text, so that fixed sizes still
// follow the user's font size.
QFont font(double points, QFont::Weight weight, const QWidget* widget = nullptr);

} // namespace XQCouponsUIKit

// Turns a burst of change announcements into one refresh on the next turn of the main loop.
class XQCouponsDeferredRefresh : public QObject {
public:
    XQCouponsDeferredRefresh(QObject* owner, std::function<void()> refresh);
    void schedule() { m_timer.start(); }

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
};
