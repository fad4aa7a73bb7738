/*
 * Draws a clickable capsule and animates it from the pointer, press and enabled state. A change of
 * that state ends in updateTargets(), which sends the scale, brightness and shadow values towards
 * targets computed from it; their callbacks ask for a repaint, and paintEvent() draws whatever the
 * values hold at that moment. sizeHint(), paintEvent() and wholeTexts() rest on the same outsets
 * and content size, so a change to one has to be carried to the others. A label of the caller's is
 * placed by a layout instead and paints itself over the capsule.
 */
#include "XQUICapsuleButton.h"

#include "XQSymbol.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdlib>

namespace {

// Room around the capsule for the hover growth and the shadow below it.
constexpr int kOutset = 3;
// Needed below only: the shadow is moved 2 down and its widest capsule grows by 2, so it reaches 4
// below the capsule.
constexpr int kShadowRoom = 4;

} // namespace

XQUICapsuleButton::XQUICapsuleButton(const QString& title, XQUICapsuleButtonStyle style,
                                     XQUICapsuleButtonSize size, std::function<void()> action,
                                     QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_size(size), m_scale(
                                                                 1.0, [this] { update(); }, this),
      m_brightness(
          0.0, [this] { update(); }, this),
      m_shadow(
          0.0, [this] { update(); }, this) {
    m_title = title;
    setAccessibleName(title);
    init(std::move(action));
}

XQUICapsuleButton::XQUICapsuleButton(const QString& title, const QString& systemImage,
                                     XQUICapsuleButtonStyle style, XQUICapsuleButtonSize size,
                                     std::function<void()> action, QWidget* parent)
    : XQUICapsuleButton(title, style, size, std::move(action), parent) {
    m_systemImage = systemImage;
    // The delegated constructor ran without the symbol, which widens sizeHint(), so a layout has
    // to ask again.
    updateGeometry();
}

XQUICapsuleButton::XQUICapsuleButton(XQUICapsuleButtonStyle style, XQUICapsuleButtonSize size,
                                     std::function<void()> action, QWidget* label, QWidget* parent)
    : XQUICapsuleButton(QString(), style, size, std::move(action), parent) {
    m_label = label;
    if (m_label) {
        m_label->setParent(this);
        // Presses on the label must reach the button below it, or clicking the text would do
        // nothing.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_label->setFont(labelFont());
        // Every text role: a label's text inside the button draws with ButtonText.
        XQUIStyle::setTextColor(m_label, foregroundColor(backgroundColor()));
        auto* layout = new QHBoxLayout(this);
        // The same margins that sizeHint() adds around the label, so the label lands inside the
        // painted capsule.
        const QMargins pad = padding();
        layout->setContentsMargins(pad.left() + kOutset, pad.top() + kOutset, pad.right() + kOutset,
                                   pad.bottom() + kOutset + kShadowRoom);
        layout->addWidget(m_label, 0, Qt::AlignCenter);
    }
}

// The other two constructors delegate to the first, so this runs once per button and each signal
// is connected once. It needs m_size already set, since labelFont() reads it.
void XQUICapsuleButton::init(std::function<void()> action) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it was; Tab brings it here, and with it the ring.
    setFocusPolicy(Qt::TabFocus);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty std::function throws when called, so without an action nothing is connected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    // isDown() already holds the new state when these signals come, so the targets can be read
    // from it directly.
    connect(this, &QAbstractButton::pressed, this, [this] { updateTargets(true); });
    connect(this, &QAbstractButton::released, this, [this] { updateTargets(true); });
}

// Measuring and drawing both take the font from here, which keeps the title's width in
// contentSize() equal to the painted one.
QFont XQUICapsuleButton::labelFont() const {
    const XQUITextStyle style = m_size == XQUICapsuleButtonSize::large    ? XQUITextStyle::title
                                : m_size == XQUICapsuleButtonSize::normal ? XQUITextStyle::body
                                                                          : XQUITextStyle::caption;
    return XQUIStyle::font(style, QFont::DemiBold, this);
}

QMargins XQUICapsuleButton::padding() const {
    switch (m_size) {
    case XQUICapsuleButtonSize::large:
        return {24, 12, 24, 12};
    case XQUICapsuleButtonSize::normal:
        return {16, 8, 16, 8};
    case XQUICapsuleButtonSize::small:
        return {12, 6, 12, 6};
    }
    return {};
}

