#include "DetailToolbar.h"

#include "XQShellViewHelpers.h"
#include "XQSymbol.h"
#include "XQUIFocusRing.h"
#include "XQUIStyle.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace xqshell;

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
        XQUIFocusRing::attach(button, 6);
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
