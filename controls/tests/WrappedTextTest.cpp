// The one way a label wraps a text from outside, a combo box shortens one, and a question is sized.
#include "TestSupport.h"
#include "XQUIElidedComboBox.h"
#include "XQUIQuestion.h"
#include "XQUIWrappedLabel.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

using Kind = XQUIWrappedLabel::Kind;

const QString kCode = QStringLiteral("SPRINGCLEARANCE2027EXTRALONGCOUPONCODE40");
const QString kName =
    QStringLiteral("HandcraftedStonewareDinnerPlateSetWithReinforcedDoubleGlazedRimsForRestaurants"
                   "AndCateringKitchens");

QFont scaled(double scale) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// A question as the program asks it: plain text, the informative line only where there is one.
void setQuestion(QMessageBox& box, const QString& title, const QString& text, const QString& informative) {
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
}

QString joined(const QList<XQUIWrappedLine>& lines) {
    QString text;
    for (const XQUIWrappedLine& line : lines)
        text += line.text;
    return text;
}

} // namespace

class WrappedTextTest : public ControlTest {};

// Every text, in every width, at both text sizes: its lines give the text back character for
// character, each is no wider than the line (one letter at least), and a word wider than the line
// is broken between two letters rather than drawn past the edge.
TEST_F(WrappedTextTest, TheLinesHoldTheWholeTextWithinTheWidth) {
    struct Case {
        const char* name;
        QString text;
        Kind kind;
    };
    const Case cases[] = {
        {"a code without a blank", kCode, Kind::words},
        {"a name without a blank", kName, Kind::words},
        {"a name with blanks", QStringLiteral("Golden Tote Bag with an Extraordinarily Long Product Name"),
         Kind::words},
        {"two lines", QStringLiteral("First line\nSecond line"), Kind::words},
        {"addresses",
         QStringLiteral("carla.bianchi@shop-customers.example.net, anna@example.com, ") + kName +
             QStringLiteral("@example.org"),
         Kind::addresses},
    };
    for (const double scale : {1.0, 1.5}) {
        const QFont font = scaled(scale);
        const QFontMetrics fm(font);
        for (const Case& c : cases) {
            for (const int width : {1, 40, 120, 250, 400, 2000}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + " px, x" +
                             std::to_string(scale));
                const QList<XQUIWrappedLine> lines = XQUIWrappedLabel::lines(c.text, font, width, c.kind);
                QString expected = c.text;
                EXPECT_EQ(joined(lines), expected.remove(QLatin1Char('\n')));
                for (const XQUIWrappedLine& line : lines) {
                    const int drawn = fm.horizontalAdvance(line.text.trimmed()) + line.indent;
                    if (line.text.trimmed().size() > 1) {
                        EXPECT_LE(drawn, width) << line.text.toStdString();
                    }
                }
            }
        }
    }
}

// An address is never read as two: it stays on one line where it fits; where it must break, it
// breaks after its "@" or a dot (never at its hyphen) and the lines that continue it are indented.
TEST_F(WrappedTextTest, AnAddresssLinesReadBackAsOneAddress) {
    const QString address = QStringLiteral("carla.bianchi@shop-customers.example.net");
    const QString list =
        QStringLiteral("anna@example.com, ") + address + QStringLiteral(", luca@example.org");
    for (const double scale : {1.0, 1.5}) {
        const QFont font = scaled(scale);
        const QFontMetrics fm(font);
        // The address and the comma after it.
        const int whole = fm.horizontalAdvance(address + QLatin1Char(','));
        for (const int width : {whole + 2, whole * 3 / 4, whole / 2, whole / 3, whole * 2}) {
            SCOPED_TRACE(std::to_string(width) + " px, x" + std::to_string(scale));
            const QList<XQUIWrappedLine> lines = XQUIWrappedLabel::lines(list, font, width, Kind::addresses);
            ASSERT_EQ(joined(lines), list);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString text = lines[i].text;
                SCOPED_TRACE(text.toStdString());
                // No line ends at the hyphen, nor starts with what follows it.
                EXPECT_FALSE(text.trimmed().endsWith(QLatin1Char('-')));
                const bool endsAnAddress = text.endsWith(QStringLiteral(", ")) || i + 1 == lines.size();
                if (!endsAnAddress) {
                    // Broken inside an address: after its "@" or a dot, or where a part of it is
                    // wider than the line, with the line full; the next line drawn in.
                    const bool full =
                        fm.horizontalAdvance(text + lines[i + 1].text.left(1)) + lines[i].indent > width;
                    EXPECT_TRUE(text.endsWith(QLatin1Char('@')) || text.endsWith(QLatin1Char('.')) || full ||
                                lines[i + 1].text.startsWith(QLatin1Char('-')));
                    EXPECT_GT(lines[i + 1].indent, 0);
                }
                if (i == 0 || lines[i - 1].text.endsWith(QStringLiteral(", "))) {
                    EXPECT_EQ(lines[i].indent, 0) << "an address starts at the line's edge";
                }
            }
            // Where the address fits a line, one line holds it whole.
            if (width > whole) {
                const bool oneLine =
                    std::any_of(lines.begin(), lines.end(),
                                [&](const XQUIWrappedLine& line) { return line.text.contains(address); });
                EXPECT_TRUE(oneLine);
            }
        }
    }
}

