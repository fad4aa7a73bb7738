#include "TestSupport.h"
#include "XQUIPlainLabel.h"

#include <QFontMetrics>

class PlainLabelTest : public ControlTest {};

// Text from outside that markup would change: each must be measured and kept character for
// character, both when given at construction and when set later.
TEST_F(PlainLabelTest, ShowsMarkupLiterally) {
    const QString texts[] = {
        QStringLiteral("<b>Bold</b> name"),
        QStringLiteral("<a href=\"https://example.com\">click</a>"),
        QStringLiteral("<img src=\"file:///etc/passwd\" width=900>"),
        QStringLiteral("Fish &amp; Chips &lt;3"),
        QStringLiteral("<h1>Big</h1><table><tr><td>cell</td></tr></table>"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (bool later : {false, true}) {
            XQUIPlainLabel label(later ? QString() : text);
            if (later)
                label.setText(text);
            EXPECT_EQ(label.textFormat(), Qt::PlainText);
            EXPECT_EQ(label.text(), text);
            EXPECT_FALSE(label.openExternalLinks());
            // Laid out as the literal characters: as wide as the whole text, tags included
            // (markup would drop the tags, or grow by an image).
            const int literal = QFontMetrics(label.font()).horizontalAdvance(text);
            const int margins = label.contentsMargins().left() + label.contentsMargins().right();
            EXPECT_NEAR(label.sizeHint().width() - margins, literal, 2);
        }
    }
}

TEST_F(PlainLabelTest, TakesTheGivenFontAndParent) {
    QWidget parent;
    QFont font = parent.font();
    font.setPointSizeF(font.pointSizeF() + 7);
    font.setBold(true);
    auto* label = new XQUIPlainLabel(QStringLiteral("<i>x</i>"), font, &parent);
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_EQ(label->font(), font);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
