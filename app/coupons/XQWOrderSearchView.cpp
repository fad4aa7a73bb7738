#include "XQWOrderSearchView.h"

#include "XQEuro.h"
#include "XQUICapsuleButton.h"
#include "XQUIContentUnavailable.h"
#include "XQUICopiedBadge.h"
#include "XQUIDivider.h"
#include "XQUIFlowLayout.h"
#include "XQUIFocusRing.h"
#include "XQUIPaneWidth.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQUIWholeText.h"
#include "XQWOrderHTML.h"
#include "XQWOrderHTMLDetailView.h"
#include "XQWOrderSearchManager.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using XQUIStyle::setTextColor;

const QString kSelectTitle = QStringLiteral("Select an Order");
const QString kSelectText =
    QStringLiteral("Choose an order from the list to view its contents and copy its HTML.");

} // namespace

// ---- XQWOrderSearchResultRow

XQWOrderSearchResultRow::XQWOrderSearchResultRow(const XQWooOrder& order, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);
    m_title = new XQUIPlainLabel(QStringLiteral("Order #%1").arg(order.id),
                                 XQUIStyle::font(XQUITextStyle::headline, QFont::DemiBold, this), this);
    column->addWidget(m_title);
    m_day = new XQUIPlainLabel(QString::fromStdString(order.dateCreatedText("dd MMM yyyy")),
                               XQUIStyle::font(XQUITextStyle::caption, this), this);
    column->addWidget(m_day);
    m_total = new XQUIPlainLabel(QString::fromStdString(formatEuro(order.totalN())),
                                 XQUIStyle::font(XQUITextStyle::caption, QFont::Bold, this), this);
    m_total->setObjectName(QStringLiteral("orderTotal"));
    column->addWidget(m_total);
    // The order's number, day and total are never cut.
    for (QLabel* figure : {m_title, m_day, m_total})
        XQUIWholeText::mark(figure);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColors();
}

void XQWOrderSearchResultRow::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    applyColors();
}

void XQWOrderSearchResultRow::applyColors() {
    // Read from the row, whose palette is the list's: the accent is the fill the list draws under
    // a selected row. A label inside a list paints with the text entry of its palette, which
    // setTextColor sets along with the others.
    if (m_selected) {
        const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, this);
        setTextColor(m_title, onAccent);
        setTextColor(m_day, XQUIStyle::withOpacity(onAccent, 0.7));
        setTextColor(m_total, onAccent);
    } else {
        setTextColor(m_title, XQUIStyle::color(XQUIColor::primary, this));
        setTextColor(m_day, XQUIStyle::color(XQUIColor::secondary, this));
        setTextColor(m_total, XQUIStyle::color(XQUIColor::accent, this));
    }
}

// ---- XQWOrderSearchView

