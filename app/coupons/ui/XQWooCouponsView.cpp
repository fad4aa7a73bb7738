#include "XQWooCouponsView.h"

#include "XQCouponsUIKit.h"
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

// What a row shows; rows whose texts are unchanged need no model reset.
bool sameRows(const std::vector<XQWooCoupon>& a, const std::vector<XQWooCoupon>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].code != b[i].code || a[i].amount != b[i].amount ||
            a[i].discount_type != b[i].discount_type)
            return false;
    return true;
}

constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 4;
constexpr int kBadgePaddingX = 8;
constexpr int kBadgePaddingY = 3;

} // namespace

// ---- model ------------------------------------------------------------------------------------

void XQWooCouponListModel::setCoupons(std::vector<XQWooCoupon> coupons) {
    if (sameRows(m_coupons, coupons)) {
        m_coupons = std::move(coupons);
        return;
    }
    beginResetModel();
    m_coupons = std::move(coupons);
    endResetModel();
}

const XQWooCoupon* XQWooCouponListModel::coupon(int row) const {
    if (row < 0 || row >= int(m_coupons.size()))
        return nullptr;
    return &m_coupons[size_t(row)];
}

int XQWooCouponListModel::rowOf(int64_t id) const {
    for (size_t i = 0; i < m_coupons.size(); ++i)
        if (m_coupons[i].id == id)
            return int(i);
    return -1;
}

int XQWooCouponListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_coupons.size());
}

QVariant XQWooCouponListModel::data(const QModelIndex& index, int role) const {
    const XQWooCoupon* c = coupon(index.row());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return qs(c->code);
    case IdRole:
        return QVariant::fromValue<qlonglong>(c->id);
    default:
        return {};
    }
}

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

RowFonts rowFonts(const QWidget* widget) {
    return {XQCouponsUIKit::font(13, QFont::Bold, widget), XQCouponsUIKit::font(12, QFont::Black, widget),
            XQCouponsUIKit::font(10, QFont::Medium, widget)};
}

} // namespace

QSize XQWooCouponLineView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const RowFonts f = rowFonts(option.widget);
    const int first =
        std::max(QFontMetrics(f.code).height(), QFontMetrics(f.badge).height() + 2 * kBadgePaddingY);
    const int height = kRowPaddingY + first + 2 + QFontMetrics(f.type).height() + kRowPaddingY + 4;
    return QSize(200, height);
}

void XQWooCouponLineView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const XQWooCouponListModel*>(index.model());
    const XQWooCoupon* coupon = model ? model->coupon(index.row()) : nullptr;
    if (!coupon)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (opt.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(opt.rect).adjusted(4, 1, -4, -1), 6, 6);
        painter->fillPath(path, opt.palette.color(QPalette::Highlight));
    } else {
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    }

    const RowFonts f = rowFonts(widget);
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
    const QRect badge(area.right() - badgeWidth + 1, area.top() + (firstHeight - badgeHeight) / 2, badgeWidth,
                      badgeHeight);
    QColor badgeFill = (opt.state & QStyle::State_Selected) ? QColor(255, 255, 255) : accent;
    badgeFill.setAlphaF((opt.state & QStyle::State_Selected) ? 0.2 : 0.1);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeFill);
    painter->drawRoundedRect(QRectF(badge), badgeHeight / 2.0, badgeHeight / 2.0);
    painter->setFont(f.badge);
    painter->setPen((opt.state & QStyle::State_Selected) ? primary : accent);
    painter->drawText(badge, Qt::AlignCenter, amount);

    // The code, cut at the tail where it meets the capsule.
    const QRect codeRect(area.left(), area.top(), badge.left() - 8 - area.left(), firstHeight);
    painter->setFont(f.code);
    painter->setPen(primary);
    painter->drawText(codeRect, Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(qs(coupon->code), f.code, codeRect.width()));

    const QRect typeRect(area.left(), area.top() + firstHeight + 2, area.width(),
                         QFontMetrics(f.type).height());
    painter->setFont(f.type);
    painter->setPen((opt.state & QStyle::State_Selected) ? primary : secondary);
    painter->drawText(typeRect, Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(discountTypeText(*coupon), f.type, typeRect.width()));
    painter->restore();
}

// ---- list -------------------------------------------------------------------------------------

