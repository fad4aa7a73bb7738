#pragma once

#include "XQUIStyle.h"

#include <QWidget>
#include <optional>

// The leading column of a labelled row: exactly `labelWidth` wide, the text at the leading edge
// on one line, cut at the tail when it does not fit, so that stacked rows line up.
class XQUILabelColumn : public QWidget {
    Q_OBJECT
public:
    XQUILabelColumn(const QString& text, qreal labelWidth, XQUITextStyle style, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The text as drawn: the whole text, or its head with an ellipsis.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Builds the column for an optional label; none gives no column at all.
    static XQUILabelColumn* make(const std::optional<QString>& label, qreal labelWidth, XQUITextStyle style,
                                 QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    XQUITextStyle m_style;
};