XQWOrderSearchView::XQWOrderSearchView(std::shared_ptr<XQWooStore> wooStore, XQWOrderSearchManager* manager,
                                       QWidget* parent)
    : QWidget(parent), m_wooStore(std::move(wooStore)),
      m_manager(manager ? manager : new XQWOrderSearchManager(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header bar, with the error text on a line of its own under it: beside the field it would
    // have no room left in a narrow window.
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 12, 12, 12);
    headerColumn->setSpacing(6);
    // The title, then the field and its buttons; in a narrow pane the field goes under the title
    // rather than cut it or its label.
    auto* titleAndBar = new QWidget(header);
    auto* titleLine = new XQUIFlowLayout(titleAndBar, 12, 8);
    titleLine->setContentsMargins(0, 0, 0, 0);
    headerColumn->addWidget(titleAndBar);
    auto* title = new XQUIPlainLabel(QStringLiteral("Customer Lookup"),
                                     XQUIStyle::font(XQUITextStyle::headline, QFont::DemiBold, this), header);
    XQUIWholeText::mark(title);
    titleLine->addWidget(title);
    auto* fieldBar = new QWidget(titleAndBar);
    fieldBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* bar = new QHBoxLayout(fieldBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    titleLine->addWidget(fieldBar);
    m_field = new XQUITextField(
        QStringLiteral("Email Address:"),
        XQBinding<QString>(
            this, [this] { return m_emailQuery; },
            [this](const QString& text) {
                m_emailQuery = text;
                refresh();
            }),
        {.size = XQUITextFieldSize::small, .labelWidth = 90, .kind = XQUITextFieldKind::value}, fieldBar);
    // Room for a long address beside the label; in a narrow window the text box gives up width
    // before anything else of the bar is cut.
    m_field->setMaximumWidth(90 + 12 + emailWidth);
    m_field->lineEdit()->setMinimumWidth(emailMinimumWidth);
    m_field->setSizePolicy(QSizePolicy::Expanding, m_field->sizePolicy().verticalPolicy());
    bar->addWidget(m_field, 1);
    m_searchButton = new XQUICapsuleButton(
        QStringLiteral("Search"), QStringLiteral("magnifyingglass"), XQUICapsuleButtonStyle::accent(),
        XQUICapsuleButtonSize::small, [this] { performSearch(); }, fieldBar);
    bar->addWidget(m_searchButton);
    m_progress = new QProgressBar(fieldBar);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    bar->addWidget(m_progress);
    bar->addStretch();
    m_badge = new XQUICopiedBadge(QStringLiteral("Copied All!"), fieldBar);
    bar->addWidget(m_badge);
    m_error = new XQUIPlainLabel(QString(), XQUIStyle::font(XQUITextStyle::caption, this), header);
    setTextColor(m_error, XQUIStyle::color(XQUIColor::destructive, this));
    m_error->setWordWrap(true);
    headerColumn->addWidget(m_error);
    column->addWidget(header);
    column->addWidget(new XQUIDivider(this));

    // Return in the field searches (the field has committed its text by then).
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, [this] { performSearch(); });
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, [this] { refresh(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);

    auto* left = new QWidget(split);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    auto* listHost = new QWidget(left);
    auto* stack = new QStackedLayout(listHost);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_list = new QListWidget(listHost);
    m_list->setFrameShape(QFrame::NoFrame);
    XQUIFocusRing::attach(m_list, 0);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_noResults = new XQUIContentUnavailable(
        QStringLiteral("No Results"), QStringLiteral("envelope.badge.magnifyingglass"),
        QStringLiteral("Enter a customer email to search the entire store."), listHost);
    stack->addWidget(m_noResults);
    stack->addWidget(m_list);
    leftColumn->addWidget(listHost, 1);
    leftColumn->addWidget(new XQUIDivider(left));
    // The two buttons side by side where they fit, else one over the other.
    auto* copyBar = new QWidget(left);
    auto* copyRow = new XQUIFlowLayout(copyBar, 10, 6);
    copyRow->setContentsMargins(10, 10, 10, 10);
    m_copyHTML = new XQUICapsuleButton(
        QStringLiteral("Copy HTML"), QStringLiteral("doc.on.doc"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { copyAllAsHTML(); }, copyBar);
    m_copyHTML->setToolTip(QStringLiteral("Copy all records as HTML"));
    m_copyRich = new XQUICapsuleButton(
        QStringLiteral("Copy Rich Text"), QStringLiteral("text.alignleft"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { copyAllAsRichText(); }, copyBar);
    m_copyRich->setToolTip(QStringLiteral("Copy all records as formatted text"));
    copyRow->addWidget(m_copyHTML);
    copyRow->addWidget(m_copyRich);
    leftColumn->addWidget(copyBar);
    // The buttons show their whole titles: at a larger text the column is as wide as the wider
    // needs.
    XQUIPaneWidth::keep(left, 250, 350);

    m_detailHost = new QWidget(split);
    auto* detailColumn = new QVBoxLayout(m_detailHost);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    split->addWidget(left);
    split->addWidget(m_detailHost);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 600});
    XQUIPaneWidth::holdSplit(split);
    column->addWidget(split, 1);

    // The rows follow the list's selection: the selected one draws its texts for the accent fill.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { showSelection(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_rebuilding || row < 0)
            return;
        select(m_list->item(row)->data(Qt::UserRole).toLongLong());
    });
    connect(m_manager, &XQWOrderSearchManager::objectWillChange, this, [this] {
        rebuildList();
        refresh();
    });
    rebuildList();
    refresh();
}

