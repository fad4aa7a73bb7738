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

// A small round delete control. Deleting takes two clicks: the first arms the button (it turns
// red and, when it has one, shows its ephemeral label), the second within a few seconds runs the
// action. Whatever it deletes is gone for good, so one stray click must not do it. The armed
// state ends by itself, on Escape and when the button loses focus.
class XQDeleteButton : public QAbstractButton {
    Q_OBJECT
public:
    XQDeleteButton(std::optional<QString> ephemeralLabel, std::optional<QColor> color, bool fill,
                   XQButton::Size size, std::function<void()> action, QWidget* parent = nullptr);

    bool isArmed() const { return m_armed; }
    XQButton::Size buttonSize() const { return m_size; }

    // How long the armed state lasts (tests shorten it).
    void setConfirmationWindow(std::chrono::milliseconds window);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void handleClick();
    void setArmed(bool armed);
    int side() const;

    std::optional<QString> m_ephemeralLabel;
    std::optional<QColor> m_color;
    bool m_fill;
    XQButton::Size m_size;
    std::function<void()> m_action;
    bool m_armed = false;
    QTimer m_disarm;
};
