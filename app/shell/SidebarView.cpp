#include "SidebarView.h"

#include "XQDeferredRefresh.h"
#include "XQShellViewHelpers.h"
#include "XQSortableList.h"
#include "XQSymbol.h"
#include "XQUIStyle.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreTitleForListView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace xqshell;

SidebarView::SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)), m_showStoreInfo(std::move(showStoreInfo)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    auto* title = plainLabel(QStringLiteral("STORES"), XQUIStyle::systemFont(11, QFont::Bold, this), header);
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
        XQSortableListContent<XQWoo>{
            .items = items,
            .row = [manager, sheetFlag](const XQWoo& woo) -> QWidget* {
                return new XQWooStoreTitleForListView(manager, woo, sheetFlag);
            },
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
    add->setFont(XQUIStyle::systemFont(12, QFont::Medium, this));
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