XQWooCouponList::XQWooCouponList(std::shared_ptr<XQWooCouponStore> couponStore,
                                 std::shared_ptr<XQWooStore> wooStore,
                                 XQBinding<std::optional<int64_t>> selectedCouponId,
                                 XQBinding<QString> searchText, QWidget* parent)
    : QWidget(parent), m_couponStore(std::move(couponStore)), m_wooStore(std::move(wooStore)),
      m_selectedCouponId(std::move(selectedCouponId)), m_searchText(std::move(searchText)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("couponSearch"));
    m_search->setPlaceholderText(tr("Search coupons..."));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(XQSymbol::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    m_search->setText(m_searchText.get());
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_searchText.set(text); });
    searchLayout->addWidget(m_search);
    column->addWidget(searchRow);

    m_model = new XQWooCouponListModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("couponList"));
    XQUIFocusRing::attach(m_view, 0);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new XQWooCouponLineView(m_view));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->installEventFilter(this);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_restoring)
            return;
        const QModelIndexList rows = m_view->selectionModel()->selectedRows();
        if (rows.isEmpty())
            m_selectedCouponId.set(std::nullopt);
        else
            m_selectedCouponId.set(rows.front().data(XQWooCouponListModel::IdRole).toLongLong());
    });
    column->addWidget(m_view, 1);

    // "Loading..." over the list while the first coupons come.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("loadingOverlay"));
    auto* overlayRow = new QHBoxLayout(m_overlay);
    overlayRow->setContentsMargins(8, 8, 8, 8);
    overlayRow->addWidget(new XQUISpinner(16, m_overlay));
    auto* loading = new XQUIPlainLabel(tr("Loading..."), m_overlay);
    loading->setObjectName(QStringLiteral("loadingLabel"));
    overlayRow->addWidget(loading);
    m_overlay->setVisible(false);

    column->addWidget(new XQUIDivider(this));
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("couponListBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 10, 10, 10);
    m_create = new XQUICapsuleButton(
        QStringLiteral("Coupon"), QStringLiteral("plus.circle.fill"), XQUICapsuleButtonStyle::accent(),
        XQUICapsuleButtonSize::small, [this] { createCoupon(); }, bar);
    m_create->setToolTip(tr("Create Coupon"));
    barRow->addWidget(m_create);
    barRow->addStretch(1);

    auto* refreshLabel = new QWidget;
    auto* refreshRow = new QHBoxLayout(refreshLabel);
    refreshRow->setContentsMargins(0, 0, 0, 0);
    refreshRow->setSpacing(4);
    m_refreshSpinner = new XQUISpinner(10, refreshLabel);
    m_refreshSpinner->setVisible(false);
    m_refreshIcon = new XQUIPlainLabel(refreshLabel);
    m_refreshIcon->setPixmap(
        XQSymbol::icon(QStringLiteral("arrow.clockwise"),
                       XQUICapsuleButton::foregroundColor(XQUICapsuleButton::backgroundColor(
                           XQUICapsuleButtonStyle::gray(), XQUIStyle::isDark(this), this)))
            .pixmap(12, 12));
    refreshRow->addWidget(m_refreshSpinner);
    refreshRow->addWidget(m_refreshIcon);
    refreshRow->addWidget(new XQUIPlainLabel(tr("Refresh"), refreshLabel));
    m_refresh = new XQUICapsuleButton(
        XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
        [this] {
            // Every press downloads, also while a download runs.
            if (m_couponStore)
                m_couponStore->download();
        },
        refreshLabel, bar);
    barRow->addWidget(m_refresh);
    column->addWidget(bar);

    // The spinner and the overlay follow the download's announcements, each as it comes.
    if (m_couponStore) {
        m_downloading = m_couponStore->isDownloading();
        const auto follow = [this](bool downloading) {
            m_downloading = downloading;
            showDownloading();
        };
        connect(m_couponStore.get(), &XQWooCouponStore::downloadStarted, this, [follow] { follow(true); });
        connect(m_couponStore.get(), &XQWooCouponStore::downloadEnded, this, [follow] { follow(false); });
        connect(m_couponStore.get(), &XQWooCouponStore::downloadFailed, this, [follow] { follow(false); });
    }
    refresh();
}

void XQWooCouponList::showDownloading() {
    const bool downloading = m_couponStore && m_downloading;
    m_refreshSpinner->setVisible(downloading);
    m_refreshIcon->setVisible(!downloading);
    m_overlay->setVisible(downloading && m_couponStore->couponList().empty());
    placeOverlay();
}

XQWooCouponEditorView* XQWooCouponList::editor() const {
    return m_editor;
}

QWidget* XQWooCouponList::refreshSpinner() const {
    return m_refreshSpinner;
}

std::vector<XQWooCoupon> XQWooCouponList::filteredCoupons() const {
    if (!m_couponStore)
        return {};
    const QString search = m_searchText.get();
    if (search.isEmpty())
        return m_couponStore->couponList();
    const std::string query = search.toStdString();
    std::vector<XQWooCoupon> result;
    for (const XQWooCoupon& c : m_couponStore->couponList())
        if (xq::xqSearchContains(c.code, query) ||
            (c.description && xq::xqSearchContains(*c.description, query)))
            result.push_back(c);
    return result;
}

void XQWooCouponList::refresh() {
    if (m_search->text() != m_searchText.get()) {
        const QSignalBlocker block(m_search);
        m_search->setText(m_searchText.get());
    }
    m_restoring = true;
    m_model->setCoupons(filteredCoupons());
    m_restoring = false;
    restoreSelection();
    showDownloading();
    m_view->viewport()->update();
}

