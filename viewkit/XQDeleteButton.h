#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

struct XQButton {
    enum class Size { normal, small };
};

// How an XQDeleteButton looks; the defaults are the plain outline button.
struct XQDeleteButtonStyle {
    // Shown beside the symbol while the button is armed.
    std::optional<QString> ephemeralLabel = {};
    // The symbol's colour; the palette's button text when none is given.
    std::optional<QColor> color = {};
    // A tinted circle behind the symbol at rest, not only under the pointer.
    bool filled = false;
    XQButton::Size size = XQButton::Size::normal;
};

// A small round delete control. Deleting takes two clicks: the first arms the button (it turns
// red and, when it has one, shows its ephemeral label), the second within a few seconds runs the
// action. Whatever it deletes is gone for good, so one stray click must not do it, nor a double
// click: a click pressed within the platform's double-click interval of the one before (by the
// events' own times) only keeps the button armed; the confirming click comes after the armed
// state has been seen. The armed state ends by itself, on Escape and when the button loses
// focus. Its tooltip is "Delete" unless the caller gives another; while armed it shows "Click
// again to delete" in its place.
class XQDeleteButton : public QAbstractButton {
    Q_OBJECT
public:
    // `action` runs on the confirming second click.
    explicit XQDeleteButton(std::function<void()> action, XQDeleteButtonStyle style = {},
                            QWidget* parent = nullptr);

    bool isArmed() const { return m_armed; }
    XQButton::Size buttonSize() const { return m_style.size; }
    // The tooltip the pointer shows now: the button's own, or the confirmation while armed.
    QString shownToolTip() const;

    // How long the armed state lasts (tests shorten it).
    void setConfirmationWindow(std::chrono::milliseconds window);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void handleClick();
    void setArmed(bool armed);
    int side() const;

    XQDeleteButtonStyle m_style;
    std::function<void()> m_action;
    bool m_armed = false;
    QTimer m_disarm;
    // The time of the mouse press of the click being handled (set while a mouse release clicks),
    // and of the last mouse click that armed the button or kept it armed.
    std::optional<quint64> m_clickPressedAt;
    std::optional<quint64> m_lastPressAt;
    quint64 m_pressAt = 0;
};