// The label's least width never follows its text's length (a long code asks for what a short word
// does), its height holds every line at its width, and a copy gives the text as it came.
TEST_F(WrappedTextTest, TheLabelsLeastWidthDoesNotGrowWithItsText) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QWidget window;
        window.setFont(scaled(scale));
        auto* column = new QVBoxLayout(&window);
        auto* shortCode = new XQUIWrappedLabel(QStringLiteral("SAVE10"), &window);
        auto* longCode = new XQUIWrappedLabel(kCode, &window);
        auto* longName = new XQUIWrappedLabel(kName, &window);
        auto* addresses = new XQUIWrappedLabel(QStringLiteral("carla.bianchi@shop-customers.example.net"),
                                               &window, Kind::addresses);
        for (QLabel* label : {static_cast<QLabel*>(shortCode), static_cast<QLabel*>(longCode),
                              static_cast<QLabel*>(longName), static_cast<QLabel*>(addresses)})
            column->addWidget(label);
        const int least = QFontMetrics(window.font()).averageCharWidth() * 10;
        EXPECT_EQ(shortCode->minimumSizeHint().width(), least);
        EXPECT_EQ(longCode->minimumSizeHint().width(), least);
        EXPECT_EQ(longName->minimumSizeHint().width(), least);
        EXPECT_EQ(addresses->minimumSizeHint().width(), least);
        window.resize(window.minimumSizeHint());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (XQUIWrappedLabel* label : {longCode, longName, addresses}) {
            const QList<XQUIWrappedLine> lines = label->shownLines();
            EXPECT_GT(lines.size(), 1);
            EXPECT_GE(label->height(), int(lines.size()) * label->fontMetrics().lineSpacing());
            EXPECT_EQ(label->heightForWidth(label->width()),
                      int(lines.size()) * label->fontMetrics().lineSpacing());
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->text(), joined(lines));
            QApplication::clipboard()->setText(QStringLiteral("something else"));
            label->copy();
            EXPECT_EQ(QApplication::clipboard()->text(), label->text());
        }
    }
}

// A combo box of names from outside asks for the same width whatever its entries; its field draws
// a long name cut with "…", whole in its tooltip, and its open list stays within the window, each
// entry cut the same way and whole in its tooltip.
TEST_F(WrappedTextTest, AComboBoxOfNamesShortensThemWithAnEllipsisAndShowsThemWholeInTheTooltip) {
    const QString longName =
        QStringLiteral("Stoneware Dinner Plate Set with Reinforced Double Glazed Rims for Restaurants");
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QWidget window;
        window.setFont(scaled(scale));
        auto* row = new QHBoxLayout(&window);
        auto* shortNames = new XQUIElidedComboBox(&window);
        shortNames->addItem(QStringLiteral("Oak Chair"));
        auto* longNames = new XQUIElidedComboBox(&window);
        longNames->addItem(QStringLiteral("Oak Chair"));
        longNames->addItem(longName);
        longNames->addItem(kName);
        row->addWidget(shortNames);
        row->addWidget(longNames);
        EXPECT_EQ(longNames->sizeHint().width(), shortNames->sizeHint().width());
        window.resize(window.minimumSizeHint());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const QString& name : {longName, kName}) {
            SCOPED_TRACE(name.toStdString());
            longNames->setCurrentText(name);
            EXPECT_TRUE(longNames->isElided());
            EXPECT_TRUE(longNames->shownText().endsWith(QChar(0x2026)));
            EXPECT_TRUE(name.startsWith(longNames->shownText().chopped(1)));
            QHelpEvent help(QEvent::ToolTip, longNames->rect().center(),
                            longNames->mapToGlobal(longNames->rect().center()));
            QApplication::sendEvent(longNames, &help);
            EXPECT_EQ(QToolTip::text(), XQUIPlainLabel::toolTip(name));
            QToolTip::hideText();
        }
        longNames->setCurrentIndex(0);
        EXPECT_FALSE(longNames->isElided());

        longNames->showPopup();
        QAbstractItemView* list = longNames->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        EXPECT_LE(list->window()->width(), std::max(longNames->width(), window.width()));
        EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
        for (int i = 1; i < longNames->count(); ++i) {
            const QModelIndex entry = list->model()->index(i, 0);
            const QRect box = list->visualRect(entry);
            QHelpEvent help(QEvent::ToolTip, box.center(), list->viewport()->mapToGlobal(box.center()));
            QApplication::sendEvent(list->viewport(), &help);
            EXPECT_EQ(QToolTip::text(), XQUIPlainLabel::toolTip(longNames->itemText(i)));
            QToolTip::hideText();
        }
        longNames->hidePopup();
    }
}

