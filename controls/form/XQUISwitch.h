#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QAbstractButton>
#include <functional>

enum class XQUISwitchSize { normal, small };
enum class XQUIRadioButtonSize { normal, small };

// The control sizes a switch is drawn at, largest first.
enum class XQUIControlSize { regular, small, mini };

// A labelled sliding on/off switch bound to a boolean. It shows what the binding reads; a click
// writes the inverted value. The mini switch is the same control one control size smaller.
class XQUISwitchBase : public QAbstractButton {
    Q_OBJECT
public:
    // Room around the track for the focus ring, which goes round it with a gap, in pixels.
    static constexpr int focusRingRoom = 3;

    QString title() const { return m_title; }
    XQUISwitchSize sizeVariant() const { return m_size; }
    bool isOn() const { return m_isOn.get(); }
    virtual XQUIControlSize controlSize() const = 0;
    QSize trackSize() const;
    // Where the track is drawn in the switch.
    QRectF trackRect() const;

    void refresh();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    XQUISwitchBase(const QString& title, XQBinding<bool> isOn, XQUISwitchSize size, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;

private:
    QString m_title; // not the button text: an '&' must not become a shortcut
    XQBinding<bool> m_isOn;
    XQUISwitchSize m_size;
    XQUIAnimatedValue m_knob;
};

class XQUIMiniSwitch : public XQUISwitchBase {
    Q_OBJECT
public:
    XQUIMiniSwitch(const QString& title, XQBinding<bool> isOn, XQUISwitchSize size, QWidget* parent = nullptr)
        : XQUISwitchBase(title, std::move(isOn), size, parent) {}
    XQUIControlSize controlSize() const override {
        return sizeVariant() == XQUISwitchSize::normal ? XQUIControlSize::small : XQUIControlSize::mini;
    }
};

class XQUISmallSwitch : public XQUISwitchBase {
    Q_OBJECT
public:
    XQUISmallSwitch(const QString& title, XQBinding<bool> isOn, XQUISwitchSize size,
                    QWidget* parent = nullptr)
        : XQUISwitchBase(title, std::move(isOn), size, parent) {}
    XQUIControlSize controlSize() const override {
        return sizeVariant() == XQUISwitchSize::normal ? XQUIControlSize::regular : XQUIControlSize::small;
    }
};

// A circular selection mark. It shows the `selected` it is given and runs the action on a
// click; grouping and exclusivity are the caller's.
class XQUIRadioButton : public QAbstractButton {
    Q_OBJECT
public:
    XQUIRadioButton(bool selected, XQUIRadioButtonSize size, std::function<void()> action,
                    QWidget* parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    XQUIRadioButtonSize sizeVariant() const { return m_size; }
    QString symbolName() const;
    QColor symbolColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_selected;
    XQUIRadioButtonSize m_size;
};
