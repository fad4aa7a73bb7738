/*
 * Shows the store's coupons as a searchable list with buttons to create one and to download again.
 * The search text and the selected id live outside this widget, behind two bindings: the user's
 * edits are written to them, and refresh() reads them back into the field and the view. The
 * store's signals drive only the spinner, the overlay and the failure line; the rows change when
 * refresh() is called. m_restoring marks selection changes made by the code, which must not be
 * written back as the user's choice.
 */
#include "XQWooCouponList.h"

#include "XQDeferredRefresh.h"
#include "XQSymbol.h"
#include "XQText.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIOneLine.h"
#include "XQUIPlainLabel.h"
#include "XQUIRefreshLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponLineView.h"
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
    XQUIOneLine::keep(m_search);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(XQSymbol::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    // Filled before textChanged is connected, so the first text is not written back. The screen's
    // setter calls refresh() on its list pointer, which is not set until this constructor has
    // returned.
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
    // Holds because the delegate's sizeHint() ignores the index; if rows ever differ in height,
    // this has to go.
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The overlay is placed by hand over the view, so eventFilter() must learn when the view moves
    // or changes size.
    m_view->installEventFilter(this);
    // Connected after setModel(), which gives the view a new selection model; another setModel()
    // later would leave this connection behind on the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Without this guard a search that hides the selected row would clear the selected id, and
        // the screen's setter would call refresh() from within refresh().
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
    // The overlay is in no layout, so that it can lie over the rows without pushing them;
    // showDownloading() shows it and placeOverlay() centres it.
    m_overlay->setVisible(false);

    // What the shop answered to the last download, save or delete that failed.
    m_error = new XQUICaptionMessage(XQUIColor::destructive, QMargins(10, 6, 10, 6), this);
    m_error->setObjectName(QStringLiteral("couponError"));
    column->addWidget(m_error);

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

    // Handed to the button below, and kept here as well because showDownloading() switches its
    // loading state.
    m_refreshLabel = new XQUIRefreshLabel(tr("Refresh"));
    m_refresh = new XQUICapsuleButton(
        XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
        [this] {
            // Every press downloads, also while a download runs.
            if (m_couponStore)
                m_couponStore->download();
        },
        m_refreshLabel, bar);
    barRow->addWidget(m_refresh);
    column->addWidget(bar);

    // The spinner and the overlay follow the download's announcements, each as it comes.
    if (m_couponStore) {
        // A download may have started before this list was made, so the flag begins with the
        // store's state and follows the signals from there.
        m_downloading = m_couponStore->isDownloading();
        const auto follow = [this](bool downloading) {
            m_downloading = downloading;
            showDownloading();
        };
        // With this widget as the context the connections end when it is destroyed, even if the
        // shared store lives on.
        connect(m_couponStore.get(), &XQWooCouponStore::downloadStarted, this, [follow] { follow(true); });
        connect(m_couponStore.get(), &XQWooCouponStore::downloadEnded, this, [follow] { follow(false); });
        connect(m_couponStore.get(), &XQWooCouponStore::downloadFailed, this, [follow] { follow(false); });
        connect(m_couponStore.get(), &XQWooCouponStore::lastErrorChanged, this, [this] { showError(); });
    }
    // These come last because they use the widgets made above; both also work without a store.
    showError();
    refresh();
}

void XQWooCouponList::showError() {
    const std::optional<std::string> error = m_couponStore ? m_couponStore->lastError() : std::nullopt;
    m_error->setText(QString::fromStdString(error.value_or("")));
    m_error->setVisible(error.has_value());
}

// The overlay needs a running download and a store with no coupons at all. With 12 coupons loaded,
// or with a search that matches none of them, only the refresh label shows the download.
// placeOverlay() comes after setVisible() because it skips a hidden overlay.
void XQWooCouponList::showDownloading() {
    const bool downloading = m_couponStore && m_downloading;
    m_refreshLabel->setLoading(downloading);
    m_overlay->setVisible(downloading && m_couponStore->couponList().empty());
    placeOverlay();
}

// Null while no editor exists: the sheet is deleted when it closes, and the QPointer then clears
// itself.
XQWooCouponEditorView* XQWooCouponList::editor() const {
    return m_editor;
}

QWidget* XQWooCouponList::refreshSpinner() const {
    return m_refreshLabel->spinner();
}

// Returns copies, so the model's rows do not depend on the store's list. A coupon passes when its
// code or its description matches; one without a description is judged by its code alone.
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
    // While the user types, the two are already equal and the field is left alone, since setText()
    // would move the cursor to the end. The blocker keeps a text set from outside from going back
    // through the binding.
    if (m_search->text() != m_searchText.get()) {
        const QSignalBlocker block(m_search);
        m_search->setText(m_searchText.get());
    }
    m_restoring = true;
    // A model reset drops the view's selection, so restoreSelection() has to follow.
    m_model->setCoupons(filteredCoupons());
    m_restoring = false;
    restoreSelection();
    showDownloading();
    // The model announces nothing when it finds the rows unchanged, so the repaint is asked for
    // here.
    m_view->viewport()->update();
}

// Brings the view in line with the bound id and never writes to the binding. If coupon 7 is
// selected and a search hides it, rowOf() gives -1 and the view selects nothing, but the id stays
// 7, and its row is selected again once the search is cleared.
void XQWooCouponList::restoreSelection() {
    // The selection belongs to the screen: a hidden or vanished coupon stays selected there.
    m_restoring = true;
    const std::optional<int64_t> id = m_selectedCouponId.get();
    const int row = id ? m_model->rowOf(*id) : -1;
    if (row < 0) {
        m_view->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = m_model->index(row);
        // After a skipped reset the row can still be selected; then the current index is not
        // touched either.
        if (!m_view->selectionModel()->isSelected(index))
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_restoring = false;
}

void XQWooCouponList::placeOverlay() {
    if (!m_overlay->isVisible())
        return;
    // The size must be settled before centring: an overlay of 100 by 32 over a centre of (150,
    // 300) goes to (100, 284). The view and the overlay are both children of this widget, so they
    // share its coordinates.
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
    // One editor at a time: a second press while the sheet exists does nothing.
    if (m_editor)
        return;
    m_editor = new XQWooCouponEditorView(m_couponStore, m_wooStore, std::nullopt, this);
    // Closing destroys the sheet, which empties m_editor and lets the next press open a new one.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}