void XQWooCouponList::restoreSelection() {
    // The selection belongs to the screen: a hidden or vanished coupon stays selected there.
    m_restoring = true;
    const std::optional<int64_t> id = m_selectedCouponId.get();
    const int row = id ? m_model->rowOf(*id) : -1;
    if (row < 0) {
        m_view->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = m_model->index(row);
        if (!m_view->selectionModel()->isSelected(index))
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_restoring = false;
}

void XQWooCouponList::placeOverlay() {
    if (!m_overlay->isVisible())
        return;
    m_overlay->adjustSize();
    const QRect area = m_view->geometry();
    m_overlay->move(area.center() - QPoint(m_overlay->width() / 2, m_overlay->height() / 2));
    m_overlay->raise();
}

bool XQWooCouponList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void XQWooCouponList::createCoupon() {
    if (m_editor)
        return;
    m_editor = new XQWooCouponEditorView(m_couponStore, m_wooStore, std::nullopt, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}

// ---- screen -----------------------------------------------------------------------------------

XQWooCouponsView::XQWooCouponsView(std::shared_ptr<XQWooCouponStore> couponStore,
                                   std::shared_ptr<XQWooStore> wooStore, QWidget* parent)
    : QWidget(parent), m_couponStore(std::move(couponStore)), m_wooStore(std::move(wooStore)) {
    setObjectName(QStringLiteral("couponsView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);

    m_sidebar = new QWidget(m_splitter);
    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(m_sidebar);
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    auto* title = new XQUIPlainLabel(tr("COUPONS"), header);
    title->setFont(XQCouponsUIKit::font(11, QFont::Bold, title));
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, XQUIStyle::color(XQUIColor::secondary, title));
    title->setPalette(secondary);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(new XQUIDivider(m_sidebar));
    m_list = new XQWooCouponList(m_couponStore, m_wooStore,
                                 XQBinding<std::optional<int64_t>>(
                                     [this] { return m_selectedCouponId; },
                                     [this](const std::optional<int64_t>& id) { setSelectedCouponId(id); }),
                                 XQBinding<QString>([this] { return m_searchText; },
                                                    [this](const QString& text) {
                                                        m_searchText = text;
                                                        m_list->refresh();
                                                    }),
                                 m_sidebar);
    column->addWidget(m_list, 1);

    m_pane = new QStackedWidget(m_splitter);
    m_placeholder = new QWidget(m_pane);
    m_placeholder->setObjectName(QStringLiteral("couponPlaceholder"));
    auto* empty = new QVBoxLayout(m_placeholder);
    empty->addStretch(1);
    auto* icon = new XQUIPlainLabel(m_placeholder);
    icon->setPixmap(
        XQSymbol::icon(QStringLiteral("ticket.fill"), XQUIStyle::color(XQUIColor::secondary, icon))
            .pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new XQUIPlainLabel(tr("Select a Coupon"), m_placeholder);
    emptyTitle->setFont(XQUIStyle::font(XQUITextStyle::title2, QFont::Bold, emptyTitle));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText =
        new XQUIPlainLabel(tr("Choose a coupon from the list to view its details."), m_placeholder);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setPalette(secondary);
    empty->addWidget(icon);
    empty->addSpacing(8);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_pane->addWidget(m_placeholder);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_pane);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdeal, 700});
    layout->addWidget(m_splitter);

    if (m_couponStore) {
        auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
        connect(m_couponStore.get(), &XQWooCouponStore::objectWillChange, deferred,
                &XQDeferredRefresh::schedule);
    }
    refresh();
}

void XQWooCouponsView::setSelectedCouponId(std::optional<int64_t> id) {
    m_selectedCouponId = id;
    refresh();
}

bool XQWooCouponsView::showsDetail() const {
    return m_detail && m_pane->currentWidget() == m_detail;
}

void XQWooCouponsView::refresh() {
    m_list->refresh();
    const XQWooCoupon* shown = nullptr;
    if (m_selectedCouponId && m_couponStore)
        for (const XQWooCoupon& c : m_couponStore->couponList())
            if (c.id == *m_selectedCouponId) {
                shown = &c;
                break;
            }
    if (!shown) {
        m_pane->setCurrentWidget(m_placeholder);
        return;
    }
    if (!m_detail) {
        m_detail = new XQWooCouponDetailView(m_couponStore, m_wooStore, *shown, m_pane);
        m_pane->addWidget(m_detail);
    } else {
        m_detail->setCoupon(*shown);
    }
    m_pane->setCurrentWidget(m_detail);
}

void XQWooCouponsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The cached list is enough to start with; only an empty one asks the shop.
    if (!event->spontaneous() && m_couponStore && m_couponStore->couponList().empty())
        m_couponStore->download();
}
