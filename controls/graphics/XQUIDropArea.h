#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class XQUIAnimatedValue;

// A drop target's look: a small caption with an optional count badge above a wide box with a
// dashed rounded border, a symbol and a one-line hint. It accepts no drops itself: whether a drag
// is over it comes from the caller (`setTargeted`), and a click calls `onSelect`. The box's
// colours ease in and out, over 0.2 s when the targeting changes and 0.15 s when the hovering
// does; the border turns solid or dashed at once.
class XQUIDropArea : public QWidget {
    Q_OBJECT
public:
    XQUIDropArea(const QString& title, std::optional<qint64> count, std::optional<QString> subtitle,
                 const QString& icon, bool isTargeted, std::function<void()> onSelect,
                 QWidget* parent = nullptr);

    QString title() const { return m_title; }
    std::optional<qint64> count() const { return m_count; }
    void setCount(std::optional<qint64> count);
    std::optional<QString> subtitle() const { return m_subtitle; }
    void setSubtitle(std::optional<QString> subtitle);
    QString icon() const { return m_icon; }
    bool isTargeted() const { return m_targeted; }
    void setTargeted(bool targeted);
    bool isHovered() const { return m_hovered; }

    // The hint as shown (the default hint without a subtitle) and the box's area.
    QString hintText() const;
    QRectF boxRect() const;
    QString badgeText() const;

    // How far the look has gone towards targeted and towards hovered, 0 to 1.
    XQUIAnimatedValue* targeting() const { return m_targeting; }
    XQUIAnimatedValue* hovering() const { return m_hovering; }

    // The look of the box as drawn now.
    QColor boxBackground() const;
    QColor borderColor() const;
    bool isBorderDashed() const { return !m_targeted; }
    QColor iconColor() const;

    static constexpr qreal kBoxHeight = 70;
    static constexpr qreal kBorderWidth = 1.5;
    static constexpr qreal kDash = 4; // points, for dashes and gaps alike

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    QFont badgeFont() const;
    QFont hintFont() const;
    qreal headerHeight() const;
    void setHovered(bool hovered);

    QString m_title;
    std::optional<qint64> m_count;
    std::optional<QString> m_subtitle;
    QString m_icon;
    bool m_targeted;
    std::function<void()> m_onSelect;
    bool m_hovered = false;
    bool m_pressedInBox = false;
    XQUIAnimatedValue* m_targeting = nullptr;
    XQUIAnimatedValue* m_hovering = nullptr;
};