// Only the grey depends on `dark`; the accent is looked up for `widget`, and a custom colour is
// the same in both appearances.
QColor XQUICapsuleButton::backgroundColor(const XQUICapsuleButtonStyle& style, bool dark,
                                          const QWidget* widget) {
    switch (style.kind()) {
    case XQUICapsuleButtonStyle::Kind::gray:
        return dark ? QColor::fromRgbF(0.22f, 0.22f, 0.22f, 1.0f) : QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
    case XQUICapsuleButtonStyle::Kind::accent:
        return XQUIStyle::color(XQUIColor::accent, widget);
    case XQUICapsuleButtonStyle::Kind::custom:
        return style.customColor();
    }
    return {};
}

QColor XQUICapsuleButton::backgroundColor() const {
    return backgroundColor(m_style, XQUIStyle::isDark(this), this);
}

// Weighs the components as stored, without linearising them. The weights add up to 1, so a grey's
// luminance is its own level: the light grey fill gives 0.9 and black text, the dark one 0.22 and
// white text.
double XQUICapsuleButton::luminance(const QColor& fill) {
    if (!fill.isValid())
        return std::nan("");
    const QColor rgb = fill.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

QColor XQUICapsuleButton::foregroundColor(double red, double green, double blue) {
    const double l = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    return l > 0.5 ? XQUIStyle::color(XQUIColor::black) : XQUIStyle::color(XQUIColor::white);
}

QColor XQUICapsuleButton::foregroundColor(const QColor& fill) {
    const double l = luminance(fill);
    // NaN compares false: a fill without an RGB form gets white text.
    return l > 0.5 ? XQUIStyle::color(XQUIColor::black) : XQUIStyle::color(XQUIColor::white);
}

// Pressed wins over hovered, and disabled over both; the brightness follows the same order.
qreal XQUICapsuleButton::targetScale() const {
    if (!isEnabled())
        return 1.0;
    return isDown() ? 0.96 : m_isHovered ? 1.02 : 1.0;
}

qreal XQUICapsuleButton::targetBrightness() const {
    if (!isEnabled())
        return 0.0;
    return isDown() ? -0.08 : m_isHovered ? 0.04 : 0.0;
}

// A pressed button loses its shadow even under the pointer, as if pushed down onto the page.
qreal XQUICapsuleButton::targetShadowOpacity() const {
    return isEnabled() && m_isHovered && !isDown() ? 0.15 : 0.0;
}

// Call it after the state has changed, since the targets are read here. Presses and releases get
// their own spring, apart from the one for hovering and enabling.
void XQUICapsuleButton::updateTargets(bool pressChanged) {
    const XQUIStyle::Motion motion =
        pressChanged ? XQUIStyle::spring(0.2, 0.7) : XQUIStyle::spring(0.25, 0.7);
    m_scale.animateTo(targetScale(), motion);
    m_brightness.animateTo(targetBrightness(), motion);
    m_shadow.animateTo(targetShadowOpacity(), motion);
}

QSize XQUICapsuleButton::contentSize() const {
    if (m_label)
        return m_label->sizeHint();
    const QFontMetrics fm(labelFont());
    int w = fm.horizontalAdvance(m_title);
    int h = fm.height();
    if (!m_systemImage.isEmpty()) {
        // The symbol is a square as high as the text line, followed by a gap of a third of that
        // but at least 4: a height of 18 adds 18 + 6, a height of 9 adds 9 + 4. Without a title
        // there is no gap.
        w += h + (m_title.isEmpty() ? 0 : std::max(4, h / 3));
    }
    return {w, h};
}

QSize XQUICapsuleButton::sizeHint() const {
    const QMargins pad = padding();
    const QSize content = contentSize();
    // For the normal size, content of 60 by 18 gives 60 + 32 + 6 = 98 by 18 + 16 + 6 + 4 = 44,
    // which leaves a capsule of 92 by 34.
    return {content.width() + pad.left() + pad.right() + 2 * kOutset,
            content.height() + pad.top() + pad.bottom() + 2 * kOutset + kShadowRoom};
}

// Repeats the placement in paintEvent() at scale 1, leaving out the hover and press scaling. In a
// button of 98 by 44 with a title of 60 by 18 and no symbol, the capsule's centre is (49, 20), so
// the title starts at (19, 11).
QList<XQUIDrawnText> XQUICapsuleButton::wholeTexts() const {
    if (m_label || m_title.isEmpty())
        return {};
    const QRectF capsule = QRectF(rect()).adjusted(kOutset, kOutset, -kOutset, -kOutset - kShadowRoom);
    const QSize content = contentSize();
    qreal x = capsule.center().x() - content.width() / 2.0;
    const qreal y = capsule.center().y() - content.height() / 2.0;
    if (!m_systemImage.isEmpty()) {
        const int side = QFontMetrics(labelFont()).height();
        x += side + std::max(4, side / 3);
    }
    // Paint draws from x to the capsule's right end; what lies past the capsule is cut.
    const QRectF box(x, y, capsule.right() - x, content.height());
    return {{m_title, box.toAlignedRect().intersected(capsule.toRect()), labelFont(),
             Qt::AlignLeft | Qt::AlignVCenter}};
}

void XQUICapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kOutset, kOutset, -kOutset, -kOutset - kShadowRoom);
    const qreal scale = m_scale.value();
    // Scales about the capsule's centre; without the two translations it would grow away from the
    // widget's top left corner.
    p.translate(capsule.center());
    p.scale(scale, scale);
    p.translate(-capsule.center());

    const qreal radius = capsule.height() / 2.0;
    if (m_shadow.value() > 0.001) {
        // A soft shadow two points down, built from a few widening translucent capsules.
        for (int i = 4; i >= 1; --i) {
            const QRectF s = capsule.translated(0, 2).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5);
            p.setPen(Qt::NoPen);
            // Each of the four layers takes a quarter of the opacity. They overlap fully in the
            // middle and thin out at the rim, which gives the soft edge.
            p.setBrush(QColor::fromRgbF(0, 0, 0, float(m_shadow.value() / 4.0)));
            p.drawRoundedRect(s, s.height() / 2.0, s.height() / 2.0);
        }
    }
    const QColor fill = backgroundColor();
    p.setPen(Qt::NoPen);
    p.setBrush(XQUIStyle::adjustBrightness(fill, m_brightness.value()));
    p.drawRoundedRect(capsule, radius, radius);

    if (hasFocus()) {
        // A ring a pixel away from the capsule: in the accent colour, or in the text colour on an
        // accent fill, where an accent ring would only look like a wider button.
        const QColor accent = XQUIStyle::color(XQUIColor::accent, this);
        // Adds up the differences of the three channels, 0 to 765. An accent fill gives 0 and so a
        // ring in the primary colour; a mostly transparent fill keeps the accent ring, since the
        // background shows through it.
        const QColor shown = fill.toRgb();
        const int distance = std::abs(shown.red() - accent.red()) + std::abs(shown.green() - accent.green()) +
                             std::abs(shown.blue() - accent.blue());
        const QColor ring =
            distance < 90 && shown.alphaF() > 0.5f ? XQUIStyle::color(XQUIColor::primary, this) : accent;
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // The line is 2 wide and centred 2 outside the capsule, so its outer edge uses up the 3 of
        // kOutset.
        p.drawRoundedRect(capsule.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
    // The label is a child widget, which this painter's scaling does not touch: it keeps its size
    // while the capsule springs.
    if (m_label)
        return;

    // Chosen from the fill before brightening, so the text cannot flip between black and white
    // during a hover.
    const QColor fg = foregroundColor(fill);
    const QFont f = labelFont();
    const QFontMetrics fm(f);
    const QSize content = contentSize();
    qreal x = capsule.center().x() - content.width() / 2.0;
    const qreal y = capsule.center().y() - content.height() / 2.0;
    if (!m_systemImage.isEmpty()) {
        const int side = fm.height();
        const QPixmap pm = XQSymbol::icon(m_systemImage, fg).pixmap(QSize(side, side), devicePixelRatioF());
        // pm.size() counts device pixels while the target is in logical ones: at a ratio of 2, a
        // 36 by 36 pixmap fills a square of 18.
        p.drawPixmap(QRectF(x, y, side, side), pm, QRectF(QPointF(0, 0), pm.size()));
        x += side + (m_title.isEmpty() ? 0 : std::max(4, side / 3));
    }
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRectF(x, y, capsule.right() - x, content.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
}

void XQUICapsuleButton::enterEvent(QEnterEvent* event) {
    // Set before updateTargets(), which reads it.
    m_isHovered = true;
    updateTargets(false);
    QAbstractButton::enterEvent(event);
}

void XQUICapsuleButton::leaveEvent(QEvent* event) {
    m_isHovered = false;
    updateTargets(false);
    QAbstractButton::leaveEvent(event);
}

void XQUICapsuleButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // The whole button, its label included, fades as one picture.
        if (isEnabled()) {
            // Removing the effect also deletes it; the check below keeps a second one from being
            // made while one is installed.
            setGraphicsEffect(nullptr);
        } else if (!graphicsEffect()) {
            auto* fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(disabledOpacity);
            setGraphicsEffect(fade);
        }
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Disabling sends the scale, brightness and shadow back to rest; m_isHovered stays, so a
        // button enabled again under the pointer grows again.
        updateTargets(false);
        update();
    }
    // Only the label needs this, because paintEvent() works out the title's colour afresh each
    // time.
    if (event->type() == QEvent::PaletteChange && m_label) {
        XQUIStyle::setTextColor(m_label, foregroundColor(backgroundColor()));
    }
    QAbstractButton::changeEvent(event);
}