void XQWOrderSearchView::performSearch() {
    // A click within the field's pause after the last keystroke must see the text just typed.
    m_field->commit();
    if (m_emailQuery.isEmpty() || !m_wooStore)
        return;
    m_manager->search(m_emailQuery.toStdString(), m_wooStore->woo());
}

std::string XQWOrderSearchView::combinedHTML() const {
    return xq::orderhtml::combinedHTML(m_manager->searchResults());
}

void XQWOrderSearchView::copyAllAsHTML() {
    QApplication::clipboard()->setText(QString::fromStdString(combinedHTML()));
    m_badge->flash();
}

void XQWOrderSearchView::copyAllAsRichText() {
    const QString page = QString::fromStdString(xq::orderhtml::richTextPage(combinedHTML()));
    QTextDocument document;
    document.setHtml(page);
    if (document.isEmpty())
        return;
    // The page asks for Montserrat; where the family is installed, every run takes it at its own
    // size and weight, otherwise the imported fonts stay.
    if (QFontDatabase::families().contains(QStringLiteral("Montserrat"))) {
        QTextCursor cursor(&document);
        cursor.select(QTextCursor::Document);
        QTextCharFormat format;
        format.setFontFamilies({QStringLiteral("Montserrat")});
        cursor.mergeCharFormat(format);
    }
    auto* mime = new QMimeData;
    mime->setHtml(document.toHtml());
    mime->setText(document.toPlainText());
    QApplication::clipboard()->setMimeData(mime);
    m_badge->flash();
}

void XQWOrderSearchView::select(std::optional<int64_t> id) {
    m_selectedOrderId = id;
    refreshDetail();
}

void XQWOrderSearchView::showSelection() {
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (auto* row = qobject_cast<XQWOrderSearchResultRow*>(m_list->itemWidget(item)))
            row->setSelected(item->isSelected());
    }
}

void XQWOrderSearchView::rebuildList() {
    m_rebuilding = true;
    m_list->clear();
    int selectedRow = -1;
    for (const auto& order : m_manager->searchResults()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, static_cast<qlonglong>(order.id));
        auto* row = new XQWOrderSearchResultRow(order, m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        if (selectedRow < 0 && m_selectedOrderId == order.id)
            selectedRow = m_list->count() - 1;
    }
    // The selection outlives a new search; it shows again when the results hold its order.
    m_list->setCurrentRow(selectedRow);
    m_rebuilding = false;
    showSelection();
}

void XQWOrderSearchView::refresh() {
    const bool searching = m_manager->isSearching();
    const bool empty = m_manager->searchResults().empty();
    // The button follows the text as typed, so a click right after the last keystroke counts;
    // the search itself commits the field first.
    m_searchButton->setEnabled(!(m_emailQuery.isEmpty() && m_field->lineEdit()->text().isEmpty()) &&
                               !searching);
    m_progress->setVisible(searching);
    m_error->setVisible(m_manager->lastError().has_value());
    m_error->setText(QString::fromStdString(m_manager->lastError().value_or("")));
    m_noResults->setVisible(empty && !searching);
    m_copyHTML->setEnabled(!empty);
    m_copyRich->setEnabled(!empty);
    refreshDetail();
}

void XQWOrderSearchView::refreshDetail() {
    const XQWooOrder* order = nullptr;
    if (m_selectedOrderId)
        for (const auto& o : m_manager->searchResults())
            if (o.id == *m_selectedOrderId) {
                order = &o;
                break;
            }
    const std::optional<int64_t> shown = order ? std::optional<int64_t>(order->id) : std::nullopt;
    if (m_detail && shown == m_shownOrderId &&
        (!order || static_cast<XQWOrderHTMLDetailView*>(m_detail)->generateHTML() ==
                       xq::orderhtml::generateHTML(*order)))
        return;
    delete m_detail;
    if (order)
        m_detail = new XQWOrderHTMLDetailView(*order, m_detailHost);
    else
        m_detail = new XQUIContentUnavailable(kSelectTitle, QStringLiteral("doc.text.magnifyingglass"),
                                              kSelectText, m_detailHost);
    m_shownOrderId = shown;
    m_detailHost->layout()->addWidget(m_detail);
}
