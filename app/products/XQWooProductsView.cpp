#include "XQWooProductsView.h"

#include "XQProductsWidgets.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUIContentUnavailable.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIOneLine.h"
#include "XQUIPaneWidth.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductEditorView.h"
#include "XQWooProductLineView.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {
// The list's veil while the products download: the control background at 0.8 under a pill.
class LoaderView : public QWidget {
public:
    explicit LoaderView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("LoaderView"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new xq::products::LoadingPill(xq::products::LoadingPill::Layout::beside, this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, 0.8, this));
    }
};

// The card of a failed download, on the loader's pill: what could not be done, the shop's reason
// wrapped over as many lines as it needs, and the button that tries again.
class FailureCard : public QWidget {
public:
    explicit FailureCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path,
                   XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::controlBackground, this), 0.06));
    }
};

// The list's veil after a failed download: the loader's veil under the failure's card, which
// takes the width of the list (less a margin) so that the reason wraps rather than being cut.
class FailureView : public QWidget {
public:
    FailureView(QWidget* parent, std::function<void()> tryAgain) : QWidget(parent) {
        setObjectName(QStringLiteral("productsFailureView"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addStretch(1);
        auto* card = new FailureCard(this);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        auto* title = m_title =
            new XQUIPlainLabel(QStringLiteral("The products could not be downloaded."), card);
        title->setObjectName(QStringLiteral("productsFailureTitle"));
        title->setFont(XQUIStyle::font(XQUITextStyle::headline, card));
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        m_reason = new XQUIPlainLabel(card);
        m_reason->setObjectName(QStringLiteral("productsFailureReason"));
        m_reason->setFont(XQUIStyle::font(XQUITextStyle::subheadline, card));
        XQUIStyle::setTextColor(m_reason, XQUIStyle::color(XQUIColor::secondary));
        m_reason->setWordWrap(true);
        m_reason->setAlignment(Qt::AlignHCenter);
        // The reason may be wanted elsewhere (a message to the shop's host): it can be selected.
        m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_reason);
        m_button = new XQUICapsuleButton(QStringLiteral("Try Again"), QStringLiteral("arrow.clockwise"),
                                         XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small,
                                         std::move(tryAgain), card);
        m_button->setObjectName(QStringLiteral("tryAgainButton"));
        m_button->setToolTip(QStringLiteral("Download the products again"));
        XQUIFocusRing::attach(m_button, 100);
        column->addSpacing(4);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        layout->addWidget(card);
        layout->addStretch(1);
    }

    // Without the button: a veil that only tells (a shop without an address).
    FailureView(QWidget* parent, const QString& objectName, const QString& title, const QString& reason)
        : FailureView(parent, {}) {
        setObjectName(objectName);
        m_title->setText(title);
        setReason(reason);
        m_button->hide();
    }

    void setReason(const QString& reason) {
        m_reason->setText(reason);
        m_reason->setVisible(!reason.trimmed().isEmpty());
    }
    QLabel* reasonLabel() const { return m_reason; }
    XQUICapsuleButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, 0.8, this));
    }

private:
    QLabel* m_title = nullptr;
    QLabel* m_reason = nullptr;
    XQUICapsuleButton* m_button = nullptr;
};
} // namespace

