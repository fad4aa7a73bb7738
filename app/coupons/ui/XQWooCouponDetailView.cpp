#include "XQWooCouponDetailView.h"

#include "XQDeferredRefresh.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUICopiedBadge.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIPaneWidth.h"
#include "XQUIPlainLabel.h"
#include "XQUIQuestion.h"
#include "XQUIScrollFollowsFocus.h"
#include "XQUISheetFocus.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
#include "XQUIWrappedLabel.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The room between the groups' rows, under a group's title, between two groups, and between a
// label and its value.
constexpr int kRowGap = 8;
constexpr int kTitleGap = 10;
constexpr int kGroupGap = 20;
constexpr int kLabelGap = 20;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The code: one click anywhere on it copies it, whole. It is never cut: a code longer than the
// pane's line wraps, anywhere where it has no blank, so its length never widens the pane.
class CodeLabel : public XQUIWrappedLabel {
public:
    CodeLabel(std::function<void()> onClick, QWidget* parent)
        : XQUIWrappedLabel(QString(), parent), m_onClick(std::move(onClick)) {
        setLeastCharacters(6);
        // A code that does not fit its line takes a smaller size, down to about the body's,
        // before it is split.
        setShrinksPast(1, 0.45);
        setCursor(Qt::PointingHandCursor);
        // The keyboard copies too: Tab reaches the code, Space or Return copies it.
        setFocusPolicy(Qt::TabFocus);
        XQUIFocusRing::attach(this, 6);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !event->isAutoRepeat()) {
            event->accept();
            m_onClick();
            return;
        }
        XQUIWrappedLabel::keyPressEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// A row's label or value: a figure, an amount, a date or a label is whole.
QLabel* wholeLabel(const QString& text, QWidget* parent) {
    auto* label = new XQUIPlainLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    XQUIWholeText::mark(label);
    return label;
}

// A free text (e-mails, a product's name) wraps in the width it is given, whatever its length;
// e-mail addresses never break at a hyphen.
QLabel* wrappedLabel(const QString& text, QWidget* parent, XQUIWrappedLabel::Kind kind) {
    return new XQUIWrappedLabel(text, parent, kind);
}

} // namespace

