#include "SidebarView.h"

#include "XQDeferredRefresh.h"
#include "XQShellViewHelpers.h"
#include "XQShopListFile.h"
#include "XQSortableList.h"
#include "XQStoreSelectionFade.h"
#include "XQSymbol.h"
#include "XQUICaptionText.h"
#include "XQUIFocusRing.h"
#include "XQUIStyle.h"
#include "XQWooStoreManager.h"
#include "XQWooStoreTitleForListView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

using namespace xqshell;

SidebarView::SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent)
    : QWidget(parent), m_env(std::move(env)), m_showStoreInfo(std::move(showStoreInfo)),
      m_selectionFade(new XQStoreSelectionFade(this)), m_insertion(
                                                           1.0, [this] { showInsertion(); }, this),
      m_removal(
          0.0, [this] { showRemoval(); }, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    auto* title =
        new XQUIPlainLabel(QStringLiteral("STORES"), XQUIStyle::systemFont(11, QFont::Bold, this), header);
    XQUIStyle::setTextColor(title, XQUIStyle::color(XQUIColor::secondary, this));
    headerRow->addWidget(title);
    headerRow->addStretch();
    column->addWidget(header);
    column->addWidget(new XQUIDivider(this));

    XQWooStoreManager* manager = m_env.wooManager;
    XQListBinding<XQWoo> items{[manager] { return manager->wooList(); },
                               [manager](std::vector<XQWoo> list) { manager->setWooList(std::move(list)); }};
    XQBinding<bool> sheetFlag = m_showStoreInfo;
    XQStoreSelectionFade* fade = m_selectionFade;
    m_list = new XQSortableList(
        XQSortableListContent<XQWoo>{
            .items = items,
            .row = [this, manager, sheetFlag, fade](const XQWoo& woo) -> QWidget* {
                auto* row = new XQWooStoreTitleForListView(manager, woo, sheetFlag);
                row->setSelectionFade(fade);
                // Remove goes through the sidebar, which keeps the row on screen while it leaves.
                row->setRemoval([this](const std::string& id) { removeStore(id); });
                return row;
            },
        },
        this);
    // Rows made anew show the added one as far as it has come, and at start the current shop's.
    connect(m_list, &XQSortableList::refreshed, this, [this] {
        showInsertion();
        if (m_keepSelectionInView)
            scrollToSelection();
    });
    // The person's own scrolling takes over.
    connect(m_list->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_keepSelectionInView = false; });
    connect(m_insertion.animation(), &QAbstractAnimation::finished, this, [this] { showInsertion(); });
    connect(m_removal.animation(), &QAbstractAnimation::finished, this, [this] { showRemoval(); });
    m_list->installEventFilter(this);
    XQUIFocusRing::attach(m_list, 0);
    column->addWidget(m_list, 1);
    // Why the shop list is not on disk, until a save goes through.
    m_saveFailure = new XQUICaptionMessage(XQUIColor::destructive, QMargins(16, 6, 16, 6), this);
    m_saveFailure->setObjectName(QStringLiteral("saveFailure"));
    column->addWidget(m_saveFailure);
    showSaveFailure();
    connect(m_env.wooManager, &XQWooStoreManager::saveFailureChanged, this, [this] { showSaveFailure(); });
    // Secrets typed in an earlier run that ended before the keyring had them, until typed again.
    m_lostSecretsNotice = new XQUICaptionMessage(XQUIColor::orange, QMargins(16, 6, 16, 6), this);
    m_lostSecretsNotice->setObjectName(QStringLiteral("lostSecretsNotice"));
    column->addWidget(m_lostSecretsNotice);
    // Secrets typed that only this run keeps, as the keyring was not opened or refused them: the
    // window says so as it happens, not only at the quit. The manager tells each change of the
    // keyring and of the list before it is made: the line is read once it has been.
    m_runOnlyNotice = new XQUICaptionMessage(XQUIColor::orange, QMargins(16, 6, 16, 6), this);
    m_runOnlyNotice->setObjectName(QStringLiteral("runOnlyNotice"));
    column->addWidget(m_runOnlyNotice);
    showNotices();
    connect(
        m_env.wooManager, &XQWooStoreManager::objectWillChange, this, [this] { showNotices(); },
        Qt::QueuedConnection);
    column->addWidget(new XQUIDivider(this));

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
    XQUIFocusRing::attach(add, 100);
    footerRow->addWidget(add);
    m_add = add;
    column->addWidget(footer);

    auto* deferred = new XQDeferredRefresh(this, [this] { refresh(); });
    connect(manager, &XQWooStoreManager::objectWillChange, deferred, &XQDeferredRefresh::schedule);
}

