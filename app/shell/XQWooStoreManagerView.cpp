#include "XQWooStoreManagerView.h"

#include "XQDeferredRefresh.h"
#include "XQSortableList.h"
#include "XQSymbol.h"
#include "XQUIStyle.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreTitleForListView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setTextColor(line, XQUIStyle::color(XQUIColor::secondary, 0.3));
    return line;
}

// The accent-tinted circle with a symbol at the top of the empty state.
class EmptyStateBadge : public QWidget {
public:
    explicit EmptyStateBadge(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::accent, 0.10, this));
        p.drawEllipse(rect());
        XQSymbol::icon(QStringLiteral("bag.badge.plus"), XQUIStyle::color(XQUIColor::accent, this))
            .paint(&p, QRect(24, 24, 32, 32));
    }
};

// Text of the tab as its picker shows it; a number other than 0 and 1 means the search.
int pickerIndex(int tab) {
    return tab == 0 || tab == 1 ? tab : 2;
}

} // namespace

// ---- EmptyStateView

const QString EmptyStateView::titleText = QStringLiteral("No Store Selected");
const QString EmptyStateView::messageText = QStringLiteral(
    "Select a store from the sidebar or add a new one to start managing your WooCommerce business.");

EmptyStateView::EmptyStateView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->addStretch();
    column->addWidget(new EmptyStateBadge(this), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    m_title = plainLabel(titleText, XQUIStyle::font(XQUITextStyle::title3, QFont::Bold, this), this);
    m_title->setAlignment(Qt::AlignCenter);
    texts->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = plainLabel(messageText, XQUIStyle::font(XQUITextStyle::subheadline, this), this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // A wrapped label inside an aligned layout item gets no height for its width: give it both.
    m_message->setFixedWidth(300);
    m_message->setMinimumHeight(m_message->heightForWidth(300));
    setTextColor(m_message, XQUIStyle::color(XQUIColor::secondary, this));
    texts->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    column->addStretch();
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, this));
}

// ---- DetailToolbar

DetailToolbar::DetailToolbar(XQBinding<int> selectedTab, QWidget* parent)
    : QWidget(parent), m_selectedTab(std::move(selectedTab)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = plainLabel(QString(), XQUIStyle::font(XQUITextStyle::headline, QFont::DemiBold, this), this);
    names->addWidget(m_title);
    auto* dashboard =
        plainLabel(QStringLiteral("Dashboard"), XQUIStyle::font(XQUITextStyle::caption, this), this);
    setTextColor(dashboard, XQUIStyle::color(XQUIColor::secondary, this));
    names->addWidget(dashboard);
    row->addLayout(names);
    row->addStretch();

    m_picker = new QFrame(this);
    m_picker->setObjectName(QStringLiteral("tabPicker"));
    m_picker->setFixedWidth(300);
    static_cast<QFrame*>(m_picker)->setFrameShape(QFrame::StyledPanel);
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    const struct {
        const char* title;
        const char* symbol;
    } items[] = {{"Products", "tag.fill"}, {"Coupons", "ticket.fill"}, {"Search", "magnifyingglass"}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(m_picker);
        button->setText(QString::fromLatin1(items[i].title));
        button->setIcon(XQSymbol::icon(QString::fromLatin1(items[i].symbol)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_tabs->addButton(button, i);
        segments->addWidget(button);
    }
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { m_selectedTab.set(id); });
    row->addWidget(m_picker);
    row->addStretch();
    row->addSpacing(60);
    refresh();
}

void DetailToolbar::setStoreName(const QString& name) {
    m_title->setText(name);
}

void DetailToolbar::refresh() {
    if (auto* button = m_tabs->button(pickerIndex(m_selectedTab.get())))
        button->setChecked(true);
}

QAbstractButton* DetailToolbar::tabButton(int index) const {
    return m_tabs->button(index);
}

void DetailToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, 0.85, this));
    p.setPen(XQUIStyle::color(XQUIColor::secondary, 0.3, this));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
}

// ---- SidebarView

SidebarView::SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)), m_showStoreInfo(std::move(showStoreInfo)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    QFont headerFont = font();
    headerFont.setPixelSize(11);
    headerFont.setBold(true);
    auto* title = plainLabel(QStringLiteral("STORES"), headerFont, header);
    setTextColor(title, XQUIStyle::color(XQUIColor::secondary, this));
    headerRow->addWidget(title);
    headerRow->addStretch();
    column->addWidget(header);
    column->addWidget(divider(this));

    XQWooStoreManager* manager = m_env.wooManager;
    XQListBinding<XQWoo> items{[manager] { return manager->wooList(); },
                               [manager](std::vector<XQWoo> list) { manager->setWooList(std::move(list)); }};
    XQBinding<bool> sheetFlag = m_showStoreInfo;
    m_list = new XQSortableList(
        items, nullptr, false,
        [manager, sheetFlag](const XQWoo& woo) -> QWidget* {
            return new XQWooStoreTitleForListView(manager, woo, sheetFlag);
        },
        this);
    column->addWidget(m_list, 1);
    column->addWidget(divider(this));

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    footerRow->addStretch();
    auto* add = new QToolButton(footer);
    add->setText(QStringLiteral("Add Store"));
    add->setIcon(
        XQSymbol::icon(QStringLiteral("plus.circle.fill"), XQUIStyle::color(XQUIColor::accent, this)));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    QFont addFont = font();
    addFont.setPixelSize(12);
    addFont.setWeight(QFont::Medium);
    add->setFont(addFont);
    const QColor accent = XQUIStyle::color(XQUIColor::accent, this);
    add->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 12px;"
                       " padding: 6px 12px; }")
            .arg(accent.name(), XQUIStyle::withOpacity(accent, 0.10).name(QColor::HexArgb)));
    connect(add, &QToolButton::clicked, this, [this] { addStore(); });
    footerRow->addWidget(add);
    m_add = add;
    column->addWidget(footer);

    auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
    connect(manager, &XQWooStoreManager::objectWillChange, deferred, &XQDeferredRefresh::schedule);
}

