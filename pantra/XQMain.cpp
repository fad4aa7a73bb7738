#include "XQMain.h"

#include "XQHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace xq {

bool XMain::isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void XMain::execute(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || !work)
        return;
    HandedOver task(std::move(work));
    HandOffScope handing;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void XMain::sync(std::function<void()> work) {
    if (!work)
        return;
    auto* app = QCoreApplication::instance();
    // Without an application object no thread is the main one and no loop could run the
    // closure; the caller counts on it having run, so it runs here.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // The caller goes on after the closure, which wrote what it hands back.
    const auto done = std::make_shared<char>();
    HandedOver task([work = std::move(work), done] {
        work();
        handOffRelease(done.get());
    });
    {
        HandOffScope handing;
        QMetaObject::invokeMethod(app, std::move(task), Qt::BlockingQueuedConnection);
    }
    handOffAcquire(done.get());
}

} // namespace xq