std::string SidebarView::newStoreName(const std::vector<XQWoo>& list) {
    // The first free id of "New Store", "New Store 2", "New Store 3", ..., as the manager names a
    // shop added under a taken id.
    std::set<std::string> ids;
    for (const XQWoo& woo : list)
        ids.insert(woo.id);
    const std::string name = "New Store";
    return ids.count(name) ? XQShopListFile::nextFreeId(name, ids) : name;
}

XQUIStyle::Motion SidebarView::addStoreMotion() {
    return XQUIStyle::spring(0.5, 1.0);
}

void SidebarView::addStore() {
    XQWooStoreManager* manager = m_env.wooManager;
    const std::string name = newStoreName(manager->wooList());
    // The fill leaves the row that drew it: none while the saved selection is only remembered.
    const std::optional<std::string> previous =
        XQWooStoreTitleForListView::selectionIsActive(manager) ? manager->currentStoreId() : std::nullopt;
    const std::string id = manager->appendStore(XQWoo(name, name, "", "", "", std::nullopt, std::nullopt));
    manager->setCurrentStoreId(id);
    // The row comes in as a whole, its fill with it; the fill of the row selected before fades.
    const XQUIStyle::Motion motion = addStoreMotion();
    // A shop added a moment before shows wholly from now on.
    if (m_insertingId)
        m_insertion.jumpTo(1.0);
    m_selectionFade->move(previous, id, motion, false);
    m_insertingId = id;
    m_insertion.jumpTo(0.0);
    m_insertion.animateTo(1.0, motion);
    m_showStoreInfo.set(true);
}

void SidebarView::showInsertion() {
    if (!m_insertingId)
        return;
    const std::string id = *m_insertingId;
    const qreal amount = m_insertion.value();
    const bool done = amount >= 1.0 && m_insertion.animation()->state() != QAbstractAnimation::Running;
    // The added row is the last with the shop's id (the list shows it after the announcement).
    int at = -1;
    for (int row = m_list->count() - 1; row >= 0 && at < 0; --row)
        if (auto* shown = qobject_cast<XQWooStoreTitleForListView*>(m_list->rowWidget(row));
            shown && shown->item().id == id)
            at = row;
    if (at < 0) {
        // Not made yet, or removed before it came in wholly: nothing is left to show.
        const auto& list = m_env.wooManager->wooList();
        if (std::none_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; })) {
            m_insertingId.reset();
            m_insertion.animation()->stop();
        }
        return;
    }
    m_list->setRowReveal(at, amount);
    m_list->scrollTo(m_list->indexOfRow(at));
    if (done)
        m_insertingId.reset();
}

XQUIStyle::Motion SidebarView::removeStoreMotion() {
    return XQUIStyle::defaultAnimation();
}

void SidebarView::removeStore(const std::string& id) {
    XQWooStoreManager* manager = m_env.wooManager;
    // A removal under way ends now: its rows go at once.
    endRemoval();
    // The added row removed while it comes in: it stops coming and leaves from where it was.
    if (m_insertingId && *m_insertingId == id) {
        m_insertingId.reset();
        m_insertion.animation()->stop();
    }
    if (XQUIStyle::animationsEnabled()) {
        std::vector<int> rows;
        for (int row = 0; row < m_list->count(); ++row)
            if (auto* shown = qobject_cast<XQWooStoreTitleForListView*>(m_list->rowWidget(row));
                shown && shown->item().id == id)
                rows.push_back(row);
        m_exit = m_list->beginExit(rows);
        if (m_exit) {
            m_removal.jumpTo(1.0);
            m_removal.animateTo(0.0, removeStoreMotion());
        }
    }
    manager->removeStores(id);
}

