#pragma once

// For the pages of sheets: a sheet as a small screen shows it.

#include "XQUIScreenFit.h"
#include "XQUISheet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

namespace XQGallerySheets {

// The free area of a 1280 × 720 screen at a scale of 1.5 (853 × 480 device-independent pixels)
// less its panel: the smallest screen a sheet's page is shown within.
inline constexpr QRect smallScreen{0, 21, 853, 459};

// A `prepare` step: fits the sheet shown as `page` to the small screen, once the platform has
// given it its new size.
inline QWidget* withinSmallScreen(QWidget* page) {
    auto* sheet = static_cast<XQUISheet*>(page);
    const QMargins frame = XQUIScreenFit::likelyFrame(sheet);
    sheet->fitTo(smallScreen, frame);
    QDeadlineTimer deadline(5000);
    while (!smallScreen.contains(sheet->geometry().marginsAdded(frame)) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return page;
}

} // namespace XQGallerySheets