XQWooProductsView::XQWooProductsView(std::shared_ptr<XQWooStore> woo,
                                     XQWooProductComplementaryDataStore* metadataStore, XQConfig* xqc,
                                     XQWooProductDetailView::Options detailOptions, QWidget* parent)
    : QWidget(parent), m_woo(std::move(woo)), m_metadataStore(metadataStore), m_xqc(xqc),
      m_detailOptions(std::move(detailOptions)) {
    m_lastSelection = m_woo->selectedProductId();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // Left: search, list, bottom bar.
    m_left = new QWidget(split);
    auto* column = new QVBoxLayout(m_left);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    m_search = new QLineEdit(m_left);
    m_search->setPlaceholderText(QStringLiteral("Search products..."));
    m_search->setClearButtonEnabled(true);
    XQUIOneLine::keep(m_search);
    m_search->addAction(
        XQSymbol::icon(QStringLiteral("magnifyingglass"), XQUIStyle::color(XQUIColor::secondary)),
        QLineEdit::LeadingPosition);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_model = new XQWooProductListModel(m_woo, this);
    m_list = new QListView(m_left);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new XQWooProductLineView(m_model, m_metadataStore, m_list));
    m_list->setUniformItemSizes(true);
    XQUIFocusRing::attach(m_list, 0);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_list, 1);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { userSelected(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setSearchText(text);
        syncListSelection();
    });

    column->addWidget(new XQUIDivider(m_left));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    m_productButton = new XQUICapsuleButton(
        QStringLiteral("Product"), QStringLiteral("plus"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { showProductEditor(); }, m_left);
    m_productButton->setToolTip(QStringLiteral("Create Product"));
    bar->addWidget(m_productButton);
    m_emailsButton = new XQUICapsuleButton(
        QStringLiteral("Emails"), QStringLiteral("envelope"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small,
        [this] {
            m_woo->bgCollectAllEmails();
            showEmailCollection();
        },
        m_left);
    m_emailsButton->setToolTip(QStringLiteral("Collect Emails"));
    bar->addWidget(m_emailsButton);
    bar->addStretch(1);
    m_emailCount = new XQUIPlainLabel(m_left);
    m_emailCount->setFont(XQUIStyle::font(XQUITextStyle::caption, m_left));
    XQUIStyle::setTextColor(m_emailCount, XQUIStyle::color(XQUIColor::secondary));
    bar->addWidget(m_emailCount);
    // The buttons' row, and under it the collection's line while it has something to say.
    auto* barColumn = new QVBoxLayout;
    barColumn->setContentsMargins(10, 4, 10, 10);
    barColumn->setSpacing(6);
    barColumn->addLayout(bar);
    column->addLayout(barColumn);
    // At least 240 wide, and never narrower than the buttons under the list need to show their
    // whole titles in the current font.
    XQUIPaneWidth::keep(m_left, 240, 350);
    // The collection's line, under the buttons: wrapped rather than cut in the narrow pane.
    m_emailsProgress = new QWidget(m_left);
    m_emailsProgress->setObjectName(QStringLiteral("emailsProgress"));
    auto* progress = new QHBoxLayout(m_emailsProgress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_emailsSpinner = new XQUISpinner(12, m_emailsProgress);
    progress->addWidget(m_emailsSpinner, 0, Qt::AlignTop);
    m_emailsProgressText = new XQUIPlainLabel(m_emailsProgress);
    m_emailsProgressText->setFont(XQUIStyle::font(XQUITextStyle::caption, m_left));
    XQUIStyle::setTextColor(m_emailsProgressText, XQUIStyle::color(XQUIColor::secondary));
    m_emailsProgressText->setWordWrap(true);
    progress->addWidget(m_emailsProgressText, 1);
    m_emailsFailure = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), m_emailsProgress);
    m_emailsFailure->setObjectName(QStringLiteral("emailsFailure"));
    // The reason may be wanted elsewhere (a message to the shop's host): it can be selected.
    m_emailsFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress->addWidget(m_emailsFailure, 1);
    m_emailsProgress->hide();
    barColumn->addWidget(m_emailsProgress);

    m_loader = new LoaderView(m_left);
    auto* failure = new FailureView(m_left, [this] { tryAgain(); });
    m_failureView = failure;
    m_failureReason = failure->reasonLabel();
    m_tryAgainButton = failure->button();
    m_failureView->hide();
    m_noAddressView =
        new FailureView(m_left, QStringLiteral("productsNoAddressView"),
                        QString::fromUtf8(XQWoo::noAddressTitle), QString::fromUtf8(XQWoo::noAddressHelp));
    m_noAddressView->hide();
    m_left->installEventFilter(this);
    // Down in the search goes on into the list under it.
    m_search->installEventFilter(this);

    // Right: the detail or the placeholder.
    m_right = new QStackedWidget(split);
    m_placeholder = new XQUIContentUnavailable(
        QStringLiteral("Select a Product"), QStringLiteral("tag.fill"),
        QStringLiteral("Choose a product from the list to view its orders."), m_right);
    m_right->addWidget(m_placeholder);
    // The detail is made with the screen, behind the placeholder while no product is selected: the
    // pane asks for its least width from the start, so selecting a product never widens the
    // window's content (nor moves the toolbar's tab picker a click was aimed at).
    m_detail = new XQWooProductDetailView(m_woo, m_metadataStore, m_woo->selectedProductId().value_or(0),
                                          m_detailOptions, m_right);
    m_right->addWidget(m_detail);
    split->addWidget(m_left);
    split->addWidget(m_right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 900});
    XQUIPaneWidth::holdSplit(split);

    auto* deferred = new QTimer(this);
    deferred->setSingleShot(true);
    deferred->setInterval(0);
    connect(deferred, &QTimer::timeout, this, &XQWooProductsView::refresh);
    connect(m_woo.get(), &XQWooStore::objectWillChange, deferred, qOverload<>(&QTimer::start));
    connect(m_metadataStore, &XQWooProductComplementaryDataStore::objectWillChange, m_list->viewport(),
            qOverload<>(&QWidget::update));
    // The veils follow the download's announcements, each as it comes: a start shows the loader,
    // a failure its reason (the status stays downloading), an end the list.
    m_productsDownloading = m_woo->status() == XQWooStoreStatus::downloading;
    if (const auto& reason = m_woo->productsFailureReason())
        m_productsFailure = QString::fromStdString(*reason);
    const auto follow = [this](bool downloading, std::optional<QString> failure) {
        m_productsDownloading = downloading;
        m_productsFailure = std::move(failure);
        showDownloadState();
    };
    connect(m_woo.get(), &XQWooStore::productsDownloadStarted, this,
            [follow] { follow(true, std::nullopt); });
    connect(m_woo.get(), &XQWooStore::productsDownloadEnded, this, [follow] { follow(false, std::nullopt); });
    connect(m_woo.get(), &XQWooStore::productsDownloadFailed, this,
            [follow](const QString& reason) { follow(true, reason); });
    // The collection's course, each step as the store tells it.
    connect(m_woo.get(), &XQWooStore::emailsCollectionEnded, this, &XQWooProductsView::showEmailCollection);
    connect(m_woo.get(), &XQWooStore::emailsCollectionStarted, this, &XQWooProductsView::showEmailCollection);
    connect(m_woo.get(), &XQWooStore::emailsCollectionProgressed, this,
            &XQWooProductsView::showEmailCollection);
    connect(m_woo.get(), &XQWooStore::emailsCollectionFailed, this, &XQWooProductsView::showEmailCollection);
    refresh();
}