void SidebarView::showRemoval() {
    if (!m_exit)
        return;
    const qreal amount = m_removal.value();
    if (amount <= 0.0 && m_removal.animation()->state() != QAbstractAnimation::Running) {
        endRemoval();
        return;
    }
    m_list->setExitAmount(m_exit, amount);
}

void SidebarView::endRemoval() {
    if (!m_exit)
        return;
    const int exit = m_exit;
    m_exit = 0;
    m_removal.animation()->stop();
    m_list->endExit(exit);
}

std::optional<int> SidebarView::selectedRow() const {
    const auto& current = m_env.wooManager->currentStoreId();
    if (!current)
        return std::nullopt;
    const auto& list = m_env.wooManager->wooList();
    if (m_keyRow >= 0 && size_t(m_keyRow) < list.size() && list[size_t(m_keyRow)].id == *current)
        return m_keyRow;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *current)
            return int(i);
    return std::nullopt;
}

void SidebarView::selectAdjacentStore(int step) {
    const int count = m_list->count();
    if (count == 0)
        return;
    const auto from = selectedRow();
    // After start-up the saved selection's row is only remembered: the first Up or Down makes
    // that shop active where it is. Without a current row, Down starts at the first shop and Up
    // at the last.
    const bool remembered = from && !XQWooStoreTitleForListView::selectionIsActive(m_env.wooManager);
    const int to = remembered ? *from
                   : from     ? std::clamp(*from + step, 0, count - 1)
                              : (step > 0 ? 0 : count - 1);
    if (from && to == *from && !remembered)
        return;
    auto* row = qobject_cast<XQWooStoreTitleForListView*>(m_list->rowWidget(to));
    if (!row)
        return;
    m_keyRow = to;
    m_list->setCurrentIndex(m_list->indexOfRow(to));
    m_list->scrollTo(m_list->indexOfRow(to));
    row->selectStore();
}

void SidebarView::openSelectedStoreSettings() {
    const auto at = selectedRow();
    if (!at)
        return;
    if (auto* row = qobject_cast<XQWooStoreTitleForListView*>(m_list->rowWidget(*at)))
        row->openSettings();
}

void SidebarView::scrollToSelection() {
    if (m_insertingId)
        return;
    if (const auto at = selectedRow())
        m_list->scrollTo(m_list->indexOfRow(*at));
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && m_keepSelectionInView &&
        (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        // Once the list has laid its rows out at its new size.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_keepSelectionInView)
                    scrollToSelection();
            },
            Qt::QueuedConnection);
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Up:
                selectAdjacentStore(-1);
                return true;
            case Qt::Key_Down:
                selectAdjacentStore(1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                openSelectedStoreSettings();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::refresh() {
    m_list->refresh();
}

void SidebarView::showSaveFailure() {
    const auto& failure = m_env.wooManager->saveFailure();
    m_saveFailure->setText(failure.value_or(QString()));
    m_saveFailure->setVisible(failure.has_value());
}

void SidebarView::showNotices() {
    const auto show = [](QLabel* label, const QString& notice) {
        if (label->text() != notice)
            label->setText(notice);
        label->setVisible(!notice.isEmpty());
    };
    show(m_lostSecretsNotice, m_env.wooManager->secretsLostAtEndNotice());
    show(m_runOnlyNotice, m_env.wooManager->secretsForThisRunNotice());
}

QString SidebarView::runOnlyNoticeText() const {
    return m_runOnlyNotice->isHidden() ? QString() : m_runOnlyNotice->text();
}

QString SidebarView::saveFailureText() const {
    return m_saveFailure->isHidden() ? QString() : m_saveFailure->text();
}