XQWooCouponDetailView::XQWooCouponDetailView(std::shared_ptr<XQWooCouponStore> couponStore,
                                             std::shared_ptr<XQWooStore> wooStore, XQWooCoupon coupon,
                                             QWidget* parent)
    : QWidget(parent), m_couponStore(std::move(couponStore)), m_wooStore(std::move(wooStore)),
      m_coupon(std::move(coupon)) {
    setObjectName(QStringLiteral("couponDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header bar with the two buttons at the trailing end.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 10, 10, 10);
    headerRow->setSpacing(12);
    headerRow->addStretch(1);
    m_editButton = new XQUICapsuleButton(
        QStringLiteral("Edit"), QStringLiteral("pencil"), XQUICapsuleButtonStyle::accent(),
        XQUICapsuleButtonSize::small, [this] { edit(); }, header);
    m_deleteButton = new XQUICapsuleButton(
        QStringLiteral("Delete"), QStringLiteral("trash"),
        XQUICapsuleButtonStyle::custom(XQUIStyle::color(XQUIColor::destructive, this)),
        XQUICapsuleButtonSize::small, [this] { askToDelete(); }, header);
    headerRow->addWidget(m_editButton);
    headerRow->addWidget(m_deleteButton);
    outer->addWidget(header);
    outer->addWidget(new XQUIDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A frame around the coupon's texts, not a control: no Tab stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("couponDetailScroll"));
    XQUIScrollFollowsFocus::install(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);

    // Top row: code, badge and description on the leading side, amount and type trailing.
    auto* top = new QHBoxLayout;
    auto* leading = new QVBoxLayout;
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    m_code = new CodeLabel([this] { copyCode(); }, content);
    m_code->setFont(XQUIStyle::systemFont(32, QFont::Bold, m_code));
    m_badge = new XQUICopiedBadge(QStringLiteral("Copied!"), XQUICopiedBadgeLook::capsule, content);
    // It moves in from the trailing edge and fades in with a spring, and goes the same way
    // easing in and out.
    m_badge->setTransition({true, XQUIStyle::spring(0.5, 1.0), XQUIStyle::easeInOut(0.35)});
    codeRow->addWidget(m_code);
    codeRow->addStretch(1);
    // The badge stands over the pane, so nothing moves or re-wraps as it comes and goes: after the
    // code's last line where the code's column has room for it there, else over the end of that
    // line; centred on that line.
    m_badge->floatOver(m_code, [this, codeRow](QSize size) {
        const auto* code = static_cast<const XQUIWrappedLabel*>(m_code);
        const QRect box = code->contentsRect().translated(code->pos());
        const QFontMetrics fm(code->fontAt(box.width()));
        const QList<XQUIWrappedLine> lines = code->shownLines();
        const int lineHeight = fm.lineSpacing();
        const int end =
            lines.isEmpty() ? 0 : lines.last().indent + fm.horizontalAdvance(lines.last().text.trimmed());
        const QRect column = codeRow->geometry();
        const int beside = box.left() + end + codeRow->spacing();
        const int lastLine = int(std::max<qsizetype>(0, lines.size() - 1));
        // After the code's last line where the line has room for it; else under the code, where
        // it hides a moment of the description rather than the code just copied.
        // Centred on that line, though never up over the line before it.
        const int centred = (lineHeight - size.height()) / 2;
        if (beside + size.width() <= column.right() + 1)
            return QPoint(beside, box.top() + lastLine * lineHeight +
                                      (lastLine > 0 ? std::max(0, centred) : centred));
        return QPoint(box.left(), box.top() + (lastLine + 1) * lineHeight + codeRow->spacing() / 2);
    });
    leading->addLayout(codeRow);
    m_description = new XQUIWrappedLabel(QString(), content);
    m_description->setFont(XQUIStyle::font(XQUITextStyle::title3, m_description));
    XQUIStyle::setTextColor(m_description, XQUIStyle::color(XQUIColor::secondary, m_description));
    leading->addWidget(m_description);
    top->addLayout(leading, 1);

    auto* trailing = new QVBoxLayout;
    m_amount = new XQUIPlainLabel(QString(), content);
    m_amount->setFont(XQUIStyle::systemFont(32, QFont::Black, m_amount));
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The amount and its kind are never cut: the code beside them gives way.
    XQUIWholeText::mark(m_amount);
    XQUIStyle::setTextColor(m_amount, XQUIStyle::color(XQUIColor::accent, m_amount));
    m_type = new XQUIPlainLabel(QString(), content);
    m_type->setFont(XQUIStyle::font(XQUITextStyle::headline, m_type));
    m_type->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    XQUIWholeText::mark(m_type);
    XQUIStyle::setTextColor(m_type, XQUIStyle::color(XQUIColor::secondary, m_type));
    trailing->addWidget(m_amount);
    trailing->addWidget(m_type);
    trailing->addStretch(1);
    top->addLayout(trailing);
    column->addLayout(top);
    column->addWidget(new XQUIDivider(content));

    // The groups share one grid, so every group's values start at one x: after the widest label
    // of all of them.
    m_groups = new QWidget(content);
    m_groupsLayout = new QGridLayout(m_groups);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setHorizontalSpacing(kLabelGap);
    m_groupsLayout->setVerticalSpacing(kRowGap);
    m_groupsLayout->setColumnStretch(1, 1);
    column->addWidget(m_groups);
    column->addStretch(1);
    scroll->setWidget(content);
    // It scrolls up and down only: the pane is as wide as the coupon's whole texts need, and the
    // window, not the pane, scrolls sideways where it is narrower.
    XQUIPaneWidth::holdContentWidth(scroll);
    m_scroll = scroll;
    outer->addWidget(scroll, 1);

    if (m_wooStore) {
        // Product names appear once the shop's product list arrives.
        auto* deferred = new XQDeferredRefresh(this, [this] { rebuildGroups(); });
        connect(m_wooStore.get(), &XQWooStore::objectWillChange, deferred, &XQDeferredRefresh::schedule);
    }
    refresh();
}

XQWooCouponEditorView* XQWooCouponDetailView::editor() const {
    return m_editor;
}

QMessageBox* XQWooCouponDetailView::deleteConfirmation() const {
    return m_confirmation;
}

void XQWooCouponDetailView::setCoupon(XQWooCoupon coupon) {
    m_coupon = std::move(coupon);
    refresh();
}

QString XQWooCouponDetailView::amountText() const {
    return qs(m_coupon.amountText());
}

void XQWooCouponDetailView::refresh() {
    m_code->setText(qs(m_coupon.code));
    const bool hasDescription = m_coupon.description && !m_coupon.description->empty();
    m_description->setText(hasDescription ? qs(*m_coupon.description) : QString());
    m_description->setVisible(hasDescription);
    m_amount->setText(amountText());
    m_type->setText(qs(m_coupon.discountTypeText()));
    rebuildGroups();
}

void XQWooCouponDetailView::rebuildGroups() {
    const XQWooCoupon& c = m_coupon;
    const auto yesNo = [](const std::optional<bool>& flag) {
        return flag.value_or(false) ? tr("Yes") : tr("No");
    };
    const auto number = [](int64_t value) { return QString::number(value); };

    struct Group {
        QString title;
        std::vector<std::pair<QString, QString>> rows;
    };
    std::vector<Group> groups;
    groups.push_back({tr("Details"),
                      {{tr("Expires:"), c.date_expires ? qs(*c.date_expires) : QStringLiteral("Never")},
                       {tr("Individual Use:"), yesNo(c.individual_use)},
                       {tr("Free Shipping:"), yesNo(c.free_shipping)},
                       {tr("Exclude Sale Items:"), yesNo(c.exclude_sale_items)}}});
    groups.push_back({tr("Usage"),
                      {{tr("Usage Count:"), number(c.usage_count.value_or(0))},
                       {tr("Usage Limit:"), c.usage_limit ? number(*c.usage_limit) : tr("Unlimited")},
                       {tr("Limit Per User:"),
                        c.usage_limit_per_user ? number(*c.usage_limit_per_user) : tr("Unlimited")}}});
    Group restrictions{
        tr("Restrictions"),
        {{tr("Min Amount:"), c.minimum_amount ? qs(*c.minimum_amount) : QStringLiteral("0.00")},
         {tr("Max Amount:"), c.maximum_amount ? qs(*c.maximum_amount) : QStringLiteral("No limit")}}};
    if (c.email_restrictions && !c.email_restrictions->empty()) {
        QStringList emails;
        for (const std::string& email : *c.email_restrictions)
            emails << qs(email);
        restrictions.rows.emplace_back(tr("Emails:"), emails.join(QStringLiteral(", ")));
    }
    // The products' names, each an entry of its own under the one before.
    QStringList names;
    if (c.product_ids && !c.product_ids->empty()) {
        for (int64_t id : *c.product_ids) {
            QString name = QStringLiteral("ID: ") + number(id);
            if (m_wooStore)
                for (const XQWooProduct& product : m_wooStore->productList())
                    if (product.id == id) {
                        name = qs(product.name);
                        break;
                    }
            names << name;
        }
        restrictions.rows.emplace_back(tr("Products:"), names.join(QLatin1Char('\n')));
    }
    groups.push_back(std::move(restrictions));

    const QStringList freeTexts{tr("Emails:"), tr("Products:")};
    // Rebuilt whole: the rows present depend on the coupon.
    while (QLayoutItem* item = m_groupsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    int row = 0;
    for (const Group& group : groups) {
        auto* title = new XQUIPlainLabel(group.title, m_groups);
        title->setFont(XQUIStyle::font(XQUITextStyle::headline, title));
        // A title stands 10 above its rows, and a group 20 below the one before it.
        title->setContentsMargins(0, row == 0 ? 0 : kGroupGap - kRowGap, 0, kTitleGap - kRowGap);
        m_groupsLayout->addWidget(title, row++, 0, 1, 2);
        for (const auto& [label, value] : group.rows) {
            m_groupsLayout->addWidget(wholeLabel(label, m_groups), row, 0, Qt::AlignLeft | Qt::AlignTop);
            // The figures, amounts and dates are whole, at their own width; the e-mails and product
            // names wrap in the whole of the column, the rest of the pane's width: the row is as
            // high as their lines need at the width they are drawn in.
            const bool whole = !freeTexts.contains(label);
            if (whole) {
                m_groupsLayout->addWidget(wholeLabel(value, m_groups), row, 1, Qt::AlignLeft | Qt::AlignTop);
            } else if (label == tr("Products:")) {
                // A name that wraps stays apart from the next one.
                auto* entries = new QWidget(m_groups);
                auto* stack = new QVBoxLayout(entries);
                stack->setContentsMargins(0, 0, 0, 0);
                stack->setSpacing(kRowGap);
                for (const QString& name : names)
                    stack->addWidget(wrappedLabel(name, entries, XQUIWrappedLabel::Kind::words));
                m_groupsLayout->addWidget(entries, row, 1);
            } else {
                m_groupsLayout->addWidget(wrappedLabel(value, m_groups, XQUIWrappedLabel::Kind::addresses),
                                          row, 1);
            }
            m_rows.emplace_back(label, value);
            ++row;
        }
    }
    // Behind the screen's placeholder the pane still asks for the width these rows need.
    if (!isVisible())
        XQUIPaneWidth::refitContentWidth(m_scroll);
}

std::vector<std::pair<QString, QString>> XQWooCouponDetailView::rows() const {
    return m_rows;
}

void XQWooCouponDetailView::copyCode() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(qs(m_coupon.code));
    clipboard->setMimeData(data);
    setShowingCopiedFeedback(true);
    // Every copy hides the badge on its own; the first hiding ends it.
    QTimer::singleShot(m_feedbackDuration, this, [this] { setShowingCopiedFeedback(false); });
}

void XQWooCouponDetailView::setShowingCopiedFeedback(bool show) {
    m_showingCopiedFeedback = show;
    m_badge->setPresent(show);
}

void XQWooCouponDetailView::edit() {
    if (m_editor)
        return;
    m_editor = new XQWooCouponEditorView(m_couponStore, m_wooStore, m_coupon, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}

void XQWooCouponDetailView::askToDelete() {
    if (m_confirmation)
        return;
    const int64_t id = m_coupon.id;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteCouponConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    XQUISheetFocus::takeOnShow(box);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Delete Coupon?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Delete Coupon?"));
    box->setInformativeText(tr("Are you sure you want to delete the coupon '") + qs(m_coupon.code) +
                            tr("'? This action cannot be undone."));
    // The message holds the code as the shop has it: never markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    XQUIQuestion::fit(box);
    QPushButton* remove = box->addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    std::weak_ptr<XQWooCouponStore> store = m_couponStore;
    connect(box, &QMessageBox::buttonClicked, this, [store, remove, id](QAbstractButton* button) {
        if (button != remove)
            return;
        if (auto s = store.lock())
            s->deleteCoupon(id);
    });
    m_confirmation = box;
    box->open();
}
