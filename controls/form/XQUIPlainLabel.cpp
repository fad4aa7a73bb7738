#include "XQUIPlainLabel.h"

#include <QTextDocument>

XQUIPlainLabel::XQUIPlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // The format is set before the text, so the text is never looked at as markup.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setText(text);
}

XQUIPlainLabel::XQUIPlainLabel(const QString& text, const QFont& font, QWidget* parent)
    : XQUIPlainLabel(text, parent) {
    setFont(font);
}

QString XQUIPlainLabel::toolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
