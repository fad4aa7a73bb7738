#include "XQWooStoreManagerView.h"

#include "XQUIPaneWidth.h"
#include "XQUIScrollFollowsFocus.h"
#include "XQWooStoreManager.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

XQWooStoreManagerView::XQWooStoreManagerView(XQAppEnvironment env, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The panes fill the window; where the window is smaller than they need (a small screen with
    // a large text), the window scrolls as a whole rather than draw one pane over another.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("windowScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // A frame around the panes, not a control: no Tab stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* panes = new QWidget(m_scroll);
    panes->setObjectName(QStringLiteral("panes"));
    auto* panesLayout = new QVBoxLayout(panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);
    panesLayout->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, panes);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(
        m_env,
        XQBinding<bool>(
            this, [this] { return m_showStoreInfo; }, [this](const bool& show) { setShowStoreInfo(show); }),
        m_splitter);
    XQUIPaneWidth::keep(m_sidebar, sidebarMinimum, sidebarMaximum);
    m_detail = new MainDetailView(
        m_env,
        XQBinding<int>(
            this, [this] { return m_selectedTab; }, [this](const int& tab) { setSelectedTab(tab); }),
        m_splitter);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdeal, minimumWidth - sidebarIdeal});
    // The sidebar keeps the width a tab's screen squeezed it to: the next tab finds it, its
    // toolbar and its tab picker where they stood.
    XQUIPaneWidth::holdSplit(m_splitter);
    panesLayout->addWidget(m_splitter, 1);
    // No height, and as wide as the place the person scrolled the window to needs across a change
    // of tab (keepScrolledPlace).
    m_scrolledPlace = new QWidget(panes);
    m_scrolledPlace->setObjectName(QStringLiteral("scrolledPlace"));
    m_scrolledPlace->setFixedHeight(0);
    panesLayout->addWidget(m_scrolledPlace);
    m_scroll->setWidget(panes);
    // Back at the start, the window is as wide as the tab shown needs again.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == 0 && m_scrolledPlace->minimumWidth() != 0)
            m_scrolledPlace->setMinimumWidth(0);
    });
    XQUIScrollFollowsFocus::install(m_scroll);
    layout->addWidget(m_scroll);
}

void XQWooStoreManagerView::setSelectedTab(int tab) {
    m_selectedTab = tab;
    keepScrolledPlace();
    m_detail->refresh();
}

void XQWooStoreManagerView::keepScrolledPlace() {
    // The window scrolled sideways stays where the person left it when the next tab's screen needs
    // less width than the place scrolled to shows: the toolbar and its tab picker stand where the
    // person clicked, rather than the window snapping back by what the screens' widths differ.
    const int at = m_scroll->horizontalScrollBar()->value();
    const int least = at > 0 ? at + m_scroll->viewport()->width() : 0;
    if (m_scrolledPlace->minimumWidth() != least)
        m_scrolledPlace->setMinimumWidth(least);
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
