#include "DetailToolbar.h"

#include "XQShellViewHelpers.h"
#include "XQUIDivider.h"
#include "XQUIElidedLabel.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

using namespace xqshell;

namespace {

const QStringList kTabTitles{QStringLiteral("Products"), QStringLiteral("Coupons"), QStringLiteral("Search")};
const QStringList kTabSymbols{QStringLiteral("tag.fill"), QStringLiteral("ticket.fill"),
                              QStringLiteral("magnifyingglass")};

constexpr int kSideMargin = 20;
constexpr int kEdgeMargin = 12;
// The clear block at the trailing end (the picker leaves it clear while the title has its room),
// and the least room kept between the title and the picker.
constexpr int kTrailingBlock = 60;
constexpr int kTitleGap = 12;

} // namespace

DetailToolbar::DetailToolbar(XQBinding<int> selectedTab, QWidget* parent)
    : QWidget(parent), m_selectedTab(std::move(selectedTab)) {
    m_names = new QWidget(this);
    auto* names = new QVBoxLayout(m_names);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    m_title = new XQUIElidedLabel(QString(), m_names);
    m_title->setKeepsFirstWord(true);
    m_title->setFont(XQUIStyle::font(XQUITextStyle::headline, QFont::DemiBold, this));
    names->addWidget(m_title);
    auto* dashboard = new XQUIPlainLabel(QStringLiteral("Dashboard"),
                                         XQUIStyle::font(XQUITextStyle::caption, this), m_names);
    XQUIStyle::setTextColor(dashboard, XQUIStyle::color(XQUIColor::secondary, this));
    XQUIWholeText::mark(dashboard);
    m_subtitle = dashboard;
    names->addWidget(dashboard);

    XQBinding<QString> tab(
        this, [this] { return kTabTitles[pickerIndex(m_selectedTab.get())]; },
        [this](const QString& title) {
            const auto index = kTabTitles.indexOf(title);
            if (index >= 0)
                m_selectedTab.set(int(index));
        });
    m_picker = new XQUISegmentedBar(std::nullopt, kTabTitles, tab, XQUISegmentedBarSize::normal, 0, this);
    m_picker->setObjectName(QStringLiteral("tabPicker"));
    // Its segments are drawn: the name says which they are, in their order.
    m_picker->setAccessibleName(kTabTitles.join(QStringLiteral(", ")));
    m_picker->setSymbols(kTabSymbols);
    m_pickerWidth = std::max(int(pickerWidth), m_picker->equalShareWidth());
    m_picker->setGroupWidth(m_pickerWidth);
    m_picker->setFixedSize(m_pickerWidth, m_picker->sizeHint().height());
    refresh();
}

void DetailToolbar::setStoreName(const QString& name) {
    if (name == m_title->text())
        return;
    m_title->setText(name);
    m_title->update();
    // The title's least follows its first word, and the bar's least with it.
    updateGeometry();
    layoutChildren();
}

void DetailToolbar::refresh() {
    m_picker->refresh();
}

QSize DetailToolbar::sizeHint() const {
    const int content = std::max(m_names->sizeHint().height(), m_picker->height());
    return {2 * kSideMargin + m_pickerWidth + 2 * kTrailingBlock, content + 2 * kEdgeMargin};
}

QSize DetailToolbar::minimumSizeHint() const {
    // Never so narrow that the shop's name goes: its least (the title's first word and "…" over
    // "Dashboard" whole) beside the picker standing at the bar's trailing margin.
    const QSize design = sizeHint();
    const int named = kSideMargin + namesLeast() + kTitleGap + m_pickerWidth + kSideMargin;
    return {std::max(design.width(), named), design.height()};
}

int DetailToolbar::namesLeast() const {
    return std::max(m_title->minimumSizeHint().width(), m_subtitle->sizeHint().width());
}

void DetailToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void DetailToolbar::layoutChildren() {
    // The least the names show: the title's first word over "Dashboard" whole; and what they show
    // whole.
    const int least = namesLeast();
    const int namesWhole = std::max(m_title->sizeHint().width(), least);
    // Centred in the bar as the window shows it, or as far towards the trailing end as the whole
    // names ask: over the clear block there too, but never over the bar's margin. The title is cut
    // only where the picker stands at that margin.
    const int wantedRoom = kSideMargin + namesWhole + kTitleGap;
    const int farthest = width() - kSideMargin - m_pickerWidth;
    const int wanted = std::max((widthInView() - m_pickerWidth) / 2, wantedRoom);
    const int pickerX = std::max(kSideMargin, std::min(wanted, farthest));
    m_picker->move(pickerX, (height() - m_picker->height()) / 2);
    const int namesHeight = m_names->sizeHint().height();
    const int namesWidth = std::max(0, pickerX - kTitleGap - kSideMargin);
    m_names->setGeometry(kSideMargin, (height() - namesHeight) / 2, namesWidth, namesHeight);
    // Less room than that: the title and "Dashboard" give way as a whole.
    m_names->setVisible(namesWidth >= least);
}

void DetailToolbar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_view)
        watchTheView();
    layoutChildren();
}

void DetailToolbar::watchTheView() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        m_view = area;
        area->viewport()->installEventFilter(this);
        for (QWidget* level = parentWidget(); level && level != area->widget(); level = level->parentWidget())
            level->installEventFilter(this);
        return;
    }
}

int DetailToolbar::widthInView() const {
    if (!m_view || !m_view->widget() || !m_view->widget()->isAncestorOf(this))
        return width();
    const int room = m_view->viewport()->width() - mapTo(m_view->widget(), QPoint()).x();
    return room > 0 ? std::min(width(), room) : width();
}

bool DetailToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        layoutChildren();
    return QWidget::eventFilter(watched, event);
}

void DetailToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), XQUIStyle::color(XQUIColor::controlBackground, 0.85, this));
    p.fillRect(QRect(0, height() - 1, width(), 1), XQUIDivider::color(this));
}
