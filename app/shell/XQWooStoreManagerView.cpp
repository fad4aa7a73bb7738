#include "XQWooStoreManagerView.h"

#include "XQUIPaneWidth.h"
#include "XQUIScrollFollowsFocus.h"
#include "XQWooStoreManager.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QSplitter>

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
    auto* panesLayout = new QHBoxLayout(panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);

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
    panesLayout->addWidget(m_splitter);
    m_scroll->setWidget(panes);
    XQUIScrollFollowsFocus::install(m_scroll);
    layout->addWidget(m_scroll);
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
