#pragma once

#include "XQUIStyle.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;

// The place of the charts panel in the product detail. A panel given to it moves in from the top
// edge while it fades in, and moves out the same way while it fades out, on the spring of the
// analytics toggle (response 0.5 s, damping 1); the rows under it follow its height as it grows
// and shrinks. With animations off (XQUIStyle::animationsEnabled()) the panel comes and goes at
// once. A panel that has gone out is deleted.
class ChartsPanelSlot : public QWidget {
    Q_OBJECT
public:
    explicit ChartsPanelSlot(QWidget* parent = nullptr);

    // The analytics toggle's spring (response 0.5 s, damping 1), which the panel and the toggle's
    // colours move on.
    static XQUIStyle::Motion motion();

    // Takes `panel` and brings it in; a panel still going out is dropped at once.
    void showPanel(QWidget* panel);
    // Takes the shown panel out, then deletes it.
    void hidePanel();
    // The panel shown or coming in; none while it goes out.
    QWidget* shownPanel() const { return m_leaving ? nullptr : m_panel.data(); }
    bool isAnimating() const;
    // The transition (tests drive its time).
    QVariantAnimation* transition() { return m_motion.animation(); }
    // How far the panel is in: 0 out of sight, 1 wholly in. Its opacity is the same.
    qreal progress() const { return m_progress; }
    qreal panelOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveTo(qreal target);
    void setProgress(qreal progress);
    void place();
    void finished();
    int panelHeight() const;

    QPointer<QWidget> m_panel;
    bool m_leaving = false;
    qreal m_progress = 0;
    // Where the panel is on its way, unclamped (the spring passes its ends a little).
    XQUIAnimatedValue m_motion;
    QGraphicsOpacityEffect* m_fade = nullptr;
};
