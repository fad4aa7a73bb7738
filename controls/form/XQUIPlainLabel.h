#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// A label that shows its text as typed: never as rich text, so a shop's or a customer's text
// that looks like markup (an <img> naming a local file, a link) is shown literally and loads
// nothing. Every label that can show text from outside is one of these.
class XQUIPlainLabel : public QLabel {
    Q_OBJECT
public:
    XQUIPlainLabel() : XQUIPlainLabel(QString()) {}
    explicit XQUIPlainLabel(QWidget* parent) : XQUIPlainLabel(QString(), parent) {}
    explicit XQUIPlainLabel(const QString& text, QWidget* parent = nullptr);
    XQUIPlainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

    // A tooltip that shows `text` literally: tooltips take rich text whenever the text looks like
    // markup, so outside text goes into one escaped. Empty for an empty text (no tooltip).
    static QString toolTip(const QString& text);
};
