#include "XQUITextField.h"

#include "XQSymbol.h"
#include "XQUILabelColumn.h"
#include "XQUIOneLine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <utility>

namespace {

// Room around the painted box for the focus glow, and the line edit's own margin.
constexpr int kGlowMargin = 2;
constexpr int kLineEditMargin = 1;

bool isNormal(XQUITextFieldSize size) {
    return size == XQUITextFieldSize::normal;
}

} // namespace

// The rounded box around the input: its outline and glow follow the field's focus. The whole
// box is the field's target: a click on its padding, above, below or beside the line of text,
// goes to the input as a click on the text at that height would, so it takes the focus and puts
// the cursor at the nearest position (at the start or the end beside the text); a drag from
// there selects.
class XQUITextFieldBox : public QWidget {
public:
    explicit XQUITextFieldBox(QWidget* parent)
        : QWidget(parent), m_focus(
                               0.0, [this] { update(); }, this) {
        setCursor(Qt::IBeamCursor);
    }

    void setInput(QLineEdit* input) { m_input = input; }
    void setFocused(bool focused) { m_focus.animateTo(focused ? 1.0 : 0.0, XQUIStyle::easeOut(0.12)); }
    qreal focusAmount() const { return m_focus.value(); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (!forward(event))
            return QWidget::mousePressEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        // Beside the text the cursor goes to its start or its end, also when a long text is
        // scrolled and the nearest visible position would be another one.
        const QRect input = m_input->geometry();
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        if (event->position().x() < input.left())
            m_input->home(extend);
        else if (event->position().x() > input.right())
            m_input->end(extend);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!forward(event))
            QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!forward(event))
            QWidget::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (!forward(event))
            QWidget::mouseDoubleClickEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!m_input || m_forwarding || !m_input->isEnabled())
            return QWidget::contextMenuEvent(event);
        const QPoint at = onInput(event->pos()).toPoint();
        QContextMenuEvent moved(event->reason(), at, m_input->mapToGlobal(at), event->modifiers());
        m_forwarding = true;
        QCoreApplication::sendEvent(m_input, &moved);
        m_forwarding = false;
        event->setAccepted(moved.isAccepted());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal t = m_focus.value();
        const QRectF box = QRectF(rect()).adjusted(kGlowMargin, kGlowMargin, -kGlowMargin, -kGlowMargin);
        const QColor accent = XQUIStyle::color(XQUIColor::accent, this);
        // The focus glow: the accent colour at opacity 0.25 spread over a few pixels.
        if (t > 0) {
            for (int i = 3; i >= 1; --i) {
                QPen glow(XQUIStyle::withOpacity(accent, 0.25 * t / i), 1.5 + i);
                p.setPen(glow);
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box, 6, 6);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::controlBackground, this));
        p.drawRoundedRect(box, 6, 6);
        const QColor idle = XQUIStyle::color(XQUIColor::secondary, 0.3, this);
        QColor stroke = idle;
        if (t > 0) {
            const QColor a = accent;
            stroke = QColor::fromRgbF(idle.redF() + (a.redF() - idle.redF()) * t,
                                      idle.greenF() + (a.greenF() - idle.greenF()) * t,
                                      idle.blueF() + (a.blueF() - idle.blueF()) * t,
                                      idle.alphaF() + (a.alphaF() - idle.alphaF()) * t);
        }
        p.setPen(QPen(stroke, 1.0 + 0.5 * t));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 6, 6);
    }

