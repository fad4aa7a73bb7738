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