// A question is as wide as its title needs beside the frame's buttons and as its message's widest
// word group needs on one line: a short question no longer draws its title cut and its message on
// four narrow lines.
TEST_F(WrappedTextTest, AQuestionIsAsWideAsItsTitleAndItsWidestWordGroup) {
    struct Case {
        const char* name;
        QString title;
        QString text;
        QString informative;
    };
    const Case cases[] = {
        {"a short question", QStringLiteral("Delete Coupon?"), QStringLiteral("Delete Coupon?"),
         QStringLiteral(
             "Are you sure you want to delete the coupon 'SAVE10'? This action cannot be undone.")},
        {"a long code", QStringLiteral("Delete Coupon?"), QStringLiteral("Delete Coupon?"),
         QStringLiteral("Are you sure you want to delete the coupon '") + kCode +
             QStringLiteral("'? This action cannot be undone.")},
        {"a message alone", QStringLiteral("Export failed"),
         QStringLiteral("Export failed\n\nThe file could not be written: permission denied."), QString()},
    };
    for (const double scale : {1.0, 1.5}) {
        QWidget parent;
        parent.setFont(scaled(scale));
        parent.resize(800, 600);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(scale));
            QMessageBox box(&parent);
            setQuestion(box, c.title, c.text, c.informative);
            box.addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
            box.addButton(QMessageBox::Cancel);
            XQUIQuestion::fit(&box);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            EXPECT_GE(box.width(), XQUIQuestion::titleWidth(&box));
            for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                const auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
                if (!label || label->text().isEmpty())
                    continue;
                const QFontMetrics fm(label->font());
                // Its widest sentence on one line, and every line of it within the label.
                int widest = 0;
                for (const QString& sentence : label->text().split(
                         QRegularExpression(QStringLiteral("(?<=[.?!:])\\s+|\\n")), Qt::SkipEmptyParts))
                    widest = std::max(widest, fm.horizontalAdvance(sentence.trimmed()));
                EXPECT_GE(label->width(), std::min(widest, fm.averageCharWidth() * 70)) << name;
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
            }
            box.hide();
        }
    }
}

// A message with a word wider than any line of the box (a code of 120 characters, a path without a
// blank) is drawn whole: broken anywhere where it has no blank, every line inside the box, all of
// its text in the lines, as the coupon's detail wraps a code. The box's text stays the message.
TEST_F(WrappedTextTest, AQuestionShowsAWordWiderThanItsLinesWhole) {
    const QString code = QStringLiteral("BLACKFRIDAYCYBERMONDAYEXTRAORDINARILYLONGPROMOTIONALCOUPONCODE"
                                        "FORTHEWHOLEHOLIDAYSEASONWITHNOBLANKSATALLINTHEMIDDLE123456");
    ASSERT_EQ(code.size(), 120);
    const QString path = QStringLiteral("/home/anna/") + code + QStringLiteral(".xlsx");
    struct Case {
        const char* name;
        QString text;
        QString informative;
        QString whole; // the word that must show whole
    };
    const Case cases[] = {
        {"a code in the informative text", QStringLiteral("Delete Coupon?"),
         QStringLiteral("Are you sure you want to delete the coupon '") + code +
             QStringLiteral("'? This action cannot be undone."),
         code},
        {"a path in the message", QStringLiteral("The file could not be written: ") + path, QString(), path},
    };
    for (const double scale : {1.0, 1.5}) {
        QWidget parent;
        parent.setFont(scaled(scale));
        parent.resize(800, 600);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(scale));
            QMessageBox box(&parent);
            setQuestion(box, QStringLiteral("Question"), c.text, c.informative);
            box.addButton(QMessageBox::Cancel);
            XQUIQuestion::fit(&box);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            EXPECT_EQ(box.text(), c.text);
            EXPECT_EQ(box.informativeText(), c.informative);
            const QString message = c.informative.isEmpty() ? c.text : c.informative;
            int shown = 0;
            for (const QLabel* label : box.findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text() != message)
                    continue;
                ++shown;
                const QRect inBox(label->mapTo(&box, QPoint(0, 0)), label->size());
                EXPECT_TRUE(box.rect().contains(inBox));
                const auto* wrapped = qobject_cast<const XQUIWrappedLabel*>(label);
                if (!wrapped) {
                    ADD_FAILURE() << "a line of one word wider than the label: "
                                  << label->fontMetrics().horizontalAdvance(c.whole) << " px in "
                                  << label->contentsRect().width();
                    continue;
                }
                const QList<XQUIWrappedLine> lines = wrapped->shownLines();
                EXPECT_EQ(joined(lines), message);
                const QFontMetrics fm(wrapped->font());
                for (const XQUIWrappedLine& line : lines)
                    EXPECT_LE(fm.horizontalAdvance(line.text.trimmed()), wrapped->contentsRect().width())
                        << line.text.toStdString();
                EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
            }
            EXPECT_EQ(shown, 1) << "the message is shown once";
            box.hide();
        }
    }
}
