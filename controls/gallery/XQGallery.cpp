#include "XQGallery.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QTextStream>
#include <memory>

std::unique_ptr<QWidget> XQGallery::show(const XQGalleryPage& page, QWidget*& shot) {
    std::unique_ptr<QWidget> widget(page.build());
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
    // Pages take their full size; adjustSize() would cut them to a part of the screen.
    widget->resize(widget->sizeHint().expandedTo(widget->minimumSizeHint()));
    widget->show();
    widget->activateWindow();
    // A page that does not become active (no window manager) is still drawn.
    (void)QTest::qWaitForWindowExposed(widget.get());
    (void)QTest::qWaitForWindowActive(widget.get(), 500);
    // Only the states a page asks for: no focus ring on whichever widget took the focus first.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    shot = widget.get();
    if (page.prepare) {
        if (QWidget* chosen = page.prepare(widget.get()))
            shot = chosen;
    }
    QApplication::processEvents();
    return widget;
}

void XQGallery::takeLeastSize(QWidget* page) {
    // A change of needs reaches the page one level of widgets at a time.
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    page->resize(page->size().expandedTo(page->minimumSizeHint()));
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

int XQGallery::renderAll(const QString& dir, const QStringList& only) const {
    if (!QDir().mkpath(dir))
        return -1;
    int written = 0;
    for (const XQGalleryPage& page : m_pages) {
        if (!only.isEmpty() && !only.contains(page.name))
            continue;
        QWidget* target = nullptr;
        const std::unique_ptr<QWidget> widget = show(page, target);
        const QPixmap shot = target->grab();
        const QString path = QDir(dir).filePath(page.name + QStringLiteral(".png"));
        if (!shot.save(path, "PNG")) {
            QTextStream(stderr) << "xq-gallery: cannot write " << path << "\n";
            return -1;
        }
        ++written;
    }
    return written;
}
