#pragma once

#include "XQBinding.h"
#include "XQUIPosition.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

enum class XQUIPositionGridSize { normal, small };

// A small bordered icon button for one anchor position. It is tinted with the accent colour while
// the bound position is its own. A click writes its position, then runs the action.
class XQUIPositionButton : public QAbstractButton {
    Q_OBJECT
public:
    XQUIPositionButton(XQUIPosition position, XQBinding<XQUIPosition> current, XQUIPositionGridSize size,
                       std::function<void()> action = {}, QWidget* parent = nullptr);

    XQUIPosition position() const { return m_position; }
    XQUIPosition current() const { return m_current.get(); }
    XQUIPositionGridSize sizeVariant() const { return m_size; }
    const std::function<void()>& action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool isSelected() const { return m_current.get() == m_position; }
    QColor tint() const;
    int side() const { return m_size == XQUIPositionGridSize::normal ? 26 : 20; }

    void refresh() { update(); }
    QSize sizeHint() const override { return {side(), side()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;

private:
    XQUIPosition m_position;
    XQBinding<XQUIPosition> m_current;
    XQUIPositionGridSize m_size;
    std::function<void()> m_action;
};

// Nine position buttons in three rows, spaced 2 apart, all bound to one selection. A click
// selects that position and then runs the grid's action; the caller reads the new position from
// its binding.
class XQUIPositionGrid : public QWidget {
    Q_OBJECT
public:
    XQUIPositionGrid(XQBinding<XQUIPosition> selection, XQUIPositionGridSize size,
                     std::function<void()> action = {}, QWidget* parent = nullptr);

    XQUIPosition selection() const { return m_selection.get(); }
    XQUIPositionGridSize sizeVariant() const { return m_size; }
    void setAction(std::function<void()> action);
    XQUIPositionButton* button(XQUIPosition position) const { return m_buttons[static_cast<int>(position)]; }

    void refresh();

private:
    XQBinding<XQUIPosition> m_selection;
    XQUIPositionGridSize m_size;
    std::function<void()> m_action;
    std::array<XQUIPositionButton*, 9> m_buttons{};
};
