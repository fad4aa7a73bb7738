#pragma once

#include <QFont>
#include <QLabel>

// A label that shows its text as plain text, never as markup: names, codes, reasons and
// anything else that comes from outside are shown exactly as written, so a "<b>" or an "<img>"
// in them is text, not formatting, and no link in them can be followed.
class XQUIPlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit XQUIPlainLabel(const QString& text = {}, QWidget* parent = nullptr);
    XQUIPlainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
};
