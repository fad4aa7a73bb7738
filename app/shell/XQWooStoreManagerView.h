#pragma once

#include "MainDetailView.h"
#include "SidebarView.h"
#include "XQAppEnvironment.h"
#include "XQWooStoreInfoView.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QSplitter;

// The window's content: sidebar and detail pane side by side, and the record sheet.
class XQWooStoreManagerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 600;
    static constexpr int sidebarMinimum = 250;
    static constexpr int sidebarIdeal = 280;
    static constexpr int sidebarMaximum = 350;

    explicit XQWooStoreManagerView(XQAppEnvironment env, QWidget* parent = nullptr);

    bool showStoreInfo() const { return m_showStoreInfo; }
    void setShowStoreInfo(bool show);
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);

    SidebarView* sidebar() const { return m_sidebar; }
    MainDetailView* detail() const { return m_detail; }
    QSplitter* splitter() const { return m_splitter; }
    // What scrolls the panes where the window is smaller than they need.
    QScrollArea* windowScroll() const { return m_scroll; }
    XQWooStoreInfoView* storeInfoSheet() const { return m_sheet; }

private:
    void refresh();
    // Holds the window's content as wide as the place it is scrolled to sideways needs, until the
    // person scrolls back to its start.
    void keepScrolledPlace();

    XQAppEnvironment m_env;
    bool m_showStoreInfo = false;
    int m_selectedTab = 0;
    QScrollArea* m_scroll;
    QWidget* m_scrolledPlace;
    QSplitter* m_splitter;
    SidebarView* m_sidebar;
    MainDetailView* m_detail;
    QPointer<XQWooStoreInfoView> m_sheet;
};
