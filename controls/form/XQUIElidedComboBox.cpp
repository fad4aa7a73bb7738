/*
 * Keeps a combo box's width independent of how long its entries are, cutting the texts only for
 * drawing while the model keeps them whole. The constructor settles the width asked for and
 * installs the delegate that draws the list's rows; the box paints its own field from shownText().
 * Both measure the room the style leaves for text, cut with XQUIStyle::elided() and give the whole
 * text in a tooltip. showPopup() narrows the list once the base class has opened it.
 */
#include "XQUIElidedComboBox.h"

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

// The list's entries: drawn as a list's rows, cut with "…" at the list's width, each with its text
// whole in its tooltip.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The entry's text as drawn in `option`: cut as every shortened text of the program is.
    QString shownText(QStyleOptionViewItem option, const QModelIndex& index) const {
        // `option` is a copy, so filling it from the index leaves the caller's option as it was.
        initStyleOption(&option, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
        // The style draws an item's text this far inside its box on each side.
        const int inside = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // With a focus margin of 2, `inside` is 3, so a box 100 pixels wide leaves 94 for the
        // text.
        return XQUIStyle::elided(option.text, option.font, box.width() - 2 * inside);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        shown.text = shownText(option, index);
        // The text is already cut to fit; with eliding left on, the style could cut it a second
        // time.
        shown.textElideMode = Qt::ElideNone;
        const QWidget* widget = shown.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(),
                           XQUIPlainLabel::toolTip(index.data(Qt::DisplayRole).toString()), view->viewport());
        return true;
    }
};

} // namespace

XQUIElidedComboBox::XQUIElidedComboBox(QWidget* parent, int leastCharacters) : QComboBox(parent) {
    // Under this policy the size hint comes from the least characters and the icon, so adding a
    // long entry does not widen the box.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(leastCharacters);
    setItemDelegate(new EntryDelegate(this));
    view()->setTextElideMode(Qt::ElideRight);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QRect XQUIElidedComboBox::textBox() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect box = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The icon shares the edit field's rectangle with the text: one 16 pixels wide moves the
    // text's left edge by 20.
    if (!option.currentIcon.isNull())
        box.setLeft(box.left() + option.iconSize.width() + 4);
    return box;
}

QString XQUIElidedComboBox::shownEntryText(int row) const {
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    // A caller may have set another delegate, whose cutting is unknown here; the entry's whole
    // text is then returned.
    const auto* delegate = dynamic_cast<const EntryDelegate*>(itemDelegate());
    if (!delegate)
        return itemText(row);
    QStyleOptionViewItem option;
    option.initFrom(view());
    option.rect = view()->visualRect(index);
    option.font = view()->font();
    option.widget = view();
    return delegate->shownText(option, index);
}

QString XQUIElidedComboBox::shownText() const {
    return XQUIStyle::elided(currentText(), font(), textBox().width());
}

void XQUIElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!isEditable()) {
        // Only the style option gets the cut text, so currentText() stays whole. An editable box
        // skips this because its line edit draws the text.
        option.currentText = shownText();
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
}

void XQUIElidedComboBox::showPopup() {
    QComboBox::showPopup();
    // Qt opens the list as wide as its longest entry, up to the screen; it stays within the window
    // it opens over, never narrower than the field.
    QWidget* popup = view()->window();
    // When the list has no window of its own, view()->window() is the box's own window, and
    // resizing it would shrink the screen.
    if (!popup || popup == window())
        return;
    // In a window 400 wide, a list opened at 700 comes down to 400; one opened at 300 is left
    // alone.
    const int most = std::max(width(), window()->width());
    if (popup->width() > most)
        popup->resize(most, popup->height());
}

bool XQUIElidedComboBox::event(QEvent* event) {
    // A tooltip set on the box itself takes precedence and goes through the base class.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               XQUIPlainLabel::toolTip(currentText()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}
