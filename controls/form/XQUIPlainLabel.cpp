#include "XQUIPlainLabel.h"

#include <QTextDocument>

XQUIPlainLabel::XQUIPlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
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