bool XQWooProductsView::isLoading() const {
    // A failed download leaves the products downloading: its failure tells it apart.
    return m_productsDownloading && !m_productsFailure && m_woo->productList().empty();
}

bool XQWooProductsView::showsDownloadFailure() const {
    return m_productsFailure.has_value() && m_woo->productList().empty();
}

bool XQWooProductsView::showsNoAddress() const {
    // Such a store asks nothing: its status stays none.
    return m_woo->status() == XQWooStoreStatus::none && m_woo->productList().empty() &&
           !m_woo->woo().hasAddress();
}

QLabel* XQWooProductsView::emailsFailure() const {
    return m_emailsFailure;
}

void XQWooProductsView::showEmailCollection() {
    const XQWooEmailCollection& collection = m_woo->emailCollection();
    const bool failed = !collection.running && collection.failureReason.has_value();
    // A count shows only as a result: not while a collection runs, nor beside its failure.
    m_emailCount->setVisible(!collection.running && !failed);
    m_emailCount->setText(QString::number(m_woo->allEmails().size()) + QStringLiteral(" emails"));
    m_emailsSpinner->setVisible(collection.running);
    m_emailsProgressText->setVisible(collection.running);
    if (collection.running)
        m_emailsProgressText->setText(
            QStringLiteral("Collecting emails: %1 of %2 %3")
                .arg(collection.productsRead)
                .arg(collection.productCount)
                .arg(collection.productCount == 1 ? QStringLiteral("product") : QStringLiteral("products")));
    if (failed) {
        const QString reason = QString::fromStdString(*collection.failureReason).trimmed();
        m_emailsFailure->setMessage(reason.isEmpty()
                                        ? QStringLiteral("The emails could not be collected.")
                                        : QStringLiteral("The emails could not be collected: ") + reason);
    } else {
        m_emailsFailure->setMessage(QString());
    }
    m_emailsProgress->setVisible(collection.running || failed);
}

