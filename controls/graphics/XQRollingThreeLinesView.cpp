/*
 * Draws up to three lines of text that roll upwards, where a line that rolls in types itself. A
 * timer fires advance(), which changes the displayed lines and calls rebuildLines(); that matches
 * widgets to lines by id and starts m_roll, whose value then drives placeLines(). Position and
 * opacity both follow from that one progress value, so a resize in the middle of a roll just
 * places the lines again. The entering and shifting flags must be set before the roll starts,
 * because placeLines() clears them once it has ended.
 */
#include "XQRollingThreeLinesView.h"

#include "XQUIStyle.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QShowEvent>
#include <QTextBoundaryFinder>

namespace {

constexpr int kLineSpacing = 8;

QFont lineFont(const QWidget* w) {
    return XQUIStyle::font(XQUITextStyle::body, QFont::Light, w);
}

QColor lineColor(const QWidget* w) {
    return XQUIStyle::color(XQUIColor::primary, 0.85, w);
}

// Draws a line at `opacity`: through an opacity effect while it is not whole, straight after.
void setLineOpacity(QWidget* line, qreal opacity) {
    // An effect of any other kind casts to null here and is replaced below.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(line->graphicsEffect());
    if (opacity >= 1.0) {
        // Taking the effect off also deletes it, as the widget owns its effect; the pointer must
        // not be used after this.
        if (effect)
            line->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(line);
        line->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max<qreal>(opacity, 0.0));
}

// The text is elided for the same font it is drawn in and for the current width, so a line still
// being typed is shortened too once it outgrows the widget.
void drawLine(QWidget* w, const QString& text) {
    QPainter p(w);
    p.setFont(lineFont(w));
    p.setPen(lineColor(w));
    p.drawText(w->rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               XQUIStyle::elided(text, lineFont(w), w->width()));
}

} // namespace

TypingTextView::TypingTextView(const QString& fullText, int intervalMs, QWidget* parent)
    : QWidget(parent), m_fullText(fullText) {
    setFont(lineFont(this));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_fullText);
    // For "ab" the list becomes 0, 1, 2, which makes two characters; an empty text leaves only the
    // 0 and makes none.
    m_boundaries.push_back(0);
    while (finder.toNextBoundary() > 0)
        m_boundaries.push_back(finder.position());
    // The last entry has to be the end of the text, or typeNext() would never append the tail.
    if (m_boundaries.back() != m_fullText.size())
        m_boundaries.push_back(int(m_fullText.size()));
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TypingTextView::typeNext);
}

void TypingTextView::startTyping() {
    m_started = true;
    m_displayedText.clear();
    m_currentIndex = 0;
    m_timer.start();
    update();
}

void TypingTextView::typeNext() {
    if (m_currentIndex < characterCount()) {
        const int from = m_boundaries[size_t(m_currentIndex)];
        // The entry after the current one exists, as the list holds one more entry than there are
        // characters.
        const int to = m_boundaries[size_t(m_currentIndex) + 1];
        m_displayedText += m_fullText.mid(from, to - from);
        ++m_currentIndex;
        update();
    } else {
        // The timer stops on the firing after the last character, so isTyping() stays true for one
        // interval once the text is complete.
        m_timer.stop();
    }
}

// Measures the full text rather than the typed part, so the hint does not change with each
// character.
QSize TypingTextView::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_fullText), fm.height()};
}

void TypingTextView::showEvent(QShowEvent* event) {
    // It types once, when it first appears.
    if (!m_started)
        startTyping();
    QWidget::showEvent(event);
}

void TypingTextView::paintEvent(QPaintEvent*) {
    drawLine(this, m_displayedText);
}

RollingLineView::RollingLineView(const RollingText& line, int typeIntervalMs, QWidget* parent)
    : QWidget(parent), m_line(line) {
    setFont(lineFont(this));
    if (line.shouldType) {
        // The child covers the whole line (see resizeEvent()) and lets mouse events through to it.
        m_typing = new TypingTextView(line.text, typeIntervalMs, this);
        m_typing->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QSize RollingLineView::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_line.text), fm.height()};
}

void RollingLineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_typing)
        m_typing->setGeometry(rect());
}

// A typing line is drawn by its child alone; drawing here as well would show the whole text from
// the start.
void RollingLineView::paintEvent(QPaintEvent*) {
    if (!m_typing)
        drawLine(this, m_line.text);
}

