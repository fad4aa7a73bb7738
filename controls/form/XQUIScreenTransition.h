#pragma once

#include "XQUIStyle.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

// How a screen comes in (or goes out): fading, or moving from (or to) one edge of its place.
enum class XQUIScreenMotion {
    fade,
    leadingEdge,
    trailingEdge,
};

// The change from one screen to the next in a container: the screen going out (a picture of it as
// it went) and the one coming in (drawn as it is at each step) move or fade over the container's
// background, each its own way, under one motion. The transition lies over the container, lets
// the pointer through to the new screen beneath it, follows the container's size and removes
// itself at its end. The new screen is in place and working from the start.
class XQUIScreenTransition : public QWidget {
    Q_OBJECT
public:
    // Starts a transition over `container` from `outgoing` (drawn at `outgoingPlace`, in the
    // container) to `incoming`, a child of the container. Null when animations are off: the new
    // screen simply shows.
    static XQUIScreenTransition* start(QWidget* container, const QPixmap& outgoing, QPoint outgoingPlace,
                                       XQUIScreenMotion outgoingMotion, QWidget* incoming,
                                       XQUIScreenMotion incomingMotion, const XQUIStyle::Motion& motion);

    // Runs from 0 (the old screen in place) to 1 (the new one in place); tests drive its time.
    QVariantAnimation* animation() { return m_progress.animation(); }
    qreal progress() const { return m_progress.value(); }
    // Where and how opaque each screen is drawn now (offsets from its own place).
    QPointF incomingOffset() const;
    qreal incomingOpacity() const;
    QPointF outgoingOffset() const;
    qreal outgoingOpacity() const;
    QWidget* incoming() const { return m_incoming; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    XQUIScreenTransition(QWidget* container, const QPixmap& outgoing, QPoint outgoingPlace,
                         XQUIScreenMotion outgoingMotion, QWidget* incoming, XQUIScreenMotion incomingMotion);
    // The offset that puts a screen wholly past the given edge.
    QPointF pastEdge(XQUIScreenMotion motion) const;

    QPixmap m_outgoing;
    QPoint m_outgoingPlace;
    XQUIScreenMotion m_outgoingMotion;
    QPointer<QWidget> m_incoming;
    XQUIScreenMotion m_incomingMotion;
    XQUIAnimatedValue m_progress;
};
