/*
 * Builds a row of a green tick and a bold caption that starts hidden; flash() shows it and a
 * single-shot timer hides it again.
 */
#include "XQCopyBadge.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {
const QColor kGreen(52, 199, 89);
}

XQCopyBadge::XQCopyBadge(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QFont font = XQUIStyle::font(XQUITextStyle::caption, QFont::Bold, this);
    auto* icon = new XQUIPlainLabel(this);
    // The tick is as tall as the caption's font, so both grow together.
    const int side = QFontMetrics(font).height();
    icon->setPixmap(XQSymbol::icon(QStringLiteral("checkmark.circle.fill"), kGreen).pixmap(side, side));
    row->addWidget(icon);
    m_text = new XQUIPlainLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, kGreen);
    m_text->setPalette(palette);
    row->addWidget(m_text);
    // Keep the place in the layout while hidden, so nothing moves when it shows.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // An explicit hide also keeps the badge hidden when its parent is shown.
    hide();
}

// Each call starts its own timer: with 2 seconds, calls at 0 and 1.5 s end the badge at 2 s. A
// badge destroyed earlier is not touched.
void XQCopyBadge::flash() {
    show();
    QPointer<XQCopyBadge> self(this);
    QTimer::singleShot(m_duration, this, [self] {
        if (self)
            self->hide();
    });
}

QString XQCopyBadge::text() const {
    return m_text->text();
}