XQRollingThreeLinesView::XQRollingThreeLinesView(const QStringList& texts, XQRollingTimings timings,
                                                 QWidget* parent)
    : QWidget(parent), m_texts(texts), m_timings(timings) {
    setFont(lineFont(this));
    m_timer.setInterval(m_timings.rollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &XQRollingThreeLinesView::advance);
    m_roll = new XQUIAnimatedValue(
        1.0, [this] { placeLines(); }, this);
    // At the last value the animation may still count as running, and placeLines() then does not
    // treat the roll as done. This second call, after it has stopped, removes the leaving line.
    connect(m_roll->animation(), &QAbstractAnimation::finished, this, [this] { placeLines(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

std::vector<RollingLineView*> XQRollingThreeLinesView::lineViews() const {
    return m_views;
}

qreal XQRollingThreeLinesView::lineOpacity(const QWidget* line) {
    const auto* effect = line ? qobject_cast<QGraphicsOpacityEffect*>(line->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

XQUIStyle::Motion XQRollingThreeLinesView::rollMotion() {
    return XQUIStyle::easeInOut(0.8);
}

QVariantAnimation* XQRollingThreeLinesView::transition() const {
    return m_roll->animation();
}

// The width does not depend on the texts. With a font height of 20 the height is 3 * 20 + 2 * 8 =
// 76.
QSize XQRollingThreeLinesView::sizeHint() const {
    const QFontMetrics fm(font());
    return {300, fm.height() * 3 + kLineSpacing * 2};
}

void XQRollingThreeLinesView::startRolling() {
    m_timer.stop();
    const int n = int(m_texts.size());
    m_displayedLines.clear();
    m_nextIndex = 0;
    // Each line gets a new id, so no earlier view matches and rebuildLines() replaces them all,
    // even for the same texts.
    for (int i = 0; i < std::min(n, 3); ++i)
        m_displayedLines.push_back(RollingText::make(m_texts[i], false));
    if (n >= 3)
        m_nextIndex = 3;
    rebuildLines(false);
    if (n >= 4)
        m_timer.start();
}

// Stops further rolls only; one already moving runs on to its end.
void XQRollingThreeLinesView::stopRolling() {
    m_timer.stop();
}

void XQRollingThreeLinesView::advance() {
    const int n = int(m_texts.size());
    if (n == 0)
        return;
    // With exactly three texts the index starts at 3, one past the end, and the remainder brings
    // it back to 0. With four it takes text 3 and then wraps to 0.
    const QString t = m_texts[m_nextIndex % n];
    m_nextIndex = (m_nextIndex + 1) % n;
    // A roll still under way ends first: its leaving line goes now.
    finishRoll();
    // Both flags are set after finishRoll(), as placing the lines at full progress would clear
    // them again.
    m_shifting = !m_displayedLines.empty();
    if (!m_displayedLines.empty())
        m_displayedLines.erase(m_displayedLines.begin());
    m_displayedLines.push_back(RollingText::make(t, true));
    m_entering = true;
    rebuildLines(true);
}

void XQRollingThreeLinesView::finishRoll() {
    if (m_roll->animation()->state() != QAbstractAnimation::Stopped || m_roll->value() < 1.0)
        m_roll->jumpTo(1.0);
}

void XQRollingThreeLinesView::rebuildLines(bool animate) {
    // Views are kept by line identity: a line that stays keeps its widget (and its typing).
    std::vector<RollingLineView*> kept;
    for (const RollingText& line : m_displayedLines) {
        RollingLineView* view = nullptr;
        for (RollingLineView*& v : m_views) {
            if (v && v->line().id == line.id) {
                view = v;
                // Emptying the slot marks the view as kept; whatever is still in m_views after
                // this loop has lost its line.
                v = nullptr;
                break;
            }
        }
        if (!view) {
            view = new RollingLineView(line, m_timings.typeIntervalMs, this);
            // A child added to a parent that is already visible stays hidden until shown, and its
            // typing starts only when it is shown.
            if (isVisible())
                view->show();
        }
        kept.push_back(view);
    }
    delete m_leaving;
    m_leaving = nullptr;
    for (RollingLineView* gone : m_views) {
        if (!gone)
            continue;
        // The line a roll takes away leaves with its transition; any other goes at once.
        if (animate && !m_leaving)
            m_leaving = gone;
        else
            delete gone;
    }
    // The new views must be in place before m_roll changes, since its callback runs placeLines()
    // over m_views.
    m_views = std::move(kept);
    if (animate) {
        m_roll->jumpTo(0.0);
        m_roll->animateTo(1.0, rollMotion());
    } else {
        m_entering = false;
        m_shifting = false;
        m_roll->jumpTo(1.0);
    }
    placeLines();
}

// With a line height of 20 the step is 28 and the places are 0, 28 and 56. Halfway through a roll
// in a view 76 high, the top line stands at 0.5 * 28 = 14, the entering one at 56 + 0.5 * 20 = 66,
// and the leaving one at -10 with opacity 0.5.
void XQRollingThreeLinesView::placeLines() {
    const int lineHeight = QFontMetrics(font()).height();
    const int step = lineHeight + kLineSpacing;
    // m_roll is null until the constructor has assigned it; the lines then count as at rest.
    const qreal progress = std::clamp<qreal>(m_roll ? m_roll->value() : 1.0, 0.0, 1.0);
    const bool done =
        progress >= 1.0 && (!m_roll || m_roll->animation()->state() != QAbstractAnimation::Running);
    if (done) {
        delete m_leaving;
        m_leaving = nullptr;
        m_entering = false;
        m_shifting = false;
    }
    const qreal still = 1.0 - progress;
    for (size_t i = 0; i < m_views.size(); ++i) {
        const int place = int(i) * step;
        const bool entering = m_entering && i + 1 == m_views.size();
        qreal y = place;
        if (entering)
            y += still * std::max(height() - place, 0); // from the bottom edge
        else if (m_shifting)
            y += still * step; // from where it stood, one place lower
        m_views[i]->setGeometry(0, int(std::lround(y)), width(), lineHeight);
        setLineOpacity(m_views[i], entering ? progress : 1.0);
    }
    if (m_leaving) {
        // From the top line's place up past the top edge.
        m_leaving->setGeometry(0, int(std::lround(-progress * lineHeight)), width(), lineHeight);
        setLineOpacity(m_leaving, still);
    }
}

void XQRollingThreeLinesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLines();
}

void XQRollingThreeLinesView::showEvent(QShowEvent* event) {
    // A window that is minimised and restored does not start over; the view coming back does.
    if (!event->spontaneous())
        startRolling();
    QWidget::showEvent(event);
}

void XQRollingThreeLinesView::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        stopRolling();
    QWidget::hideEvent(event);
}
