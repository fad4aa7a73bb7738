/*
 * Measures and paints the rows of the coupon list. For each index the delegate takes the whole
 * coupon from the list model, not from item roles, and draws the amount, the code and the discount
 * type itself. sizeHint() and paint() share the fonts and the padding constants and work out the
 * first line's height by the same formula, so a change to one of them must be made in the other
 * too.
 */
#include "XQWooCouponLineView.h"

#include "XQDeferredRefresh.h"
#include "XQSymbol.h"
#include "XQText.h"
#include "XQUICapsuleButton.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponListModel.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 4;
constexpr int kBadgePaddingX = 8;
constexpr int kBadgePaddingY = 3;

} // namespace

// ---- row --------------------------------------------------------------------------------------

QString XQWooCouponLineView::amountText(const XQWooCoupon& coupon) {
    return qs(coupon.amountText());
}

QString XQWooCouponLineView::discountTypeText(const XQWooCoupon& coupon) {
    return qs(coupon.discountTypeText());
}

namespace {

struct RowFonts {
    QFont code, badge, type;
};

// The one source of the three fonts, so that what sizeHint() measures is what paint() draws with.
RowFonts rowFonts(const QWidget* widget) {
    return {XQUIStyle::systemFont(13, QFont::Bold, widget), XQUIStyle::systemFont(12, QFont::Black, widget),
            XQUIStyle::systemFont(10, QFont::Medium, widget)};
}

} // namespace

QSize XQWooCouponLineView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const RowFonts f = rowFonts(option.widget);
    // The first line is as high as the taller of the code and the capsule: with a code 16 high and
    // a badge text 15 high it is max(16, 15 + 2 * 3) = 21.
    const int first =
        std::max(QFontMetrics(f.code).height(), QFontMetrics(f.badge).height() + 2 * kBadgePaddingY);
    // With a first line of 21 and a type line of 12 the row is 4 + 21 + 2 + 12 + 4 + 4 = 47 high.
    // The last 4 is the extra inset of 2 that paint() takes at the top and at the bottom.
    const int height = kRowPaddingY + first + 2 + QFontMetrics(f.type).height() + kRowPaddingY + 4;
    return QSize(200, height);
}

void XQWooCouponLineView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The cast gives null for any other model, a proxy around this one included, and coupon()
    // gives null for a row out of range; either way nothing is painted.
    const auto* model = qobject_cast<const XQWooCouponListModel*>(index.model());
    const XQWooCoupon* coupon = model ? model->coupon(index.row()) : nullptr;
    if (!coupon)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The view's painter also paints the other rows, so its state is put back at the end. The
    // early return stands before this line and needs no restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A selected row gets a rounded highlight in place of the style's own panel; a row of 200 by
    // 47 gets one of 192 by 45.
    if (opt.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(opt.rect).adjusted(4, 1, -4, -1), 6, 6);
        painter->fillPath(path, opt.palette.color(QPalette::Highlight));
    } else {
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    }

    const RowFonts f = rowFonts(widget);
    // Leaves exactly the height of the two lines and their gap: 47 - 2 * (4 + 2) = 35 = 21 + 2 +
    // 12.
    const QRect area = opt.rect.adjusted(kRowPaddingX, kRowPaddingY + 2, -kRowPaddingX, -kRowPaddingY - 2);
    const QColor primary = (opt.state & QStyle::State_Selected) ? opt.palette.color(QPalette::HighlightedText)
                                                                : opt.palette.color(QPalette::Text);
    const QColor secondary = XQUIStyle::color(XQUIColor::secondary, widget);
    const QColor accent = XQUIStyle::color(XQUIColor::accent, widget);

    // The amount capsule at the trailing end of the first line.
    const QString amount = amountText(*coupon);
    const QFontMetrics badgeMetrics(f.badge);
    const int firstHeight =
        std::max(QFontMetrics(f.code).height(), badgeMetrics.height() + 2 * kBadgePaddingY);
    const int badgeWidth = badgeMetrics.horizontalAdvance(amount) + 2 * kBadgePaddingX;
    const int badgeHeight = badgeMetrics.height() + 2 * kBadgePaddingY;
    // QRect::right() is left + width - 1, hence the + 1: with the area's right at 189 and a width
    // of 50 the capsule runs from 140 to 189.
    const QRect badge(area.right() - badgeWidth + 1, area.top() + (firstHeight - badgeHeight) / 2, badgeWidth,
                      badgeHeight);
    const QColor badgeFill = (opt.state & QStyle::State_Selected)
                                 ? XQUIStyle::color(XQUIColor::onAccent, 0.2, widget)
                                 : XQUIStyle::withOpacity(accent, 0.1);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeFill);
    painter->drawRoundedRect(QRectF(badge), badgeHeight / 2.0, badgeHeight / 2.0);
    painter->setFont(f.badge);
    // Also replaces the NoPen set for the fill, with which no text would be drawn.
    painter->setPen((opt.state & QStyle::State_Selected) ? primary : accent);
    painter->drawText(badge, Qt::AlignCenter, amount);

    // The code, cut at the tail where it meets the capsule.
    const QRect codeRect(area.left(), area.top(), badge.left() - 8 - area.left(), firstHeight);
    // The capsule is measured first and the code gets the rest, 8 pixels short of it: with the
    // capsule at 140 and the area at 10 that is 140 - 8 - 10 = 122. A longer amount therefore
    // shortens the code.
    painter->setFont(f.code);
    painter->setPen(primary);
    painter->drawText(codeRect, Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(qs(coupon->code), f.code, codeRect.width()));

    // The 2 is the same gap between the lines that sizeHint() counts.
    const QRect typeRect(area.left(), area.top() + firstHeight + 2, area.width(),
                         QFontMetrics(f.type).height());
    painter->setFont(f.type);
    painter->setPen((opt.state & QStyle::State_Selected) ? primary : secondary);
    painter->drawText(typeRect, Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(discountTypeText(*coupon), f.type, typeRect.width()));
    painter->restore();
}
