#include "XQUIWholeTextCheck.h"

#include "XQUIElidedLabel.h"
#include "XQUIStyle.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

namespace {

// A button's title as drawn: the '&' of a keyboard shortcut is no character of it.
QString shownTitle(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QList<XQUIDrawnText> labelText(const QLabel* label) {
    if (label->text().isEmpty())
        return {};
    const int m = label->margin();
    const QRect box = label->contentsRect().adjusted(m, m, -m, -m);
    Qt::Alignment alignment = label->alignment();
    return {{label->text(), box, label->font(), alignment}};
}

QList<XQUIDrawnText> pushButtonText(const QPushButton* button) {
    const QString title = shownTitle(button->text());
    if (title.isEmpty())
        return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = title;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    QRect box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    if (!button->icon().isNull())
        box.setLeft(box.left() + button->iconSize().width() + 4);
    return {{title, box, button->font(), Qt::AlignCenter}};
}

QList<XQUIDrawnText> toolButtonText(const QToolButton* button) {
    const QString title = shownTitle(button->text());
    const Qt::ToolButtonStyle style = button->toolButtonStyle();
    if (title.isEmpty() || style == Qt::ToolButtonIconOnly ||
        (style == Qt::ToolButtonFollowStyle && !button->icon().isNull()))
        return {};
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2;
    QRect box = button->rect().adjusted(margin, margin, -margin, -margin);
    if (style == Qt::ToolButtonTextBesideIcon && !button->icon().isNull())
        box.setLeft(box.left() + button->iconSize().width() + 4);
    return {{title, box, button->font(), Qt::AlignCenter}};
}

bool isScrollViewport(const QWidget* widget) {
    const auto* area = widget ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget;
}

// Whether `widget` is drawn in root's window: not hidden, not in a window of its own.
bool drawnIn(const QWidget* widget, const QWidget* root) {
    if (!widget->isVisibleTo(root))
        return false;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        if (w->isWindow())
            return false;
    return true;
}

// The part of root's coordinates where `widget` can show something: its rectangle within each
// parent's, up to a scrolled area's content (whose hidden parts are one scroll away) or the root.
QRect shownPart(const QWidget* widget, const QWidget* root) {
    QRect clip(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (isScrollViewport(w))
            break;
        clip &= QRect(w == root ? QPoint(0, 0) : w->mapTo(root, QPoint(0, 0)), w->size());
        if (w == root)
            break;
    }
    return clip;
}

// The part of root's coordinates where `widget` is in view now: its rectangle within each
// parent's, a scrolled area's view among them.
QRect inView(const QWidget* widget, const QWidget* root) {
    if (widget == root)
        return widget->rect();
    QRect clip(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        clip &= QRect(w == root ? QPoint(0, 0) : w->mapTo(root, QPoint(0, 0)), w->size());
        if (w == root)
            break;
    }
    return clip;
}

struct Placed {
    const QWidget* widget;
    QString text;
    QRect ink; // in root's coordinates
    bool name = false;
};

QString describe(const QWidget* widget, const QString& text) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    // A part of a control with no class of its own is named after the control.
    if (widget->metaObject() == &QWidget::staticMetaObject && widget->parentWidget())
        name = QStringLiteral("%1 > %2").arg(
            QString::fromLatin1(widget->parentWidget()->metaObject()->className()), name);
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" '%1'").arg(widget->objectName());
    return QStringLiteral("%1 \"%2\"").arg(name, text);
}

// A text whose lines, drawn at `drawn`, pass the part of the root where its widget can show them.
QString cutByParents(const QString& what, const QRect& drawn, const QRect& shown) {
    return QStringLiteral("%1 is cut by its parents: drawn at %2,%3 %4x%5, shown in %6,%7 %8x%9")
        .arg(what)
        .arg(drawn.x())
        .arg(drawn.y())
        .arg(drawn.width())
        .arg(drawn.height())
        .arg(shown.x())
        .arg(shown.y())
        .arg(shown.width())
        .arg(shown.height());
}

} // namespace

