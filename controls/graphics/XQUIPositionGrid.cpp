/*
 * Builds the position picker: nine buttons that share one binding, so the selection lives in the
 * binding and not in the buttons' checked state. A click writes the binding, runs the grid's
 * action and then repaints the whole grid. The colours are worked out from the binding at each
 * paint.
 */
#include "XQUIPositionGrid.h"

#include "XQSymbol.h"
#include "XQUIStyle.h"

#include <QGridLayout>
#include <QPainter>
#include <QPointer>

XQUIPositionButton::XQUIPositionButton(XQUIPosition position, XQBinding<XQUIPosition> current,
                                       XQUIPositionGridSize size, std::function<void()> action,
                                       QWidget* parent)
    : QAbstractButton(parent), m_position(position), m_current(std::move(current)), m_size(size),
      m_action(std::move(action)) {
    const QString name = XQUIPositions::displayName(position);
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse() shade
    // in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
}

QColor XQUIPositionButton::tint() const {
    return isSelected() ? XQUIStyle::color(XQUIColor::accent, this)
                        : XQUIStyle::color(XQUIColor::secondary, this);
}

// Qt calls this for a click, before it emits clicked().
void XQUIPositionButton::nextCheckState() {
    m_current.set(m_position);
    // The action runs after the write, so it reads the new position; it may even remove the grid.
    QPointer<XQUIPositionButton> self(this);
    if (m_action)
        m_action();
    // Once the action has deleted the button, no member may be touched.
    if (!self)
        return;
    // The button that was selected before has to lose its accent too, so the whole grid repaints;
    // a button used without a grid repaints itself alone.
    if (auto* grid = qobject_cast<XQUIPositionGrid*>(parentWidget()))
        grid->refresh();
    else
        update();
}

void XQUIPositionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor t = tint();
    const bool selected = isSelected();
    // A bordered button takes its tint as the fill when it is the prominent one.
    QColor fill = selected ? t : XQUIStyle::color(XQUIColor::secondary, 0.18, this);
    // The pressed state is tested before hover, so a pressed button under the pointer gets one
    // shade and not both.
    if (isDown())
        fill = XQUIStyle::adjustBrightness(fill, selected ? -0.1 : 0.08);
    else if (underMouse())
        fill = XQUIStyle::adjustBrightness(fill, 0.05);
    // The inset of half a point keeps the outline's full width inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.25, this), 0.5));
    p.setBrush(fill);
    p.drawRoundedRect(box, 5, 5);
    const int glyph = m_size == XQUIPositionGridSize::normal ? 14 : 11;
    const QColor symbolColor = selected ? XQUIStyle::color(XQUIColor::onAccent, this) : t;
    const QIcon icon = XQSymbol::icon(XQUIPositions::symbolName(m_position), symbolColor);
    // Whole-number division: a small button leaves (20 - 11) / 2 = 4 before the glyph and 5 after
    // it.
    const QRect glyphRect((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph);
    icon.paint(&p, glyphRect);
}

XQUIPositionGrid::XQUIPositionGrid(XQBinding<XQUIPosition> selection, XQUIPositionGridSize size,
                                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)), m_size(size), m_action(std::move(action)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (int i = 0; i < 9; ++i) {
        const XQUIPosition position = XQUIPositions::allCases[size_t(i)];
        // The buttons call the grid's current action, so a later setAction reaches them all.
        auto* b = new XQUIPositionButton(position, m_selection, size, {}, this);
        b->setAction([this] {
            if (m_action)
                m_action();
        });
        // The index equals the position's enum number, which button() relies on; index 5 (right)
        // lands in row 1, column 2.
        m_buttons[size_t(i)] = b;
        grid->addWidget(b, i / 3, i % 3);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void XQUIPositionGrid::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

// Needed after the selection is changed from elsewhere, since the buttons read the binding when
// they paint.
void XQUIPositionGrid::refresh() {
    for (XQUIPositionButton* b : m_buttons)
        b->refresh();
}