private:
    // The point of the box at the input's height, in the input's coordinates: a click above or
    // below the line of text lands on the line at the same x.
    QPointF onInput(QPointF inBox) const {
        const QRect input = m_input->geometry();
        const qreal y = std::clamp<qreal>(inBox.y(), input.top(), input.bottom());
        return QPointF(inBox.x(), y) - QPointF(input.topLeft());
    }

    // Hands the event to the input as if it had come there; false when there is none to take it
    // (or the event is the input's own, handed back up because the input ignored it).
    bool forward(QMouseEvent* event) {
        if (!m_input || m_forwarding || !m_input->isEnabled())
            return false;
        if (event->type() == QEvent::MouseButtonPress && !m_input->hasFocus())
            m_input->setFocus(Qt::MouseFocusReason);
        const QPointF at = onInput(event->position());
        QMouseEvent moved(event->type(), at, m_input->mapTo(m_input->window(), at), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
        m_forwarding = true;
        QCoreApplication::sendEvent(m_input, &moved);
        m_forwarding = false;
        event->accept();
        return true;
    }

    XQUIAnimatedValue m_focus;
    QLineEdit* m_input = nullptr;
    bool m_forwarding = false;
};

XQUITextFieldDebouncer::XQUITextFieldDebouncer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        auto action = std::move(m_action);
        m_action = nullptr;
        if (action)
            action();
    });
}

void XQUITextFieldDebouncer::debounce(std::chrono::milliseconds delay, std::function<void()> action) {
    m_timer.stop();
    m_action = std::move(action);
    m_timer.start(delay);
}

void XQUITextFieldDebouncer::cancel() {
    m_timer.stop();
    m_action = nullptr;
}

XQUITextField::XQUITextField(std::optional<QString> label, XQBinding<QString> value,
                             XQUITextFieldOptions options, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_placeholder(std::move(options.placeholder)),
      m_value(std::move(value)), m_size(options.size), m_isSecure(options.secure),
      m_labelWidth(options.labelWidth), m_kind(options.kind), m_debouncer(this) {
    const bool normal = isNormal(m_size);
    const XQUITextStyle textStyle = normal ? XQUITextStyle::body : XQUITextStyle::caption;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_labelColumn = XQUILabelColumn::make(m_label, m_labelWidth, textStyle, this);
    if (m_labelColumn)
        row->addWidget(m_labelColumn, 0, Qt::AlignVCenter);

    m_box = new XQUITextFieldBox(this);
    auto* boxLayout = new QHBoxLayout(m_box);
    // The box paints kGlowMargin px inside its edge to leave room for the focus glow. A frameless
    // line edit keeps one pixel above and below its text; the padding gives that pixel back, so
    // the painted box is the line of text plus the padding, in both sizes.
    const int h = (normal ? 10 : 8) + kGlowMargin;
    const int v = (normal ? 6 : 4) + kGlowMargin - kLineEditMargin;
    boxLayout->setContentsMargins(h, v, h, v);
    boxLayout->setSpacing(4);

    m_edit = new QLineEdit(m_box);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(m_placeholder);
    const QFont fieldFont = XQUIStyle::font(textStyle, this);
    m_edit->setFont(fieldFont);
    m_edit->setTextMargins(0, 0, 0, 0);
    // The style's minimum height of a line edit is that of a normal field; a small field is as
    // tall as its own font.
    m_edit->setFixedHeight(QFontMetrics(fieldFont).height() + 2 * kLineEditMargin);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, XQUIStyle::color(XQUIColor::clear));
    m_edit->setPalette(pal);
    m_edit->installEventFilter(this);
    XQUIOneLine::keep(m_edit);
    boxLayout->addWidget(m_edit, 1);
    m_box->setInput(m_edit);

    if (m_isSecure) {
        m_eye = new QToolButton(m_box);
        m_eye->setAutoRaise(true);
        // The eye never takes the keyboard: the field keeps it while the kind of field changes.
        m_eye->setFocusPolicy(Qt::NoFocus);
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
        const QFont eyeFont = XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption2, this);
        const int side = QFontMetrics(eyeFont).height();
        m_eye->setIconSize(QSize(side, side));
        m_eye->setFixedSize(side, side);
        connect(m_eye, &QToolButton::clicked, this, &XQUITextField::toggleVisibility);
        boxLayout->addWidget(m_eye, 0, Qt::AlignVCenter);
    }
    row->addWidget(m_box, 1);
    updateEchoMode();

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) { setLocalText(text); });
    connect(m_edit, &QLineEdit::returnPressed, this, &XQUITextField::commit);

    m_localText = m_value.get();
    m_edit->setText(m_localText);
    showSecretFromStart();
}

