#pragma once

#include "XQUIStyle.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class XQUITransitionEffect;

// How a copy badge looks where it shows.
enum class XQUICopiedBadgeLook {
    caption, // the symbol and the text in the bold caption style, nothing behind them
    capsule, // 14 points semibold on a capsule of the colour at 0.1 opacity, 10 by 5 points around
};

// How a badge comes and goes: it fades in and out, and with fromTrailingEdge it also moves in
// from its container's trailing edge and back out to it; each way with its own curve.
struct XQUICopiedBadgeTransition {
    bool fromTrailingEdge = false;
    XQUIStyle::Motion in = XQUIStyle::defaultAnimation();
    XQUIStyle::Motion out = XQUIStyle::defaultAnimation();
};

// The confirmation of a copy: a "checkmark.circle.fill" and a short text ("Copied!") in the
// style's success colour, in one of the looks above. Its coming and going moves nothing: in a
// layout it keeps its place while hidden, whatever size policy its screen gives it; floating
// (floatOver()) it stands over what holds it and takes no room at all. flash() shows it and starts
// its hiding; a flash while it shows does not postpone that hiding, so the first copy's time ends
// the badge.
// Showing and hiding run the badge's transition (none while animations are off): the badge is
// visible from the start of its coming until the end of its going, and a badge shown again
// while it goes comes back from where it is.
class XQUICopiedBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    explicit XQUICopiedBadge(QWidget* parent = nullptr);
    explicit XQUICopiedBadge(const QString& text, QWidget* parent = nullptr);
    XQUICopiedBadge(const QString& text, XQUICopiedBadgeLook look, QWidget* parent = nullptr);

    // Sets the badge's size policy; the place it keeps in a layout while hidden stays kept.
    void setSizePolicy(QSizePolicy policy);
    void setSizePolicy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical);

    // Takes the badge out of any layout: it stands over its parent, raised above the parent's other
    // children, at the top-left `place` gives for its size (in the parent's coordinates). It is
    // placed again whenever the parent or `anchor` (what it stands beside) moves, changes size or
    // lays out, and as it shows. It hides what it stands over: its shape is filled with the
    // background of its parent under its look.
    void floatOver(QWidget* anchor, std::function<QPoint(QSize)> place);
    bool isFloating() const { return bool(m_place); }

    void flash();
    // Hides the badge now: the end of the time flash() started.
    void hideNow();
    // Shows or hides the badge with its transition, leaving the hiding time alone (for a screen
    // that keeps its own time).
    void setPresent(bool present);
    // Whether the badge is shown or coming (false while it goes).
    bool isPresent() const { return m_present; }

    void setTransition(const XQUICopiedBadgeTransition& transition) { m_transitionKind = transition; }
    const XQUICopiedBadgeTransition& transition() const { return m_transitionKind; }
    // How far the badge has come, from 0 (absent) to 1 (in place); tests drive the time of its
    // running (or last) coming or going. The opacity and the offset it gives the badge now:
    XQUIAnimatedValue* transitionProgress() { return &m_progress; }
    qreal transitionOpacity() const;
    QPointF transitionOffset() const;
    void setDuration(std::chrono::milliseconds duration) { m_hiding.setInterval(duration); }
    std::chrono::milliseconds duration() const { return m_hiding.intervalAsDuration(); }
    // The timer that ends a flash (tests fire its end by hand through hideNow()).
    const QTimer& hidingTimer() const { return m_hiding; }

    QString text() const;
    QLabel* textLabel() const { return m_text; }
    QLabel* iconLabel() const { return m_icon; }
    XQUICopiedBadgeLook look() const { return m_look; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    void transitionTo(qreal target);
    void applyProgress();
    void transitionEnded();
    void placeOver();

    XQUICopiedBadgeLook m_look;
    QLabel* m_icon;
    QLabel* m_text;
    QTimer m_hiding;
    bool m_present = false;
    XQUICopiedBadgeTransition m_transitionKind;
    XQUITransitionEffect* m_effect;
    XQUIAnimatedValue m_progress;
    QPointer<QWidget> m_anchor;
    std::function<QPoint(QSize)> m_place;
};
