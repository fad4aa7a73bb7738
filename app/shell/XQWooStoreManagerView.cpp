#include "XQWooStoreManagerView.h"

#include "XQWooStoreManager.h"

#include <QHBoxLayout>
#include <QSplitter>

XQWooStoreManagerView::XQWooStoreManagerView(XQAppEnvironment env, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(
        m_env,
        XQBinding<bool>(
            this, [this] { return m_showStoreInfo; }, [this](const bool& show) { setShowStoreInfo(show); }),
        m_splitter);
    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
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