XQUITextField::~XQUITextField() {
    // The row goes without having been hidden (its screen deleted while shown): what was typed and
    // is still waiting for its pause is not lost with it.
    if (m_debouncer.isPending())
        commit();
}

QWidget* XQUITextField::fieldBox() const {
    return m_box;
}

QString XQUITextField::storedText(const QString& text) const {
    return m_kind == XQUITextFieldKind::value ? text.trimmed() : text;
}

void XQUITextField::refresh() {
    const QString current = m_value.get();
    // The text as typed stands for what it stores (a value's blanks at its ends are no change).
    if (current == storedText(m_localText))
        return;
    // An outside change wins over an edit still waiting for its pause: the edit is dropped.
    m_debouncer.cancel();
    m_edited = false;
    m_localText = current;
    if (m_edit->text() != current)
        m_edit->setText(current);
    if (!m_edit->hasFocus())
        showSecretFromStart();
}

void XQUITextField::setLocalText(const QString& text) {
    if (text == m_localText)
        return;
    m_localText = text;
    m_edited = true;
    debounce(m_localText);
}

void XQUITextField::debounce(const QString& text) {
    m_debouncer.debounce(m_commitDelay, [this, text = storedText(text)] {
        m_edited = false;
        if (m_value.get() != text)
            m_value.set(text);
    });
}

void XQUITextField::commit() {
    m_debouncer.cancel();
    const bool edited = std::exchange(m_edited, false);
    // The edit ends: the field shows what it stores (a value without its outer blanks), also when
    // the pause has written it already.
    const QString stored = storedText(m_localText);
    if (stored != m_localText && (edited || m_value.get() == stored)) {
        m_localText = stored;
        // One step of the edit's undo: Ctrl+Z brings back the blanks.
        XQUIOneLine::replace(m_edit, stored);
    }
    if (edited && m_value.get() != stored)
        m_value.set(stored);
}

void XQUITextField::toggleVisibility() {
    m_isPasswordVisible = !m_isPasswordVisible;
    updateEchoMode();
    m_edit->setFocus(Qt::OtherFocusReason);
}

void XQUITextField::updateEchoMode() {
    const bool hidden = m_isSecure && !m_isPasswordVisible;
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (m_eye) {
        const QString symbol = m_isPasswordVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye");
        m_eye->setIcon(m_isPasswordVisible
                           ? XQSymbol::icon("eye.slash", XQUIStyle::color(XQUIColor::secondary, this))
                           : XQSymbol::icon("eye", XQUIStyle::color(XQUIColor::secondary, this)));
        m_eye->setObjectName(symbol);
        m_eye->setAccessibleName(m_isPasswordVisible ? tr("Hide") : tr("Show"));
    }
}

void XQUITextField::setFocused(bool focused) {
    if (focused == m_isFocused)
        return;
    m_isFocused = focused;
    m_box->setFocused(focused);
    if (!focused)
        commit();
}

void XQUITextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_debouncer.cancel();
    m_edited = false;
    m_localText = m_value.get();
    if (m_edit->text() != m_localText)
        m_edit->setText(m_localText);
    if (!m_edit->hasFocus())
        showSecretFromStart();
}

void XQUITextField::hideEvent(QHideEvent* event) {
    commit();
    QWidget::hideEvent(event);
}

void XQUITextField::showSecretFromStart() {
    // A secret is shown from its first dot while it is not being edited: one longer than the field
    // runs past the field's end, as any long text does, rather than past its start, where the
    // first dot it shows would stand cut in half.
    if (m_isSecure && m_edit->echoMode() == QLineEdit::Password)
        m_edit->setCursorPosition(0);
}

bool XQUITextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            setFocused(true);
        else if (event->type() == QEvent::FocusOut) {
            setFocused(false);
            // Left for another control (not for a menu of its own, nor with its window).
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                showSecretFromStart();
        }
    }
    return QWidget::eventFilter(watched, event);
}
