#include "XQUIPaneWidth.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace {

class PaneWidth : public QObject {
public:
    PaneWidth(QWidget* pane, int least, int most)
        : QObject(pane), m_pane(pane), m_least(least), m_most(most) {
        setObjectName(QStringLiteral("xqPaneWidth"));
    }

    void setBounds(int least, int most) {
        m_least = least;
        m_most = most;
        fit();
    }

    // The pane's bounds from its contents' needs now.
    void fit() {
        const QLayout* layout = m_pane->layout();
        const int needed = layout ? layout->totalMinimumSize().width() : 0;
        const int least = std::max(m_least, needed);
        const int most = std::max(m_most, least);
        if (m_pane->minimumWidth() != least)
            m_pane->setMinimumWidth(least);
        if (m_pane->maximumWidth() != most)
            m_pane->setMaximumWidth(most);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The layout has taken its contents' change (it sees the request first).
        if (watched == m_pane &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
             event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_pane;
    int m_least;
    int m_most;
};

class ContentWidth : public QObject {
public:
    explicit ContentWidth(QScrollArea* area) : QObject(area), m_area(area) {
        setObjectName(QStringLiteral("xqContentWidth"));
    }

    void fit() {
        const QScrollArea* area = scrollArea();
        const QWidget* content = area ? area->widget() : nullptr;
        if (!content)
            return;
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const QMargins frame = area->contentsMargins();
        const int least = content->minimumSizeHint().expandedTo(content->minimumSize()).width() + bar +
                          frame.left() + frame.right();
        if (area->minimumWidth() != least)
            const_cast<QScrollArea*>(area)->setMinimumWidth(least);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QScrollArea* area = scrollArea();
        if (!area)
            return QObject::eventFilter(watched, event);
        if (watched == area->widget() &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            fit();
        if (watched == area && (event->type() == QEvent::StyleChange || event->type() == QEvent::ChildAdded))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // The area as a plain object: while it is being destroyed (its children, the content's among
    // them, go last and still send their events here) it is no scroll area any more, and the cast
    // says so.
    QScrollArea* scrollArea() const { return qobject_cast<QScrollArea*>(m_area); }

    QObject* m_area;
};

// Takes the widths the splitter's panes have as the ones it shares: QSplitter keeps the widths it
// was last given (by setSizes or a drag) and gives a squeezed pane its width back as soon as the
// other's needs shrink. Each pane's resize asks for one store, made after the layout settled.
class SplitHold : public QObject {
public:
    explicit SplitHold(QSplitter* splitter) : QObject(splitter), m_splitter(splitter) {
        setObjectName(QStringLiteral("xqSplitHold"));
        splitter->installEventFilter(this);
        for (int i = 0; i < splitter->count(); ++i)
            splitter->widget(i)->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_splitter) {
            if (event->type() == QEvent::ChildAdded)
                if (auto* pane = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                    pane->installEventFilter(this);
        } else if (event->type() == QEvent::Resize && m_splitter->isVisible()) {
            store();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void store() {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                if (!m_splitter->isVisible())
                    return;
                const QList<int> sizes = m_splitter->sizes();
                // A hidden pane has no width to keep.
                if (std::find(sizes.begin(), sizes.end(), 0) == sizes.end())
                    m_splitter->setSizes(sizes);
            },
            Qt::QueuedConnection);
    }

    QSplitter* m_splitter;
    bool m_pending = false;
};

} // namespace

namespace XQUIPaneWidth {

void holdSplit(QSplitter* splitter) {
    if (!splitter->findChild<QObject*>(QStringLiteral("xqSplitHold"), Qt::FindDirectChildrenOnly))
        new SplitHold(splitter);
}

void holdContentWidth(QScrollArea* area) {
    if (!area || area->findChild<QObject*>(QStringLiteral("xqContentWidth"), Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new ContentWidth(area);
    area->installEventFilter(keeper);
    if (QWidget* content = area->widget())
        content->installEventFilter(keeper);
    keeper->fit();
}

void refitContentWidth(QScrollArea* area) {
    if (!area)
        return;
    QWidget* content = area->widget();
    auto* keeper = dynamic_cast<ContentWidth*>(
        area->findChild<QObject*>(QStringLiteral("xqContentWidth"), Qt::FindDirectChildrenOnly));
    if (!content || !keeper)
        return;
    // Every level under the content forgets the sizes it kept, the deepest first, then the
    // content's own layout: the least width is then what the content needs as it now stands.
    QList<QWidget*> levels = content->findChildren<QWidget*>();
    std::reverse(levels.begin(), levels.end());
    for (QWidget* level : levels)
        if (!level->isHidden())
            level->updateGeometry();
    if (QLayout* layout = content->layout())
        layout->invalidate();
    keeper->fit();
}

void keep(QWidget* pane, int least, int most) {
    if (!pane)
        return;
    auto* keeper = dynamic_cast<PaneWidth*>(
        pane->findChild<QObject*>(QStringLiteral("xqPaneWidth"), Qt::FindDirectChildrenOnly));
    if (!keeper) {
        keeper = new PaneWidth(pane, least, most);
        pane->installEventFilter(keeper);
    }
    keeper->setBounds(least, most);
}

} // namespace XQUIPaneWidth
