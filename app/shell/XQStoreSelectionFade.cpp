#include "XQStoreSelectionFade.h"

#include <algorithm>

XQStoreSelectionFade::XQStoreSelectionFade(QObject* parent)
    : QObject(parent), m_progress(
                           1.0, [this] { emit changed(); }, this) {
    connect(m_progress.animation(), &QAbstractAnimation::finished, this, [this] { emit changed(); });
}

XQUIStyle::Motion XQStoreSelectionFade::tapMotion() {
    return XQUIStyle::spring(0.25, 0.8);
}

void XQStoreSelectionFade::move(const std::optional<std::string>& from, const std::string& to,
                                const XQUIStyle::Motion& motion, bool incomingFades) {
    if (from && *from == to) {
        // The row tapped again: its fill stays; a fade towards it goes on.
        if (m_to != to)
            finish();
        return;
    }
    m_from = from;
    m_to = to;
    m_incomingFades = incomingFades;
    m_progress.jumpTo(0.0);
    m_progress.animateTo(1.0, motion);
}

void XQStoreSelectionFade::finish() {
    m_progress.jumpTo(1.0);
}

bool XQStoreSelectionFade::isFading() const {
    // Past its end on the spring's overshoot the fill is whole as well.
    return m_progress.value() < 1.0;
}

qreal XQStoreSelectionFade::highlight(const std::string& id, bool selected) const {
    const qreal full = selected ? 1.0 : 0.0;
    if (!isFading())
        return full;
    // The spring overshoots a little; a fill is never more than whole nor less than none.
    const qreal progress = std::clamp<qreal>(m_progress.value(), 0.0, 1.0);
    if (selected && id == m_to)
        return m_incomingFades ? progress : 1.0;
    if (!selected && m_from && id == *m_from)
        return 1.0 - progress;
    // The selection moved again without the fade (the record editor, a removal): as it is.
    return full;
}
