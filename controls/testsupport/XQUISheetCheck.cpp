/*
 * Measures a laid-out sheet against a given free area and returns each defect as a line of text,
 * so an empty list means the sheet passed. The per-sheet check shows the sheet, waits for its
 * window to settle, fits it to the area, forces the layout through and only then reads geometry;
 * every later measurement relies on that order. The outermost loop runs a caller's check over each
 * listed screen at two text sizes, changing the application-wide font as it goes and putting it
 * back at the end.
 */
#include "XQUISheetCheck.h"

#include "XQUIScreenFit.h"
#include "XQUISheet.h"
#include "XQUIWholeTextCheck.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

namespace {

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString text(QSize s) {
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The accessible name wins over the object name; with neither set, the class name stands alone.
QString name(const QWidget* widget) {
    QString n = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->accessibleName().isEmpty())
        n += QStringLiteral(" '%1'").arg(widget->accessibleName());
    else if (!widget->objectName().isEmpty())
        n += QStringLiteral(" '%1'").arg(widget->objectName());
    return n;
}

} // namespace

namespace XQUISheetCheck {

const std::vector<Screen>& screens() {
    // Built on the first call and kept, so the returned reference stays valid. For the first
    // entry, 1366 / 1.5 gives 910 whole pixels and 768 / 1.5 gives 512, of which the panel takes
    // 18 and leaves 494.
    static const std::vector<Screen> list{
        {"1366x768 at 1.5 with a panel", QRect(0, 18, 910, 494)},
        {"1280x720 at 1.5 with a panel", QRect(0, 21, 853, 459)},
        {"800x600 with a panel", QRect(0, 24, 800, 576)},
        {"1024x768 with a panel at the bottom", QRect(0, 0, 1024, 736)},
        {"1920x1080 with a panel", QRect(0, 32, 1920, 1048)},
    };
    return list;
}

QStringList faults(XQUISheet* sheet, const QRect& available, const QMargins& frame,
                   const QList<QWidget*>& buttons, const QAbstractScrollArea* form) {
    QStringList found;
    if (!sheet->isVisible()) {
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet))
            found << QStringLiteral("the sheet was never shown");
    }
    // The sheet fitted its own screen as it opened; once its frame is known it fits that screen
    // again, which is not the one under test here.
    (void)QTest::qWaitFor([sheet] {
        // The handle is looked up on each poll. No handle, or margins of zero, also ends the wait,
        // and a timeout is ignored because the measurements below report what matters.
        const QWindow* handle = sheet->windowHandle();
        return !XQUIScreenFit::waitsForItsFrame(sheet) || !handle || handle->frameMargins().isNull();
    });
    sheet->fitTo(available, frame);
    // A shown window takes its new geometry as the platform confirms it.
    (void)QTest::qWaitFor([&] { return available.contains(sheet->geometry().marginsAdded(frame)); }, 2000);
    // Delivers pending layout requests now; otherwise the children could still have their places
    // from the earlier size when they are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (sheet->layout())
        sheet->layout()->activate();

    // With a frame of 1, 28, 1, 1, a sheet at 1,46 sized 908x465 has the outer rectangle 0,18
    // 910x494.
    const QRect outer = sheet->geometry().marginsAdded(frame);
    if (!available.contains(outer))
        found << QStringLiteral("the framed sheet %1 reaches past the free area %2")
                     .arg(text(outer), text(available));
    // Width and height are bounded separately: a least size of 600x700 in a room of 908x465 gives
    // 600x465.
    const QSize least = sheet->leastSize().boundedTo(XQUIScreenFit::room(available, frame));
    if (sheet->minimumSize() != least)
        found << QStringLiteral("the sheet's minimum is %1, not %2")
                     .arg(text(sheet->minimumSize()), text(least));

    // The form and the buttons must be descendants of the sheet, as mapTo requires. Without a form
    // the rectangle is null and the overlap test is skipped.
    const QRect formRect = form ? QRect(form->mapTo(sheet, QPoint(0, 0)), form->size()) : QRect();
    for (const QWidget* button : buttons) {
        const QRect inSheet(button->mapTo(sheet, QPoint(0, 0)), button->size());
        // At most one fault is reported per button, the first that applies.
        if (!button->isVisibleTo(sheet))
            found << QStringLiteral("%1 is hidden").arg(name(button));
        else if (!sheet->rect().contains(inSheet))
            found << QStringLiteral("%1 at %2 is not whole within the sheet's %3")
                         .arg(name(button), text(inSheet), text(sheet->rect()));
        else if (form && formRect.intersects(inSheet))
            found << QStringLiteral("%1 at %2 lies under the form at %3")
                         .arg(name(button), text(inSheet), text(formRect));
    }

    // A null form, or one that is not a QScrollArea, fails the cast and skips these checks.
    if (const auto* area = qobject_cast<const QScrollArea*>(form); area && area->widget()) {
        const QWidget* content = area->widget();
        const int needed = content->minimumSizeHint().height();
        // Content taller than the viewport is fine, since it scrolls; only content below its own
        // minimum hint is a fault.
        if (content->height() < needed)
            found << QStringLiteral("the form is squeezed to %1 px where it needs %2 px")
                         .arg(content->height())
                         .arg(needed);
        if (area->viewport()->height() <= 0)
            found << QStringLiteral("the form has no room at all");
    }

    found << XQUIWholeText::faults(sheet);
    found << XQUIWholeText::wrappedFaults(sheet);
    return found;
}

void showEveryMessage(QWidget* sheet, const QString& text) {
    // The search covers hidden labels at any depth, and they stay shown afterwards.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->wordWrap()) {
            label->setText(text);
            label->show();
        }
}

QStringList atEveryTextSizeAndScreen(const std::function<QStringList(const Screen&)>& check) {
    QStringList found;
    const QFont desktop = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        // Each size starts from the saved font, so the factors don't multiply: 10 pt gives 10 and
        // then 15.
        QFont font = desktop;
        font.setPointSizeF(desktop.pointSizeF() * scale);
        QApplication::setFont(font);
        // The name and the fault go into one arg call, so a "%1" inside a fault's text is not
        // taken for a placeholder.
        for (const Screen& screen : screens())
            for (const QString& fault : check(screen))
                found << QStringLiteral("text x%1, %2: %3").arg(scale).arg(QLatin1String(screen.name), fault);
    }
    QApplication::setFont(desktop);
    return found;
}

} // namespace XQUISheetCheck
