/*
 * Debounces with one single-shot timer and one stored action: each perform replaces the action and
 * restarts the timer, whose timeout goes through the same flush a caller may use to run it early.
 */
#include "XQPressureTask.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace xq {

XQPressureTask::XQPressureTask() = default;
XQPressureTask::~XQPressureTask() = default;

void XQPressureTask::perform(double afterSeconds, std::function<void()> action) {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { flush(); });
    }
    pending_ = std::move(action);
    double ms = std::isfinite(afterSeconds) ? afterSeconds * 1000.0 : 0.0;
    // Clamped before the conversion to int, which could not hold a larger value; 0.25 s gives 250,
    // a negative delay 0.
    ms = std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()));
    timer_->start(int(std::lround(ms)));
}

bool XQPressureTask::isPending() const {
    return bool(pending_);
}

void XQPressureTask::flush() {
    if (timer_)
        timer_->stop();
    // Taken out first: the action may call perform again and schedule its successor.
    auto action = std::move(pending_);
    // A moved-from std::function has an unspecified state, and isPending reads it.
    pending_ = nullptr;
    if (action)
        action();
}

void XQPressureTask::cancel() {
    if (timer_)
        timer_->stop();
    pending_ = nullptr;
}

} // namespace xq