namespace XQUIWholeText {

QList<XQUIDrawnText> of(const QWidget* widget) {
    if (const auto* painted = dynamic_cast<const XQUIWholeTexts*>(widget))
        return painted->wholeTexts();
    if (const auto* name = qobject_cast<const XQUIElidedLabel*>(widget); name && name->keepsFirstWord()) {
        QList<XQUIDrawnText> texts = labelText(name);
        for (XQUIDrawnText& t : texts) {
            t.box = name->contentsRect();
            t.least = XQUIDrawnText::Least::firstWord;
        }
        return texts;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return isMarked(label) ? labelText(label) : QList<XQUIDrawnText>{};
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return pushButtonText(button);
    if (const auto* button = qobject_cast<const QToolButton*>(widget))
        return toolButtonText(button);
    return {};
}

QStringList faults(const QWidget* root) {
    QStringList found;
    QList<Placed> placed;
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        if (widget != root && !drawnIn(widget, root))
            continue;
        const QList<XQUIDrawnText> texts = of(widget);
        if (texts.isEmpty())
            continue;
        const QRect shown = shownPart(widget, root);
        const QPoint origin = widget == root ? QPoint(0, 0) : widget->mapTo(root, QPoint(0, 0));
        for (const XQUIDrawnText& t : texts) {
            if (t.text.isEmpty())
                continue;
            const QFontMetrics fm(t.font);
            const bool name = t.least == XQUIDrawnText::Least::firstWord;
            const bool wraps = !name && t.text.contains(QLatin1Char('\n'));
            // A name must show its least; what is drawn of it is as wide as the text or its box.
            const QString least = name ? XQUIElidedLabel::leastText(t.text) : t.text;
            QRect ink;
            QRect drawn;
            int needed = 0;
            if (wraps) {
                ink = fm.boundingRect(t.box, int(t.alignment), t.text);
                needed = ink.width();
                drawn = ink;
            } else {
                needed = fm.horizontalAdvance(least);
                const QRect tight = fm.tightBoundingRect(least);
                const auto inkOf = [&](int width) {
                    const QRect line =
                        QStyle::alignedRect(Qt::LeftToRight, t.alignment, QSize(width, fm.height()), t.box);
                    return QRect(line.left(), line.top() + fm.ascent() + tight.top(), width, tight.height());
                };
                ink = inkOf(needed);
                drawn = name ? inkOf(std::clamp(fm.horizontalAdvance(t.text), needed,
                                                std::max(needed, t.box.width())))
                             : ink;
            }
            const QString what = describe(widget, t.text) +
                                 (name ? QStringLiteral(" (a name, to keep \"%1\")").arg(least) : QString());
            if (needed > t.box.width()) {
                found << QStringLiteral("%1 is cut: it needs %2 px, its box is %3 px wide (the widget %4 px, "
                                        "asking for %5)")
                             .arg(what)
                             .arg(needed)
                             .arg(t.box.width())
                             .arg(widget->width())
                             .arg(widget->sizeHint().width());
                continue;
            }
            if (ink.height() > t.box.height()) {
                found << QStringLiteral("%1 is cut: it needs %2 px of height, its box is %3 px high")
                             .arg(what)
                             .arg(ink.height())
                             .arg(t.box.height());
                continue;
            }
            const QRect inRoot = ink.translated(origin);
            if (!shown.contains(inRoot)) {
                found << cutByParents(what, inRoot, shown);
                continue;
            }
            // What is drawn of it in view: a text scrolled out of its area's view is over nothing.
            const QRect drawnInRoot = drawn.translated(origin) & inView(widget, root);
            // A name over a whole text, or a whole text over another; names among themselves are
            // their list's concern (rows coming in are drawn over each other for a moment).
            for (const Placed& other : placed)
                if (!(name && other.name) && other.ink.intersects(drawnInRoot))
                    found << QStringLiteral("%1 overlaps %2").arg(what, describe(other.widget, other.text));
            placed.append({widget, t.text, drawnInRoot, name});
        }
    }
    return found;
}

QStringList wrappedFaults(const QWidget* root) {
    QStringList found;
    QList<const QLabel*> labels;
    if (const auto* label = qobject_cast<const QLabel*>(root))
        labels.append(label);
    for (const QLabel* child : root->findChildren<QLabel*>())
        labels.append(child);
    for (const QLabel* label : labels) {
        if (!label->wordWrap() || label->text().isEmpty() || (label != root && !drawnIn(label, root)))
            continue;
        const QString what = describe(label, label->text());
        const int needed = label->heightForWidth(label->width());
        if (label->height() < needed) {
            found << QStringLiteral("%1 is cut: %2 px wide, it needs %3 px of height, it has %4 px")
                         .arg(what)
                         .arg(label->width())
                         .arg(needed)
                         .arg(label->height());
            continue;
        }
        // Its lines, at the top, the middle or the bottom of a taller label.
        const QRect lines = QStyle::alignedRect(label->layoutDirection(),
                                                (label->alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft,
                                                QSize(label->width(), needed), label->rect());
        const QRect inRoot =
            lines.translated(label == root ? QPoint(0, 0) : label->mapTo(root, QPoint(0, 0)));
        const QRect shown = shownPart(label, root);
        if (!shown.contains(inRoot))
            found << cutByParents(what, inRoot, shown);
    }
    return found;
}

} // namespace XQUIWholeText
