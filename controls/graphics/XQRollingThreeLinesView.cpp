#include "XQRollingThreeLinesView.h"

#include "XQUIStyle.h"

#include <QFontMetrics>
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
    m_boundaries.push_back(0);
    while (finder.toNextBoundary() > 0)
        m_boundaries.push_back(finder.position());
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
        const int to = m_boundaries[size_t(m_currentIndex) + 1];
        m_displayedText += m_fullText.mid(from, to - from);
        ++m_currentIndex;
        update();
    } else {
        m_timer.stop();
    }
}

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
    m_slide = new XQUIAnimatedValue(
        0, [this] { placeLines(); }, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

std::vector<RollingLineView*> XQRollingThreeLinesView::lineViews() const {
    return m_views;
}

QSize XQRollingThreeLinesView::sizeHint() const {
    const QFontMetrics fm(font());
    return {300, fm.height() * 3 + kLineSpacing * 2};
}

void XQRollingThreeLinesView::startRolling() {
    m_timer.stop();
    const int n = int(m_texts.size());
    m_displayedLines.clear();
    m_nextIndex = 0;
    for (int i = 0; i < std::min(n, 3); ++i)
        m_displayedLines.push_back(RollingText::make(m_texts[i], false));
    if (n >= 3)
        m_nextIndex = 3;
    rebuildLines(false);
    if (n >= 4)
        m_timer.start();
}

void XQRollingThreeLinesView::stopRolling() {
    m_timer.stop();
}

void XQRollingThreeLinesView::advance() {
    const int n = int(m_texts.size());
    if (n == 0)
        return;
    const QString t = m_texts[m_nextIndex % n];
    m_nextIndex = (m_nextIndex + 1) % n;
    if (!m_displayedLines.empty())
        m_displayedLines.erase(m_displayedLines.begin());
    m_displayedLines.push_back(RollingText::make(t, true));
    rebuildLines(true);
}

void XQRollingThreeLinesView::rebuildLines(bool animate) {
    // Views are kept by line identity: a line that stays keeps its widget (and its typing).
    std::vector<RollingLineView*> kept;
    for (const RollingText& line : m_displayedLines) {
        RollingLineView* view = nullptr;
        for (RollingLineView*& v : m_views) {
            if (v && v->line().id == line.id) {
                view = v;
                v = nullptr;
                break;
            }
        }
        if (!view) {
            view = new RollingLineView(line, m_timings.typeIntervalMs, this);
            if (isVisible())
                view->show();
        }
        kept.push_back(view);
    }
    for (RollingLineView* gone : m_views)
        delete gone;
    m_views = std::move(kept);
    // The lines move up by one line from where they stood.
    const qreal step = QFontMetrics(font()).height() + kLineSpacing;
    if (animate) {
        m_slide->jumpTo(step);
        m_slide->animateTo(0, XQUIStyle::easeInOut(0.8));
    } else {
        m_slide->jumpTo(0);
    }
    placeLines();
}

void XQRollingThreeLinesView::placeLines() {
    const int lineHeight = QFontMetrics(font()).height();
    const qreal offset = m_slide ? m_slide->value() : 0;
    for (size_t i = 0; i < m_views.size(); ++i) {
        const int y = int(std::lround(qreal(i) * (lineHeight + kLineSpacing) + offset));
        m_views[i]->setGeometry(0, y, width(), lineHeight);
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
