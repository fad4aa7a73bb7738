#include "XQUICopiedBadge.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

XQUICopiedBadge::XQUICopiedBadge(QWidget* parent) : XQUICopiedBadge(QStringLiteral("Copied!"), parent) {}

XQUICopiedBadge::XQUICopiedBadge(const QString& text, QWidget* parent)
    : XQUICopiedBadge(text, XQUICopiedBadgeLook::caption, parent) {}

XQUICopiedBadge::XQUICopiedBadge(const QString& text, XQUICopiedBadgeLook look, QWidget* parent)
    : QWidget(parent), m_look(look) {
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
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    m_hiding.setSingleShot(true);
    m_hiding.setInterval(defaultDuration);
    connect(&m_hiding, &QTimer::timeout, this, &XQUICopiedBadge::hideNow);
    hide();
}

void XQUICopiedBadge::flash() {
    show();
    if (!m_hiding.isActive())
        m_hiding.start();
}

void XQUICopiedBadge::hideNow() {
    m_hiding.stop();
    hide();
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
    if (m_look != XQUICopiedBadgeLook::capsule)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(XQUIStyle::color(XQUIColor::success, 0.1, this));
    const QRectF capsule = QRectF(rect());
    const qreal radius = capsule.height() / 2;
    p.drawRoundedRect(capsule, radius, radius);
}

void XQUICopiedBadge::applyColor() {
    const QColor color = XQUIStyle::color(XQUIColor::success, this);
    const int side = QFontMetrics(m_text->font()).height();
    m_icon->setPixmap(XQSymbol::icon(QStringLiteral("checkmark.circle.fill"), color).pixmap(side, side));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
}
