#include "XQUICopiedBadge.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQUITransitionEffect.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

XQUICopiedBadge::XQUICopiedBadge(QWidget* parent) : XQUICopiedBadge(QStringLiteral("Copied!"), parent) {}

XQUICopiedBadge::XQUICopiedBadge(const QString& text, QWidget* parent)
    : XQUICopiedBadge(text, XQUICopiedBadgeLook::caption, parent) {}

XQUICopiedBadge::XQUICopiedBadge(const QString& text, XQUICopiedBadgeLook look, QWidget* parent)
    : QWidget(parent), m_look(look), m_progress(
                                         0.0, [this] { applyProgress(); }, this) {
    auto* row = new QHBoxLayout(this);
    const bool capsule = look == XQUICopiedBadgeLook::capsule;
    if (capsule)
        row->setContentsMargins(10, 5, 10, 5);
    else
        row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QFont font = capsule ? XQUIStyle::systemFont(14, QFont::DemiBold, this)
                               : XQUIStyle::font(XQUITextStyle::caption, QFont::Bold, this);
    m_icon = new XQUIPlainLabel(this);
    row->addWidget(m_icon);
    m_text = new XQUIPlainLabel(text, font, this);
    row->addWidget(m_text);
    applyColor();
    setSizePolicy(sizePolicy());
    m_hiding.setSingleShot(true);
    m_hiding.setInterval(defaultDuration);
    connect(&m_hiding, &QTimer::timeout, this, &XQUICopiedBadge::hideNow);
    // At rest the effect is off and the badge draws as it is.
    m_effect = new XQUITransitionEffect(this);
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
    connect(&m_progress, &XQUIAnimatedValue::arrived, this, &XQUICopiedBadge::transitionEnded);
    hide();
}

void XQUICopiedBadge::setSizePolicy(QSizePolicy policy) {
    // A layout gives a hidden widget no room unless its policy says to keep it: a policy set
    // without it would make the row close up while the badge is away and open as it comes.
    policy.setRetainSizeWhenHidden(true);
    QWidget::setSizePolicy(policy);
}

void XQUICopiedBadge::setSizePolicy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    setSizePolicy(QSizePolicy(horizontal, vertical));
}

void XQUICopiedBadge::floatOver(QWidget* anchor, std::function<QPoint(QSize)> place) {
    QWidget* holder = parentWidget();
    if (!holder || !place)
        return;
    // Wherever a layout of the holder has it, it leaves it.
    for (QLayout* layout : holder->findChildren<QLayout*>())
        if (layout->indexOf(this) >= 0)
            layout->removeWidget(this);
    m_place = std::move(place);
    m_anchor = anchor;
    holder->installEventFilter(this);
    if (anchor && anchor != holder)
        anchor->installEventFilter(this);
    placeOver();
}

void XQUICopiedBadge::placeOver() {
    if (!m_place)
        return;
    const QSize size = sizeHint();
    setGeometry(QRect(m_place(size), size));
    raise();
}

bool XQUICopiedBadge::eventFilter(QObject* watched, QEvent* event) {
    if (m_place && (watched == parent() || watched == m_anchor.data())) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            placeOver();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void XQUICopiedBadge::flash() {
    setPresent(true);
    if (!m_hiding.isActive())
        m_hiding.start();
}

void XQUICopiedBadge::hideNow() {
    m_hiding.stop();
    setPresent(false);
}

void XQUICopiedBadge::setPresent(bool present) {
    if (present == m_present)
        return;
    m_present = present;
    if (present) {
        placeOver();
        show();
    }
    transitionTo(present ? 1.0 : 0.0);
}

void XQUICopiedBadge::transitionTo(qreal target) {
    // A badge already where it goes (a coming or going cut short before it moved) arrives at once.
    if (m_progress.value() == target)
        m_progress.jumpTo(target);
    else
        m_progress.animateTo(target, target > 0 ? m_transitionKind.in : m_transitionKind.out);
}

void XQUICopiedBadge::applyProgress() {
    const bool atRest = m_progress.value() == 1.0;
    if (!atRest)
        m_effect->setState(transitionOpacity(), transitionOffset());
    m_effect->setEnabled(!atRest);
}

void XQUICopiedBadge::transitionEnded() {
    // Only the end of a going hides the badge; a badge shown again meanwhile stays.
    if (!m_present)
        hide();
}

qreal XQUICopiedBadge::transitionOpacity() const {
    return std::clamp<qreal>(m_progress.value(), 0.0, 1.0);
}

QPointF XQUICopiedBadge::transitionOffset() const {
    if (!m_transitionKind.fromTrailingEdge)
        return {};
    // From the trailing edge of what holds the badge to the badge's place.
    const QWidget* container = parentWidget();
    const qreal distance = isRightToLeft() ? -qreal(x() + width())
                                           : qreal((container ? container->width() : x() + width()) - x());
    return {(1.0 - m_progress.value()) * distance, 0.0};
}

QString XQUICopiedBadge::text() const {
    return m_text->text();
}

void XQUICopiedBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

void XQUICopiedBadge::paintEvent(QPaintEvent*) {
    const bool capsule = m_look == XQUICopiedBadgeLook::capsule;
    if (!capsule && !m_place)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF shape = QRectF(rect());
    const qreal radius = shape.height() / 2;
    // Floating, it hides what it stands over under the background of what holds it.
    if (m_place) {
        const QWidget* holder = parentWidget();
        p.setBrush(holder->palette().color(holder->backgroundRole()));
        p.drawRoundedRect(shape, radius, radius);
    }
    if (capsule) {
        p.setBrush(XQUIStyle::color(XQUIColor::success, 0.1, this));
        p.drawRoundedRect(shape, radius, radius);
    }
}

void XQUICopiedBadge::applyColor() {
    const QColor color = XQUIStyle::color(XQUIColor::success, this);
    const int side = QFontMetrics(m_text->font()).height();
    m_icon->setPixmap(XQSymbol::icon(QStringLiteral("checkmark.circle.fill"), color).pixmap(side, side));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
}
