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

// A label that shows its text as plain text, never as markup: codes, descriptions and product
// names come from the shop.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A one-pixel horizontal rule.
QWidget* divider(QWidget* parent = nullptr);

} // namespace XQCouponsUIKit

// An indeterminate progress mark: an arc that turns while the widget is shown.
class XQCouponsSpinner : public QWidget {
    Q_OBJECT
public:
    explicit XQCouponsSpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

// Turns a burst of change announcements into one refresh on the next turn of the main loop.
class XQCouponsDeferredRefresh : public QObject {
public:
    XQCouponsDeferredRefresh(QObject* owner, std::function<void()> refresh);
    void schedule() { m_timer.start(); }

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
};
