/*
 * Builds a centred column of symbol, title and wrapped description once, in the constructor;
 * afterwards the texts are only read back from the labels. The stretches above and below share the
 * spare height, which keeps the column in the middle.
 */
#include "XQUIContentUnavailable.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QLabel>
#include <QVBoxLayout>

XQUIContentUnavailable::XQUIContentUnavailable(const QString& title, const QString& systemImage,
                                               const QString& description, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    const QColor secondary = XQUIStyle::color(XQUIColor::secondary, this);
    auto* icon = new XQUIPlainLabel(this);
    // One and a half times the title font's line height: a height of 21 gives 63 / 2 = 31, rounded
    // down.
    const int side = QFontMetrics(XQUIStyle::font(XQUITextStyle::title, this)).height() * 3 / 2;
    icon->setPixmap(XQSymbol::icon(systemImage, secondary).pixmap(side, side));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_title = new XQUIPlainLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(XQUIStyle::font(XQUITextStyle::title3, QFont::Bold, this));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_description = new XQUIPlainLabel(description, this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setFont(XQUIStyle::font(XQUITextStyle::subheadline, this));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    QPalette palette = m_description->palette();
    // Set on this label alone, so the title keeps the normal text colour.
    palette.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(palette);
    column->addWidget(m_description);
    column->addStretch();
    // Covers the labels too: clicks go to whatever lies under the pane.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString XQUIContentUnavailable::title() const {
    return m_title->text();
}
QString XQUIContentUnavailable::description() const {
    return m_description->text();
}