void XQWooProductsView::tryAgain() {
    // The loader at once; the store's announcement of the start follows.
    m_productsDownloading = true;
    m_productsFailure.reset();
    m_woo->downloadProducts();
    showDownloadState();
}

void XQWooProductsView::showDownloadState() {
    const bool failed = showsDownloadFailure();
    if (failed)
        static_cast<FailureView*>(m_failureView)->setReason(*m_productsFailure);
    // The button goes with its veil: the keyboard focus goes back to the list.
    if (!failed && m_failureView->isAncestorOf(QApplication::focusWidget()))
        m_list->setFocus(Qt::OtherFocusReason);
    for (QWidget* veil : {m_loader, m_failureView, m_noAddressView}) {
        veil->setGeometry(m_left->rect());
        veil->raise();
    }
    m_loader->setVisible(isLoading());
    m_failureView->setVisible(failed);
    m_noAddressView->setVisible(showsNoAddress());
}

void XQWooProductsView::downloadOrdersOnAppear() {
    const auto selected = m_woo->selectedProductId();
    if (!selected || !m_woo->orderList().empty())
        return;
    m_woo->downloadOrders(*selected);
}

void XQWooProductsView::selectionChanged(std::optional<int64_t> productId) {
    if (productId)
        m_woo->downloadOrders(*productId);
}

void XQWooProductsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        downloadOrdersOnAppear();
}

bool XQWooProductsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_left && event->type() == QEvent::Resize) {
        m_loader->setGeometry(m_left->rect());
        m_failureView->setGeometry(m_left->rect());
        m_noAddressView->setGeometry(m_left->rect());
    }
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && m_model->rowCount() > 0) {
        m_list->setFocus(Qt::TabFocusReason);
        // The first product when none is current, as Down in the list itself would choose.
        if (!m_list->currentIndex().isValid())
            m_list->setCurrentIndex(m_model->index(0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void XQWooProductsView::refresh() {
    const auto selected = m_woo->selectedProductId();
    if (selected != m_lastSelection) {
        m_lastSelection = selected;
        selectionChanged(selected);
    }
    // The product list may have changed, also in place (a product renamed by the editor): filter
    // it anew (one pass) and put the selection back.
    m_model->reload();
    m_list->viewport()->update();
    syncListSelection();

    showDownloadState();
    showEmailCollection();

    if (selected) {
        m_detail->setProductId(*selected);
        m_right->setCurrentWidget(m_detail);
    } else {
        m_right->setCurrentWidget(m_placeholder);
    }
}

void XQWooProductsView::syncListSelection() {
    m_syncing = true;
    const auto selected = m_woo->selectedProductId();
    const auto row = selected ? m_model->rowOf(*selected) : std::nullopt;
    if (row)
        m_list->selectionModel()->setCurrentIndex(m_model->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
    m_syncing = false;
}

void XQWooProductsView::userSelected() {
    if (m_syncing)
        return;
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    const XQWooProduct* product = current.isValid() ? m_model->product(current.row()) : nullptr;
    if (!product || m_woo->selectedProductId() == product->id)
        return;
    m_woo->setSelectedProductId(product->id);
}

// The product editor in create mode, as a sheet over the window, for this shop's store.
void XQWooProductsView::showProductEditor() {
    XQWooProductEditorView::open(this, m_woo);
}
