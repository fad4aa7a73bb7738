#pragma once

#include "XQUIStyle.h"
#include "XQUIWholeText.h"

#include <QAbstractButton>
#include <QColor>
#include <functional>

class QHBoxLayout;

enum class XQUICapsuleButtonSize { large, normal, small };

// The fill of a capsule button: a colour of the caller's, a neutral grey or the accent colour.
class XQUICapsuleButtonStyle {
public:
    enum class Kind { custom, gray, accent };

    static XQUICapsuleButtonStyle custom(const QColor& color) { return {Kind::custom, color}; }
    static XQUICapsuleButtonStyle gray() { return {Kind::gray, QColor()}; }
    static XQUICapsuleButtonStyle accent() { return {Kind::accent, QColor()}; }

    Kind kind() const { return m_kind; }
    QColor customColor() const { return m_color; }

    bool operator==(const XQUICapsuleButtonStyle& other) const {
        return m_kind == other.m_kind && (m_kind != Kind::custom || m_color == other.m_color);
    }

private:
    XQUICapsuleButtonStyle(Kind kind, QColor color) : m_kind(kind), m_color(color) {}
    Kind m_kind;
    QColor m_color;
};

// A capsule-shaped action button: bold label, fill by style, text black or white by the fill's
// luminance; it grows and brightens under the pointer and shrinks and darkens while pressed. A
// disabled button is drawn whole at `disabledOpacity` and neither grows nor casts a shadow.
class XQUICapsuleButton : public QAbstractButton, public XQUIWholeTexts {
    Q_OBJECT
public:
    XQUICapsuleButton(const QString& title, XQUICapsuleButtonStyle style, XQUICapsuleButtonSize size,
                      std::function<void()> action, QWidget* parent = nullptr);
    XQUICapsuleButton(const QString& title, const QString& systemImage, XQUICapsuleButtonStyle style,
                      XQUICapsuleButtonSize size, std::function<void()> action, QWidget* parent = nullptr);
    // A label of the caller's: the button takes ownership and lays it out inside the capsule.
    XQUICapsuleButton(XQUICapsuleButtonStyle style, XQUICapsuleButtonSize size, std::function<void()> action,
                      QWidget* label, QWidget* parent = nullptr);

    XQUICapsuleButtonStyle style() const { return m_style; }
    XQUICapsuleButtonSize sizeVariant() const { return m_size; }
    QString title() const { return m_title; }
    bool isHovered() const { return m_isHovered; }
    QString systemImage() const { return m_systemImage; }
    QWidget* labelWidget() const { return m_label; }

    // The fill in the given appearance.
    static QColor backgroundColor(const XQUICapsuleButtonStyle& style, bool dark,
                                  const QWidget* widget = nullptr);
    QColor backgroundColor() const;
    // Black on light fills, white on dark ones (and on a fill that has no RGB form).
    static QColor foregroundColor(const QColor& fill);
    // The same rule on device RGB components (0 to 1), for fills that a QColor cannot hold exactly.
    static QColor foregroundColor(double red, double green, double blue);
    static double luminance(const QColor& fill);

    // What the current state asks for (the drawn values move there with a spring).
    qreal targetScale() const;
    qreal targetBrightness() const;
    qreal targetShadowOpacity() const;
    qreal shownScale() const { return m_scale.value(); }
    qreal shownBrightness() const { return m_brightness.value(); }
    qreal shownShadowOpacity() const { return m_shadow.value(); }

    static constexpr qreal disabledOpacity = 0.4;
    // The opacity the whole button is drawn at: 1, or `disabledOpacity` while disabled.
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : disabledOpacity; }

    QFont labelFont() const;
    QMargins padding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The title where paint draws it (none with a label of the caller's, which is a widget of its own).
    QList<XQUIDrawnText> wholeTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init(std::function<void()> action);
    void updateTargets(bool pressChanged);
    QSize contentSize() const;

    XQUICapsuleButtonStyle m_style;
    XQUICapsuleButtonSize m_size;
    // Kept apart from QAbstractButton::text, which would turn an '&' into a keyboard shortcut.
    QString m_title;
    QString m_systemImage;
    QWidget* m_label = nullptr;
    bool m_isHovered = false;
    bool m_wasDown = false;
    XQUIAnimatedValue m_scale;
    XQUIAnimatedValue m_brightness;
    XQUIAnimatedValue m_shadow;
};
