/*
 * Draws a row of text segments as one custom-painted widget and turns clicks and keys into changes
 * of a bound selection. The bar holds options, symbols and hover state, while the inner group does
 * the geometry, painting and input and asks the bar what is selected. A tap goes from the group to
 * the bar's tap(), which writes the binding; the group then reads the selection back and starts
 * the marker animation. The single bar slides one marker between segments, and the multiple bar
 * keeps a separate progress value for each option. Painting, hit testing and the reported
 * rectangles share segmentRect(), so they agree on where a segment lies.
 */
#include "XQUISegmentedBar.h"

#include "XQSymbol.h"
#include "XQUILabelColumn.h"
#include "XQUIWholeText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

// Tries the exact hash lookup first, then scans the whole set with XQUISameText for an entry that
// counts as the same text without being an identical string.
bool XQUISetContains(const QSet<QString>& set, const QString& text) {
    if (set.contains(text))
        return true;
    return std::any_of(set.begin(), set.end(), [&](const QString& s) { return XQUISameText(s, text); });
}

// Removes every entry that counts as the same text, not just the first, so no equivalent spelling
// keeps the option selected. The result tells the caller whether anything was there, which tap()
// uses to toggle.
bool XQUISetRemove(QSet<QString>& set, const QString& text) {
    bool removed = false;
    for (auto it = set.begin(); it != set.end();) {
        if (XQUISameText(*it, text)) {
            // erase() already returns the next entry, so the iterator advances by itself only in
            // the other branch.
            it = set.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// The rounded group of segments; it paints every segment and turns clicks into taps.
class XQUISegmentGroup : public QWidget, public XQUIWholeTexts {
public:
    // The marker's movement starts at 1.0, meaning at rest on its target, and each change of it
    // repaints the group.
    explicit XQUISegmentGroup(XQUISegmentedBarBase* bar)
        : QWidget(bar), m_bar(bar), m_markerMove(
                                        1.0, [this] { update(); }, this) {
        // Without tracking, move events would come only while a button is held, and hover would
        // not follow the pointer.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        // Reachable by Tab; the arrow keys move between segments and Space or Return taps one.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFont(XQUIStyle::font(normal() ? XQUITextStyle::body : XQUITextStyle::caption, QFont::Bold, this));
    }

    bool normal() const { return m_bar->sizeVariant() == XQUISegmentedBarSize::normal; }

    static constexpr int kSymbolGap = 4;
    static constexpr int kShareAir = 4;

    int symbolSide() const { return QFontMetrics(font()).ascent(); }
    // The symbol list may be shorter than the options or hold empty names; both mean a segment
    // without a symbol.
    bool hasSymbol(int index) const {
        const QStringList& symbols = m_bar->symbols();
        return index >= 0 && index < symbols.size() && !symbols[index].isEmpty();
    }

    // The width of a segment sized by its own content, padded on both sides and never below a
    // minimum. In the normal size a 20-pixel title gives 20 + 32 = 52, raised to 55; a 40-pixel
    // title gives 72.
    int naturalWidth(int index) const {
        const QFontMetrics fm(font());
        const int padH = normal() ? 16 : 12;
        const int minWidth = normal() ? 55 : 45;
        int content = fm.horizontalAdvance(m_bar->options()[index]);
        if (hasSymbol(index))
            content += symbolSide() + kSymbolGap;
        return std::max(minWidth, content + 2 * padH);
    }

    // One height for all segments, so a symbol on any of them counts for the whole row.
    int segmentHeight() const {
        const int padV = normal() ? 7 : 5;
        return std::max(QFontMetrics(font()).height(), hasAnySymbol() ? symbolSide() : 0) + 2 * padV;
    }

    bool hasAnySymbol() const {
        for (int i = 0; i < m_bar->options().size(); ++i)
            if (hasSymbol(i))
                return true;
        return false;
    }

    // A segment's place in the group, with a 2-pixel border around the row and 2 pixels between
    // neighbours. sizeHint() counts the same border and gaps, so a change here must be made there
    // too. An index out of range gives a null rectangle, which also keeps the division below from
    // meeting zero options.
    QRect segmentRect(int index) const {
        const int n = int(m_bar->options().size());
        if (index < 0 || index >= n)
            return {};
        const int h = segmentHeight();
        if (m_bar->groupWidth() > 0) {
            // Equal shares of the inner width; the first segments take the odd pixels.
            const int inner = std::max(0, groupWidth() - 4 - 2 * (n - 1));
            // For three options in 201 pixels, inner is 201 - 4 - 4 = 193, share 64 and extra 1.
            // The segments start at 2, 69 and 135 with widths 65, 64 and 64, so the last ends at
            // 199 and leaves the 2-pixel border.
            const int share = inner / n;
            const int extra = inner % n;
            const int x = 2 + index * (share + 2) + std::min(index, extra);
            return QRect(x, 2, share + (index < extra ? 1 : 0), h);
        }
        int x = 2;
        for (int i = 0; i < index; ++i)
            x += naturalWidth(i) + 2;
        return QRect(x, 2, naturalWidth(index), h);
    }

    // Since the size policy is fixed, this is the size the layout gives the group; whatever
    // changes it must call updateGeometry().
    QSize sizeHint() const override {
        const int n = int(m_bar->options().size());
        if (m_bar->groupWidth() > 0)
            return {groupWidth(), segmentHeight() + 4};
        int w = 4;
        for (int i = 0; i < n; ++i)
            w += naturalWidth(i);
        w += std::max(0, n - 1) * 2;
        return {w, (n ? segmentHeight() : QFontMetrics(font()).height() + 2 * (normal() ? 7 : 5)) + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The width given, or what the titles need in equal shares where a larger text asks for more.
    int groupWidth() const { return std::max(m_bar->groupWidth(), equalShareWidth()); }

    // Equal shares that hold each title and symbol with a few pixels of air on either side (less
    // than the padding a segment of its own width takes).
    int equalShareWidth() const {
        const int n = int(m_bar->options().size());
        const QFontMetrics fm(font());
        int widest = 0;
        for (int i = 0; i < n; ++i) {
            int content = fm.horizontalAdvance(m_bar->options()[i]);
            if (hasSymbol(i))
                content += symbolSide() + kSymbolGap;
            widest = std::max(widest, content + 2 * kShareAir);
        }
        // With three options whose widest content is 50 pixels, each share is 58 and the result is
        // 4 + 174 + 4 = 182, so a requested width of 150 would grow to 182.
        return 4 + n * widest + 2 * std::max(0, n - 1);
    }

    // Where a segment's symbol is drawn, in the group's coordinates; empty without one.
    QRect symbolRect(int index) const {
        if (!hasSymbol(index))
            return {};
        const QRect r = segmentRect(index);
        const int side = symbolSide();
        const int content =
            side + kSymbolGap + QFontMetrics(font()).horizontalAdvance(m_bar->options()[index]);
        // Symbol, gap and title are centred as one block. In a segment 100 wide, a 12-pixel symbol
        // and a 44-pixel title make 60, so the symbol starts 20 pixels in. Content wider than the
        // segment starts at its left edge instead of before it.
        const int x = r.x() + std::max(0, (r.width() - content) / 2);
        return QRect(x, r.y() + (r.height() - side) / 2, side, side);
    }

    // Gives -1 over the border and the gaps between segments, so those places neither hover nor
    // tap.
    int indexAt(const QPoint& pos) const {
        for (int i = 0; i < m_bar->options().size(); ++i)
            if (segmentRect(i).contains(pos))
                return i;
        return -1;
    }

    // The first selected option, or -1 for none. In the multiple bar others may be selected as
    // well; there it serves to choose where keyboard focus begins.
    int selectedIndex() const {
        for (int i = 0; i < m_bar->options().size(); ++i)
            if (m_bar->isSelected(m_bar->options()[i]))
                return i;
        return -1;
    }

    // Moves the single marker to the selected segment with the tap's spring.
    void syncMarker() {
        const int now = selectedIndex();
        // An unchanged index returns here, so tapping, refreshing and painting can all call this
        // without restarting a move in progress.
        if (now == m_markerIndex)
            return;
        // Read before the index changes: a marker caught halfway through a move then sets off from
        // where it is drawn, not from its old target.
        m_markerFrom = currentMarkerRect();
        m_markerIndex = now;
        // With no earlier marker to slide from, or no selection to slide to, the change is
        // immediate.
        if (m_markerFrom.isNull() || now < 0) {
            m_markerMove.jumpTo(1.0);
        } else {
            m_markerMove.jumpTo(0.0);
            m_markerMove.animateTo(1.0, XQUIStyle::spring(0.26, 0.8));
        }
    }

    // The multiple bar's markers pop in and out: each scales from its segment's centre and fades,
    // together, with the tap's spring. The first look at the selection shows it as it is.
    void syncMarkers() {
        const int n = int(m_bar->options().size());
        // The per-option state is rebuilt when its size doesn't match the options, as on the first
        // call. The old animations are deleted before their pointers are overwritten, and the
        // current selection is taken over without animation.
        if (int(m_markerShown.size()) != n) {
            for (QVariantAnimation* animation : m_markerTransitions)
                delete animation;
            m_markerShown.assign(size_t(n), false);
            m_markerProgress.assign(size_t(n), 0.0);
            m_markerTransitions.assign(size_t(n), nullptr);
            for (int i = 0; i < n; ++i) {
                m_markerShown[size_t(i)] = m_bar->isSelected(m_bar->options()[i]);
                m_markerProgress[size_t(i)] = m_markerShown[size_t(i)] ? 1.0 : 0.0;
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            const bool selected = m_bar->isSelected(m_bar->options()[i]);
            // Compares with the state the marker is heading for, not with its progress, so a
            // running transition isn't started again at every paint.
            if (selected == m_markerShown[size_t(i)])
                continue;
            m_markerShown[size_t(i)] = selected;
            transitionMarker(i, selected ? 1.0 : 0.0);
        }
    }

    // Called right after a tap has written the binding, so the marker starts moving without
    // waiting for a refresh() from outside.
    void followSelection() {
        if (m_bar->hasSlidingMarker())
            syncMarker();
        else
            syncMarkers();
    }

    // How far a marker is shown: 0 absent, 1 in full (a spring may pass 1 or 0 on its way).
    qreal markerProgress(int index) const {
        if (index < 0 || size_t(index) >= m_markerProgress.size())
            return 0.0;
        return m_markerProgress[size_t(index)];
    }
    QVariantAnimation* markerTransition(int index) const {
        if (index < 0 || size_t(index) >= m_markerTransitions.size())
            return nullptr;
        return m_markerTransitions[size_t(index)];
    }

    // Where the sliding marker is drawn now, interpolated in position and size from its starting
    // rectangle. The target is worked out afresh each time, so it follows a change of layout.
    // Moving from x 2 to x 69, a progress of 0.5 gives 35.5; once progress reaches or passes 1,
    // the target itself is returned, so a spring's overshoot isn't drawn.
    QRectF currentMarkerRect() const {
        if (m_markerIndex < 0)
            return {};
        const QRectF to = segmentRect(m_markerIndex);
        const qreal t = m_markerMove.value();
        if (m_markerFrom.isNull() || t >= 1.0)
            return to;
        return QRectF(m_markerFrom.x() + (to.x() - m_markerFrom.x()) * t,
                      m_markerFrom.y() + (to.y() - m_markerFrom.y()) * t,
                      m_markerFrom.width() + (to.width() - m_markerFrom.width()) * t,
                      m_markerFrom.height() + (to.height() - m_markerFrom.height()) * t);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 0.5-pixel pen, so the outline stays inside the widget.
        const QRectF group = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::secondary, 0.08, this));
        p.drawRoundedRect(group, 6, 6);
        p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.15, this), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(group, 6, 6);

        const QStringList& options = m_bar->options();
        // The selection is checked again while painting, so a change that led to nothing more than
        // a repaint still moves the markers.
        if (!m_bar->hasSlidingMarker())
            syncMarkers();
        if (m_bar->hasSlidingMarker()) {
            if (selectedIndex() != m_markerIndex)
                syncMarker();
            // Drawn before the loop so that the marker lies under the hover fills, focus ring and
            // text of every segment it crosses.
            if (m_markerIndex >= 0)
                drawMarker(p, currentMarkerRect(), XQUIStyle::color(XQUIColor::secondary, 0.1, this));
        }
        for (int i = 0; i < options.size(); ++i) {
            const QRect r = segmentRect(i);
            if (m_bar->showsHoverFill(i)) {
                p.setPen(Qt::NoPen);
                p.setBrush(XQUIStyle::color(XQUIColor::primary, 0.04, this));
                p.drawRoundedRect(QRectF(r), 4, 4);
            }
            if (!m_bar->hasSlidingMarker())
                drawPoppingMarker(p, i);
            // The ring marks the segment the keys act on, which need not be the selected one. The
            // index is kept when focus leaves, hence the test for focus.
            if (hasFocus() && i == m_focusIndex) {
                p.setPen(QPen(XQUIStyle::color(XQUIColor::accent, 0.8, this), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
            }
            const QColor textColor = m_bar->segmentTextColor(i);
            p.setPen(textColor);
            p.setFont(font());
            if (hasSymbol(i)) {
                const QRect symbol = symbolRect(i);
                drawSymbol(p, m_bar->symbols()[i], textColor, symbol);
                // QRect::right() is the last pixel inside, hence the added 1. With the segment at
                // x 2 and 100 wide, and the symbol at 22 and 12 wide, the title's rectangle starts
                // at 38 and is 64 wide, ending exactly at the segment's edge.
                const QRect text(symbol.right() + 1 + kSymbolGap, r.y(),
                                 r.right() - symbol.right() - kSymbolGap, r.height());
                p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, options[i]);
            } else {
                p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, options[i]);
            }
        }
    }

    // The options' titles where paint draws them.
    QList<XQUIDrawnText> wholeTexts() const override {
        QList<XQUIDrawnText> texts;
        const QStringList& options = m_bar->options();
        for (int i = 0; i < options.size(); ++i) {
            const QRect r = segmentRect(i);
            if (hasSymbol(i)) {
                const QRect symbol = symbolRect(i);
                texts.append({options[i],
                              QRect(symbol.right() + 1 + kSymbolGap, r.y(),
                                    r.right() - symbol.right() - kSymbolGap, r.height()),
                              font(), Qt::AlignLeft | Qt::AlignVCenter});
            } else {
                texts.append({options[i], r, font(), Qt::AlignCenter});
            }
        }
        return texts;
    }

    int focusIndex() const { return m_focusIndex; }

    // Keyboard focus starts on the first selected segment, or on the first segment when none is
    // selected, whatever segment it was on before.
    void focusInEvent(QFocusEvent* event) override {
        const int selected = selectedIndex();
        m_focusIndex = selected >= 0 ? selected : (m_bar->options().isEmpty() ? -1 : 0);
        update();
        QWidget::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override {
        update();
        QWidget::focusOutEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int count = int(m_bar->options().size());
        // Without segments no key has a use here, so all go to the base class, which lets a parent
        // handle them.
        if (count == 0) {
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            // The arrows move the focus ring without changing the selection, and stop at the ends
            // instead of wrapping. The key counts as handled even at an end, so it doesn't pass on
            // to a parent.
            m_focusIndex = std::max(0, m_focusIndex - 1);
            update();
            return;
        case Qt::Key_Right:
            m_focusIndex = std::min(count - 1, m_focusIndex + 1);
            update();
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_focusIndex >= 0 && m_focusIndex < count) {
                m_bar->tap(m_bar->options()[m_focusIndex]);
                followSelection();
                update();
            }
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int i = indexAt(event->position().toPoint());
        // Passing over a gap clears the hover. The bar ignores an unchanged option, so moving
        // within one segment causes no repaints.
        m_bar->setHoveredOption(i >= 0 ? std::optional<QString>(m_bar->options()[i]) : std::nullopt);
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        m_bar->setHoveredOption(std::nullopt);
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_pressedIndex = indexAt(event->position().toPoint());
        QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const int i = indexAt(event->position().toPoint());
            // A tap needs press and release on the same segment, so dragging off before letting go
            // cancels it. The pressed index is copied and cleared first, leaving nothing behind
            // for the next release.
            const int pressed = m_pressedIndex;
            m_pressedIndex = -1;
            if (i >= 0 && i == pressed) {
                m_bar->tap(m_bar->options()[i]);
                followSelection();
                update();
            }
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    // Symbols come from drawings and from the icon theme, each with its own margins; the ink of
    // every one is scaled to fill the same square, so they all show at one size.
    static void drawSymbol(QPainter& p, const QString& name, const QColor& color, const QRect& square) {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // The glyph is requested at four times the device size, so scaling its ink to the square
        // mostly shrinks it and keeps it sharp. A 12-pixel square at a ratio of 2 asks for 96
        // pixels.
        const int side = int(std::ceil(square.width() * dpr * 4));
        const QImage glyph = XQSymbol::icon(name, color).pixmap(QSize(side, side)).toImage();
        QRect ink;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x)
                if (qAlpha(glyph.pixel(x, y)) > 16)
                    ink |= QRect(x, y, 1, 1);
        if (ink.isEmpty())
            return;
        // The ink keeps its proportions and is centred in the square: ink of 80 by 40 in a
        // 12-pixel square becomes 12 by 6, placed 3 pixels down.
        const QSizeF fitted = QSizeF(ink.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatio);
        const QRectF target(square.x() + (square.width() - fitted.width()) / 2.0,
                            square.y() + (square.height() - fitted.height()) / 2.0, fitted.width(),
                            fitted.height());
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, glyph, QRectF(ink));
        p.restore();
    }

    // Takes one marker towards 0 or 1. The object is created on the first animated change and then
    // reused; its callback holds the index, which stays valid because syncMarkers() deletes the
    // animations whenever the number of options changes.
    void transitionMarker(int index, qreal target) {
        const XQUIStyle::Motion motion = XQUIStyle::spring(0.2, 0.75);
        QVariantAnimation*& transition = m_markerTransitions[size_t(index)];
        if (transition)
            transition->stop();
        // With animations off the progress is set directly and no animation object is made, so
        // markerTransition() may still be null after a change.
        if (!XQUIStyle::animationsEnabled() || motion.durationMs <= 0) {
            m_markerProgress[size_t(index)] = target;
            update();
            return;
        }
        if (!transition) {
            transition = new QVariantAnimation(this);
            connect(transition, &QVariantAnimation::valueChanged, this, [this, index](const QVariant& value) {
                m_markerProgress[size_t(index)] = value.toReal();
                update();
            });
        }
        // Starts from the present progress, so a marker deselected at 0.4 goes from 0.4 back to 0
        // without first jumping to full.
        transition->setStartValue(m_markerProgress[size_t(index)]);
        transition->setEndValue(target);
        transition->setDuration(motion.durationMs);
        transition->setEasingCurve(motion.curve);
        transition->start();
    }

    void drawPoppingMarker(QPainter& p, int index) {
        const qreal progress = markerProgress(index);
        // A spring may overshoot, and the two values treat that differently: at 1.1 the marker is
        // drawn a tenth larger at full opacity, while below 0 it isn't drawn at all.
        const qreal scale = std::max<qreal>(0.0, progress);
        const qreal opacity = std::clamp<qreal>(progress, 0.0, 1.0);
        if (scale <= 0.0 || opacity <= 0.0)
            return;
        const QRectF r = segmentRect(index);
        const QPointF centre = r.center();
        const QRectF scaled(centre.x() - r.width() * scale / 2.0, centre.y() - r.height() * scale / 2.0,
                            r.width() * scale, r.height() * scale);
        p.save();
        p.setOpacity(opacity);
        drawMarker(p, scaled, XQUIStyle::color(XQUIColor::accent, 0.15, this));
        p.restore();
    }

    void drawMarker(QPainter& p, const QRectF& r, const QColor& outline) {
        p.setPen(Qt::NoPen);
        // The shadow goes first, one pixel lower and half a pixel larger on each side, so the
        // background fill drawn next leaves just its rim showing. The outline comes last, on top
        // of both.
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.12f));
        p.drawRoundedRect(r.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), 4, 4);
        p.setBrush(XQUIStyle::color(XQUIColor::controlBackground, this));
        p.drawRoundedRect(r, 4, 4);
        p.setPen(QPen(outline, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 4, 4);
    }

    XQUISegmentedBarBase* m_bar;
    int m_pressedIndex = -1;
    int m_focusIndex = -1;
    // The segment the sliding marker is on or moving to, or -1 for none. The rectangle after it is
    // where the latest move began, null when there was no marker to move from.
    int m_markerIndex = -1;
    QRectF m_markerFrom;
    XQUIAnimatedValue m_markerMove;
    // The multiple bar's markers, one per option: whether it is meant to show, how far it shows,
    // and its transition (made on the first change).
    std::vector<bool> m_markerShown;
    std::vector<qreal> m_markerProgress;
    std::vector<QVariantAnimation*> m_markerTransitions;
};

XQUISegmentedBarBase::XQUISegmentedBarBase(std::optional<QString> label, QStringList options,
                                           XQUISegmentedBarSize size, qreal labelWidth, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_size(size) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_labelColumn = XQUILabelColumn::make(
        label, labelWidth,
        size == XQUISegmentedBarSize::normal ? XQUITextStyle::body : XQUITextStyle::caption, this);
    // The label column can be null, in which case the group stands alone in the row.
    if (m_labelColumn)
        row->addWidget(m_labelColumn, 0, Qt::AlignVCenter);
    // The group's constructor asks the bar for its size variant, which is already set. It must not
    // ask for the selection: that is answered by the derived bars, which aren't constructed yet.
    m_group = new XQUISegmentGroup(this);
    row->addWidget(m_group, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void XQUISegmentedBarBase::setSymbols(QStringList symbols) {
    m_symbols = std::move(symbols);
    // Symbols widen the segments, so the layout has to ask for the size again; a repaint alone
    // would keep the old one.
    m_group->updateGeometry();
    m_group->update();
}

void XQUISegmentedBarBase::setGroupWidth(int width) {
    // Zero, which negative widths become, means each segment takes its natural width.
    m_groupWidth = std::max(0, width);
    m_group->updateGeometry();
    m_group->update();
}

QRect XQUISegmentedBarBase::symbolRect(int index) const {
    const QRect r = m_group->symbolRect(index);
    // Translated from the group's coordinates to the bar's. A null rectangle is returned as it is,
    // so callers can still tell that there is no symbol.
    return r.isNull() ? r : r.translated(m_group->pos());
}

int XQUISegmentedBarBase::equalShareWidth() const {
    return m_group->equalShareWidth();
}

QWidget* XQUISegmentedBarBase::segmentGroup() const {
    return m_group;
}

// Only repaints; the derived bars bring their markers up to date first and then call this.
void XQUISegmentedBarBase::refresh() {
    m_group->update();
}

QRect XQUISegmentedBarBase::segmentRect(int index) const {
    const QRect r = m_group->segmentRect(index);
    return r.isNull() ? r : r.translated(m_group->pos());
}

QColor XQUISegmentedBarBase::segmentTextColor(int index) const {
    if (index < 0 || index >= m_options.size())
        return {};
    return isSelected(m_options[index]) ? XQUIStyle::color(XQUIColor::accent, this)
                                        : XQUIStyle::color(XQUIColor::secondary, this);
}

bool XQUISegmentedBarBase::showsHoverFill(int index) const {
    if (index < 0 || index >= m_options.size() || !m_hoveredOption)
        return false;
    // A selected segment shows its marker instead of a hover fill.
    return *m_hoveredOption == m_options[index] && !isSelected(m_options[index]);
}

void XQUISegmentedBarBase::setHoveredOption(std::optional<QString> option) {
    if (option == m_hoveredOption)
        return;
    m_hoveredOption = std::move(option);
    m_group->update();
}

XQUISegmentedBar::XQUISegmentedBar(std::optional<QString> label, QStringList options,
                                   XQBinding<QString> selection, XQUISegmentedBarSize size, qreal labelWidth,
                                   QWidget* parent)
    : XQUISegmentedBarBase(std::move(label), std::move(options), size, labelWidth, parent),
      m_selection(std::move(selection)) {}

// Reads the binding at each call and keeps no copy, so an outside change is seen at the next
// refresh or paint.
bool XQUISegmentedBar::isSelected(const QString& option) const {
    return XQUISameText(m_selection.get(), option);
}

void XQUISegmentedBar::refresh() {
    // The cast holds because the base constructor always creates the group as an XQUISegmentGroup;
    // the same goes for the casts in the multiple bar.
    static_cast<XQUISegmentGroup*>(segmentGroup())->syncMarker();
    XQUISegmentedBarBase::refresh();
}

// Tapping the selected option sets it again, so a tap can't leave the single bar without a
// selection.
void XQUISegmentedBar::tap(const QString& option) {
    m_selection.set(option);
}

XQUIMultiSegmentedBar::XQUIMultiSegmentedBar(std::optional<QString> label, QStringList options,
                                             XQBinding<QSet<QString>> selection, XQUISegmentedBarSize size,
                                             qreal labelWidth, QWidget* parent)
    : XQUISegmentedBarBase(std::move(label), std::move(options), size, labelWidth, parent),
      m_selection(std::move(selection)) {
    // The markers of the options chosen at creation show at once.
    static_cast<XQUISegmentGroup*>(segmentGroup())->syncMarkers();
}

bool XQUIMultiSegmentedBar::isSelected(const QString& option) const {
    return XQUISetContains(m_selection.get(), option);
}

void XQUIMultiSegmentedBar::refresh() {
    static_cast<XQUISegmentGroup*>(segmentGroup())->syncMarkers();
    XQUISegmentedBarBase::refresh();
}

qreal XQUIMultiSegmentedBar::markerScale(int index) const {
    // Cut off below 0 but not above 1, so a spring's overshoot shows in the scale, as it does when
    // the marker is painted.
    return std::max<qreal>(0.0, static_cast<XQUISegmentGroup*>(segmentGroup())->markerProgress(index));
}

qreal XQUIMultiSegmentedBar::markerOpacity(int index) const {
    return std::clamp<qreal>(static_cast<XQUISegmentGroup*>(segmentGroup())->markerProgress(index), 0.0, 1.0);
}

QVariantAnimation* XQUIMultiSegmentedBar::markerTransition(int index) const {
    return static_cast<XQUISegmentGroup*>(segmentGroup())->markerTransition(index);
}

// Toggles the option in a copy of the set and writes the copy back once. If any equivalent text
// was removed, the option is now off; otherwise it is added with the bar's own spelling.
void XQUIMultiSegmentedBar::tap(const QString& option) {
    QSet<QString> set = m_selection.get();
    if (!XQUISetRemove(set, option))
        set.insert(option);
    m_selection.set(set);
}
