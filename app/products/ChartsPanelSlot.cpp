/*
 * Slides a panel in and out from the top edge while fading it, and reports a height that follows
 * the movement so the rows below move along. Each tick of the animated value goes through
 * setProgress(), which updates the fade, the size hint and the panel's position together. Arrival
 * ends in finished(), which deletes the panel only if it was leaving.
 */
#include "ChartsPanelSlot.h"

#include "XQUIStyle.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <cmath>

ChartsPanelSlot::ChartsPanelSlot(QWidget* parent)
    : QWidget(parent), m_motion(
                           0.0, [this] { setProgress(m_motion.value()); }, this) {
    connect(&m_motion, &XQUIAnimatedValue::arrived, this, &ChartsPanelSlot::finished);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

void ChartsPanelSlot::showPanel(QWidget* panel) {
    if (m_panel && m_panel != panel)
        delete m_panel.data();
    // The effect belongs to its panel, so the pointer is dropped here; setProgress() makes a new
    // one if the panel is still part-way in.
    m_fade = nullptr;
    m_panel = panel;
    m_leaving = false;
    panel->setParent(this);
    panel->show();
    show();
    // A new panel starts where the slot stands now: if the last one was 0.4 in, this one goes on
    // from 0.4.
    setProgress(m_progress);
    moveTo(1.0);
}

void ChartsPanelSlot::hidePanel() {
    if (!m_panel || m_leaving)
        return;
    m_leaving = true;
    moveTo(0.0);
}

bool ChartsPanelSlot::isAnimating() const {
    return m_motion.animation()->state() != QAbstractAnimation::Stopped;
}

qreal ChartsPanelSlot::panelOpacity() const {
    if (!m_panel)
        return 0.0;
    return m_fade ? m_fade->opacity() : 1.0;
}

XQUIStyle::Motion ChartsPanelSlot::motion() {
    return XQUIStyle::spring(0.5, 1.0);
}

void ChartsPanelSlot::moveTo(qreal target) {
    m_motion.animateTo(target, motion());
}

void ChartsPanelSlot::setProgress(qreal progress) {
    m_progress = std::clamp<qreal>(progress, 0.0, 1.0);
    if (m_panel) {
        // The fade draws the panel through an off-screen picture: only while it is part-way in.
        if (m_progress < 1.0) {
            if (!m_fade) {
                m_fade = new QGraphicsOpacityEffect(m_panel);
                m_panel->setGraphicsEffect(m_fade);
            }
            m_fade->setOpacity(m_progress);
        } else if (m_fade) {
            m_panel->setGraphicsEffect(nullptr); // deletes the effect
            m_fade = nullptr;
        }
    }
    updateGeometry();
    place();
}

void ChartsPanelSlot::finished() {
    if (!m_leaving)
        return;
    m_leaving = false;
    // The effect dies with the panel, and the QPointer clears itself on the delete.
    m_fade = nullptr;
    delete m_panel.data();
    m_progress = 0;
    hide();
    updateGeometry();
}

int ChartsPanelSlot::panelHeight() const {
    return m_panel ? std::max(m_panel->sizeHint().height(), m_panel->minimumSizeHint().height()) : 0;
}

QSize ChartsPanelSlot::sizeHint() const {
    const int width = m_panel ? m_panel->sizeHint().width() : 0;
    // A panel 300 high at progress 0.25 asks for 75 pixels; place() then puts its top at 75 - 300
    // = -225.
    return {width, int(std::lround(panelHeight() * m_progress))};
}

QSize ChartsPanelSlot::minimumSizeHint() const {
    const int width = m_panel ? m_panel->minimumSizeHint().width() : 0;
    return {width, int(std::lround(panelHeight() * m_progress))};
}

void ChartsPanelSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// The panel keeps its whole height; the slot shows the part of it that has come in, its bottom
// edge first, so the panel moves in from the top edge.
void ChartsPanelSlot::place() {
    if (!m_panel)
        return;
    const int full = panelHeight();
    m_panel->setGeometry(0, int(std::lround(full * m_progress)) - full, width(), full);
}
