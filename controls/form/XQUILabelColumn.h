#pragma once

#include "XQUIStyle.h"
#include "XQUIWholeText.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

// The leading column of a labelled row: `labelWidth` wide, or as wide as its text needs in the
// current font when that is more (a larger desktop text never cuts a label), the text at the
// leading edge on one line. Stacked rows line up through `lineUp`.
class XQUILabelColumn : public QWidget, public XQUIWholeTexts {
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
    // The width the text needs on one line in the current font.
    int textWidth() const;
    // Gives every column the width of the widest, so their rows' fields start at one line; after a
    // change of font they take the width of the widest again, together.
    static void lineUp(const QList<XQUILabelColumn*>& columns);
    QList<XQUIDrawnText> wholeTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    using Group = QList<QPointer<XQUILabelColumn>>;

    // The width this column needs by itself: its design width, or its text's when more.
    int ownWidth() const;
    void fitWidth();
    static void fitTogether(const std::shared_ptr<Group>& group);

    QString m_text;
    XQUITextStyle m_style;
    int m_labelWidth = 0;
    // The columns it was lined up with, itself among them; none when it stands alone.
    std::shared_ptr<Group> m_lineUp;
};
