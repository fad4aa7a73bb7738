#include "XQUIElidedComboBox.h"

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QAbstractItemView>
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

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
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
    if (!option.currentIcon.isNull())
        box.setLeft(box.left() + option.iconSize.width() + 4);
    return box;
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
        option.currentText = shownText();
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
}

void XQUIElidedComboBox::showPopup() {
    QComboBox::showPopup();
    // Qt opens the list as wide as its longest entry, up to the screen; it stays within the window
    // it opens over, never narrower than the field.
    QWidget* popup = view()->window();
    if (!popup || popup == window())
        return;
    const int most = std::max(width(), window()->width());
    if (popup->width() > most)
        popup->resize(most, popup->height());
}

bool XQUIElidedComboBox::event(QEvent* event) {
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