std::string SidebarView::newStoreName(const std::vector<XQWoo>& list) {
    const auto taken = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == name; });
    };
    std::string name = "New Store";
    for (int counter = 2; taken(name); ++counter)
        name = "New Store " + std::to_string(counter);
    return name;
}

void SidebarView::addStore() {
    XQWooStoreManager* manager = m_env.wooManager;
    const std::string name = newStoreName(manager->wooList());
    manager->appendStore(XQWoo(name, name, "", "", "", std::nullopt, std::nullopt));
    manager->setCurrentStoreId(name);
    m_showStoreInfo.set(true);
}

void SidebarView::refresh() {
    m_list->refresh();
}

// ---- MainDetailView

MainDetailView::MainDetailView(XQAppEnvironment env, XQBinding<int> selectedTab, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)), m_selectedTab(std::move(selectedTab)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_empty = new EmptyStateView(m_stack);
    m_stack->addWidget(m_empty);

    m_detail = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new DetailToolbar(m_selectedTab, m_detail);
    column->addWidget(m_toolbar);
    m_contentArea = new QWidget(m_detail);
    auto* contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentArea, 1);
    m_stack->addWidget(m_detail);

    auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
    connect(m_env.wooManager, &XQWooStoreManager::objectWillChange, deferred, &XQDeferredRefresh::schedule);
    refresh();
}

bool MainDetailView::showsEmptyState() const {
    return m_stack->currentWidget() == m_empty;
}

QWidget* MainDetailView::buildContent(int tab) {
    XQTabContext context{m_env.wooManager, m_env.xqc, m_env.metedataStore,
                         m_env.wooManager->currentWooStore(), m_env.wooManager->currentCouponStore()};
    const auto emptyPane = [] {
        auto* pane = new QWidget;
        pane->setObjectName(QStringLiteral("emptyTabPane"));
        return pane;
    };
    switch (pickerIndex(tab)) {
    case 0:
        return m_env.tabs.products ? m_env.tabs.products(context) : emptyPane();
    case 1:
        // The coupons screen needs the shop's coupon store; without one the tab stays empty.
        if (!context.couponStore)
            return nullptr;
        return m_env.tabs.coupons ? m_env.tabs.coupons(context) : emptyPane();
    default:
        // A new search each time the tab's screen is made.
        return m_env.tabs.search ? m_env.tabs.search(context) : emptyPane();
    }
}

void MainDetailView::refresh() {
    XQWooStoreManager* manager = m_env.wooManager;
    const auto& store = manager->currentWooStore();
    if (!store) {
        m_stack->setCurrentWidget(m_empty);
        delete m_content;
        m_builtForStore.reset();
        m_builtForCoupons.reset();
        m_builtTab = -1;
        return;
    }
    // The title of the store's own record: what the shop was called when the store was made.
    m_toolbar->setStoreName(QString::fromStdString(store->woo().title));
    m_toolbar->refresh();
    const int tab = pickerIndex(m_selectedTab.get());
    const auto& coupons = manager->currentCouponStore();
    if (store != m_builtForStore || tab != m_builtTab || (tab == 1 && coupons != m_builtForCoupons)) {
        delete m_content;
        m_content = buildContent(tab);
        if (m_content)
            m_contentArea->layout()->addWidget(m_content);
        m_builtForStore = store;
        m_builtForCoupons = coupons;
        m_builtTab = tab;
    }
    m_stack->setCurrentWidget(m_detail);
}

// ---- XQWooStoreManagerView

XQWooStoreManagerView::XQWooStoreManagerView(XQAppEnvironment env, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(m_env,
                                XQBinding<bool>([this] { return m_showStoreInfo; },
                                                [this](const bool& show) { setShowStoreInfo(show); }),
                                m_splitter);
    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
    m_detail = new MainDetailView(
        m_env,
        XQBinding<int>([this] { return m_selectedTab; }, [this](const int& tab) { setSelectedTab(tab); }),
        m_splitter);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdeal, minimumWidth - sidebarIdeal});
    layout->addWidget(m_splitter);
}

void XQWooStoreManagerView::setSelectedTab(int tab) {
    m_selectedTab = tab;
    m_detail->refresh();
}

void XQWooStoreManagerView::setShowStoreInfo(bool show) {
    if (show == m_showStoreInfo)
        return;
    if (!show) {
        m_showStoreInfo = false;
        if (m_sheet)
            m_sheet->close();
        return;
    }
    // With no shop selected there is nothing to edit; the flag stays down so that the next
    // request can open the sheet.
    const auto& id = m_env.wooManager->currentStoreId();
    if (!id)
        return;
    m_showStoreInfo = true;
    m_sheet = new XQWooStoreInfoView(m_env.wooManager, *id, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_showStoreInfo = false;
        if (m_sheet)
            m_sheet->close();
    });
    m_sheet->open();
}

void XQWooStoreManagerView::refresh() {
    m_sidebar->refresh();
    m_detail->refresh();
}
