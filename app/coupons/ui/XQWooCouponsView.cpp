/*
 * Lays out the coupon screen: the list in a sidebar and, beside it, either a placeholder or the
 * selected coupon's detail. The screen owns the selected id and the search text, and the list
 * reads and writes both through bindings. A new selection and a change in the store both end in
 * refresh(), which updates the list, looks the id up in the store and picks the page; a new search
 * text refreshes the list alone.
 */
#include "XQWooCouponsView.h"

#include "XQDeferredRefresh.h"
#include "XQSymbol.h"
#include "XQText.h"
#include "XQUICapsuleButton.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIPaneWidth.h"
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
    XQUIPaneWidth::keep(m_sidebar, sidebarMinimum, sidebarMaximum);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(m_sidebar);
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    auto* title = new XQUIPlainLabel(tr("COUPONS"), header);
    title->setFont(XQUIStyle::systemFont(11, QFont::Bold, title));
    XQUIStyle::setTextColor(title, XQUIStyle::color(XQUIColor::secondary, title));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(new XQUIDivider(m_sidebar));
    // The list's constructor already reads both values through these bindings, but m_list is
    // assigned only after it returns. A setter called during construction would therefore reach
    // refresh() too early.
    m_list = new XQWooCouponList(m_couponStore, m_wooStore,
                                 XQBinding<std::optional<int64_t>>(
                                     this, [this] { return m_selectedCouponId; },
                                     [this](const std::optional<int64_t>& id) { setSelectedCouponId(id); }),
                                 XQBinding<QString>(
                                     this, [this] { return m_searchText; },
                                     [this](const QString& text) {
                                         // Stored first, because the list's refresh() reads the
                                         // text back through the getter. The pane is left as it
                                         // is, since a search does not change the selection.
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
    XQUIStyle::setTextColor(emptyText, XQUIStyle::color(XQUIColor::secondary, emptyText));
    empty->addWidget(icon);
    empty->addSpacing(8);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_pane->addWidget(m_placeholder);
    // The detail stands behind the placeholder from the start, so that the pane is as wide before
    // a coupon is selected as after: selecting one moves nothing in the window.
    m_detail = new XQWooCouponDetailView(m_couponStore, m_wooStore, XQWooCoupon{}, m_pane);
    // The empty coupon is not seen: the placeholder, added first, is the current page until
    // refresh() has filled the detail.
    m_pane->addWidget(m_detail);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_pane);
    // Index 0 is the sidebar and 1 the pane, by the order of the two calls above. When the window
    // grows, the pane takes the extra width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdeal, 700});
    XQUIPaneWidth::holdSplit(m_splitter);
    layout->addWidget(m_splitter);

    if (m_couponStore) {
        // Changes in the store go through XQDeferredRefresh instead of calling refresh() directly.
        auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
        connect(m_couponStore.get(), &XQWooCouponStore::objectWillChange, deferred,
                &XQDeferredRefresh::schedule);
    }
    // Needs the list and both pages, so it comes after they are built; without a store it leaves
    // the placeholder showing.
    refresh();
}

// Serves the list's clicks as well as calls from outside. It does not loop: the list's refresh()
// sets its view's selection under a guard that keeps the change from coming back here.
void XQWooCouponsView::setSelectedCouponId(std::optional<int64_t> id) {
    m_selectedCouponId = id;
    refresh();
}

// False also for a selected id that the store does not hold, not only when nothing is selected.
bool XQWooCouponsView::showsDetail() const {
    return m_pane->currentWidget() == m_detail;
}

// Looks in the store's full list, so a coupon that the search hides keeps its detail open. With 7
// selected and the store holding 3, 7 and 9, the detail shows 7; if 7 disappears, the placeholder
// returns but the id is kept, and the detail comes back should 7 reappear.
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
    // Filled before the page is switched, so that the previous coupon does not show first. It also
    // runs when the id is unchanged, which is how an edited coupon reaches the open detail.
    m_detail->setCoupon(*shown);
    m_pane->setCurrentWidget(m_detail);
}

// Spontaneous show events come from the window system, as when a minimized window is restored, and
// start no download. A shop without coupons leaves the list empty, so it is asked again each time
// the screen is shown.
void XQWooCouponsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The cached list is enough to start with; only an empty one asks the shop.
    if (!event->spontaneous() && m_couponStore && m_couponStore->couponList().empty())
        m_couponStore->download();
}
