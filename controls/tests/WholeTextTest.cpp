/*
 * Checks the two whole-text checkers, which list texts that are cut or overlapped, and the
 * shortening of names that those checkers allow for. The first two tests hold tables of cases;
 * checkPages builds each case on a new page, shows it, runs one checker and compares the start of
 * the first message it returns. The last two tests ask the widgets directly for their least width
 * and for the text they draw. Sizes mostly come from font metrics rather than fixed pixels, so the
 * cases hold whatever font the platform supplies.
 */
#include "TestSupport.h"
#include "XQUICapsuleButton.h"
#include "XQUIElidedComboBox.h"
#include "XQUIElidedLabel.h"
#include "XQUILabelColumn.h"
#include "XQUIPlainLabel.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUIWholeTextCheck.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <memory>
#include <span>

namespace {

// Holds a "€", which is more than one byte in UTF-8, so it is turned into a QString with fromUtf8
// wherever it is used.
constexpr auto kAmount = "1,234.56 €";

int advance(const QWidget* w, const QString& text) {
    return QFontMetrics(w->font()).horizontalAdvance(text);
}

// A label of the amount at (x, 0), `spare` pixels wider than its text, marked or not.
XQUIPlainLabel* amountLabel(QWidget* parent, int x, int spare, bool marked = true) {
    auto* label = new XQUIPlainLabel(QString::fromUtf8(kAmount), parent);
    if (marked)
        XQUIWholeText::mark(label);
    // The width is measured once the label has its parent, and so the font it inherits. A negative
    // `spare` makes the label too narrow: with a text of 70 pixels, -1 gives a box of 69.
    label->setGeometry(x, 0, advance(label, label->text()) + spare, label->sizeHint().height());
    return label;
}

// A name keeping its first word at (x, 0), `spare` pixels wider than its least.
XQUIElidedLabel* nameLabel(QWidget* parent, int x, int spare) {
    auto* label = new XQUIElidedLabel(QStringLiteral("Björn Andersson"), parent);
    label->setKeepsFirstWord(true);
    // The flag is set before the least width is asked, so the width is that of the first word and
    // its "…". The box is then fixed: a case that turns the flag off later keeps this width.
    label->setGeometry(x, 0, label->leastWidth() + spare, label->sizeHint().height());
    return label;
}

// One row of a table. `build` gives its widgets to the page as children, so they are deleted with
// it and need no cleanup in the case.
struct Case {
    const char* name;
    // Builds the widgets to check inside the page (300 x 200).
    std::function<void(QWidget* page)> build;
    // The start of the one fault expected; empty when none is.
    QString fault;
};

// How strictly a failing case is judged: by its first message, with others allowed after it, or by
// exactly one message. Cases that expect no fault are judged the same way in both modes.
enum class Faults { firstIsTheCases, onlyTheCases };

// Builds each case's page and checks it: nothing found where the case expects no fault, else the
// case's fault first (or alone).
void checkPages(std::span<const Case> cases, QStringList (*check)(const QWidget*), Faults expected) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, destroyed with its children at the end of the round, so no
        // widget of one case can overlap those of the next.
        QWidget page;
        page.resize(300, 200);
        c.build(&page);
        // Shown only after the build, which makes the children visible along with the page. A
        // child that the case hid explicitly stays hidden, and the hidden cases rest on that.
        page.show();
        const QStringList faults = check(&page);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        // The ASSERTs leave checkPages at once, so the later cases of the table do not run after
        // such a failure. They also keep first() below from being called on an empty list.
        if (expected == Faults::onlyTheCases) {
            ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_FALSE(faults.isEmpty());
        }
        // Only the start is compared, so a message may go on with details, such as sizes in
        // pixels, that depend on the font.
        EXPECT_TRUE(faults.first().startsWith(c.fault)) << faults.first().toStdString();
    }
}

} // namespace

class WholeTextTest : public ControlTest {};

TEST_F(WholeTextTest, FindsEveryWholeTextThatIsCutOrOverlapped) {
    const QString amount = QString::fromUtf8(kAmount);
    const QString cut = QStringLiteral("XQUIPlainLabel \"%1\" is cut").arg(amount);
    // A name's message gives the full name and then the part it must keep, since the fault is
    // about "Björn…" not fitting, not about the whole name.
    const QString name = QStringLiteral("XQUIElidedLabel \"Björn Andersson\" (a name, to keep \"Björn…\")");
    const QString cutName = name + QStringLiteral(" is cut");
    const Case cases[] = {
        {"an amount with room", [](QWidget* page) { amountLabel(page, 0, 4); }, {}},
        {"an amount a pixel short", [](QWidget* page) { amountLabel(page, 0, -1); }, cut},
        {"a name may elide", [](QWidget* page) { amountLabel(page, 0, -20, false); }, {}},
        {"a hidden amount", [](QWidget* page) { amountLabel(page, 0, -20)->hide(); }, {}},
        {"an amount too low for its text",
         [](QWidget* page) {
             auto* label = amountLabel(page, 0, 4);
             // Half the height of a capital is too low for the text in any font, while the 4 spare
             // pixels of width rule out a cut at the side.
             label->setFixedHeight(QFontMetrics(label->font()).capHeight() / 2);
         },
         cut},
        {"an amount past its parent's edge",
         [](QWidget* page) {
             auto* box = new QWidget(page);
             box->setGeometry(0, 0, 40, 40);
             // The label itself is wide enough. Starting at 10 in a box 40 wide, it has only 30
             // pixels inside the parent, so the cut comes from the parent and the message must say
             // so.
             amountLabel(box, 10, 4);
         },
         QStringLiteral("XQUIPlainLabel \"%1\" is cut by its parents").arg(amount)},
        {"an amount scrolled out of view",
         [](QWidget* page) {
             auto* area = new QScrollArea(page);
             area->setGeometry(0, 0, 60, 60);
             auto* content = new QWidget;
             content->resize(400, 60);
             // At 200 in a view 60 wide the amount is wholly outside, yet no fault is expected,
             // because scrolling can bring it into view.
             amountLabel(content, 200, 4);
             area->setWidget(content);
         },
         {}},
        {"an amount scrolled out of view under another beside its area",
         [](QWidget* page) {
             amountLabel(page, 0, 0);
             auto* area = new QScrollArea(page);
             // Without a frame the viewport starts at the area's own corner. The content at -30
             // then begins at 30 - 30 = 0 on the page, and both amounts have the same place there,
             // though the viewport clips the lower one away.
             area->setFrameShape(QFrame::NoFrame);
             area->setGeometry(0, 30, 200, 60);
             // Scrolled 30 pixels down: its first line lies under the amount above the area.
             auto* content = new QWidget(area->viewport());
             content->setGeometry(0, -30, 180, 400);
             amountLabel(content, 0, 4);
         },
         {}},
        {"two amounts over each other",
         [](QWidget* page) {
             const int w = amountLabel(page, 0, 0)->width();
             // Starting at half the first label's width, the second covers its right half.
             amountLabel(page, w / 2, 0);
         },
         QStringLiteral("XQUIPlainLabel \"%1\" overlaps").arg(amount)},
        {"two amounts side by side",
         [](QWidget* page) {
             const int w = amountLabel(page, 0, 0)->width();
             // The first label covers the pixels 0 to w - 1 and the second starts at w. Boxes that
             // only touch must not count as overlapping.
             amountLabel(page, w, 0);
         },
         {}},
        {"a tab bar given less than its titles need",
         [](QWidget* page) {
             auto* bar = new XQUISegmentedBar(
                 std::nullopt, {QStringLiteral("Products"), QStringLiteral("Coupons")},
                 XQBinding<QString>([] { return QStringLiteral("Products"); }, [](const QString&) {}),
                 XQUISegmentedBarSize::normal, 0, page);
             bar->setGroupWidth(60);
             // The hint is asked after the group width is set, so the bar has the size it wants
             // under that limit, and this must not be reported as a cut.
             bar->resize(bar->sizeHint());
         },
         {}},
        {"a tab bar squeezed by its parent",
         [](QWidget* page) {
             auto* bar = new XQUISegmentedBar(
                 std::nullopt, {QStringLiteral("Products"), QStringLiteral("Coupons")},
                 XQBinding<QString>([] { return QStringLiteral("Products"); }, [](const QString&) {}),
                 XQUISegmentedBarSize::normal, 0, page);
             // Half the bar hangs over the page's right edge. With a hint of 160 it starts at 300
             // - 80 = 220 and ends at 380, so the second title is the one expected in the message.
             bar->move(page->width() - bar->sizeHint().width() / 2, 0);
             bar->resize(bar->sizeHint());
         },
         QStringLiteral("XQUISegmentedBar > QWidget \"Coupons\" is cut by its parents")},
        {"a tab bar at its own width",
         [](QWidget* page) {
             auto* bar = new XQUISegmentedBar(
                 std::nullopt, {QStringLiteral("Products"), QStringLiteral("Coupons")},
                 XQBinding<QString>([] { return QStringLiteral("Products"); }, [](const QString&) {}),
                 XQUISegmentedBarSize::normal, 0, page);
             bar->setSymbols({QStringLiteral("tag.fill"), QStringLiteral("ticket.fill")});
             bar->resize(bar->sizeHint());
         },
         {}},
        {"a squeezed button",
         [](QWidget* page) {
             auto* button =
                 new XQUICapsuleButton(QStringLiteral("+ Product"), XQUICapsuleButtonStyle::accent(),
                                       XQUICapsuleButtonSize::normal, {}, page);
             // Only the width is halved; the height stays at the hint, so the title is cut at the
             // side alone.
             button->resize(button->sizeHint().width() / 2, button->sizeHint().height());
         },
         QStringLiteral("XQUICapsuleButton \"+ Product\" is cut")},
        {"a button at its own size",
         [](QWidget* page) {
             auto* button = new XQUICapsuleButton(QStringLiteral("+ Product"), QStringLiteral("plus"),
                                                  XQUICapsuleButtonStyle::accent(),
                                                  XQUICapsuleButtonSize::normal, {}, page);
             button->resize(button->sizeHint());
         },
         {}},
        {"a name at its first word", [](QWidget* page) { nameLabel(page, 0, 0); }, {}},
        {"a name a pixel under its first word", [](QWidget* page) { nameLabel(page, 0, -1); }, cutName},
        {"a name under its first word that may lose it",
         [](QWidget* page) { nameLabel(page, 0, -20)->setKeepsFirstWord(false); },
         {}},
        {"a name's first word past its parent's edge",
         [](QWidget* page) {
             auto* box = new QWidget(page);
             box->setGeometry(0, 0, 40, 40);
             nameLabel(box, 10, 0);
         },
         QStringLiteral("%1 is cut by its parents").arg(name)},
        {"a name drawn over an amount",
         [](QWidget* page) {
             amountLabel(page, 0, 0);
             // The amount is made first, but the first message is expected to start with the name.
             nameLabel(page, 10, 0);
         },
         QStringLiteral("%1 overlaps").arg(name)},
        {"a name whose box reaches under an amount it does not draw to",
         [](QWidget* page) {
             const int least = nameLabel(page, 0, 200)->leastWidth();
             // The amount starts just past the end of the drawn name, inside the name's wide box.
             // With a least of 50 and a full name of 110, the box ends at 250 and the amount
             // starts at 110 + 12 = 122. Overlap must therefore be judged by the drawn text, not
             // by the box.
             amountLabel(page,
                         QFontMetrics(page->font()).horizontalAdvance(QStringLiteral("Björn Andersson")) +
                             std::max(4, least / 4),
                         0);
         },
         {}},
    };
    checkPages(cases, XQUIWholeText::faults, Faults::firstIsTheCases);
}

// A wrapped text is whole when its label is as high as its lines at its width need, and its
// parents show those lines (a scrolled area's content is shown).
TEST_F(WholeTextTest, FindsEveryWrappedTextThatIsCut) {
    const QString text = QStringLiteral("Golden Tote Bag with a Long Name\nClassic Tote Bag 39");
    // The cases add either the label's own width or "by its parents" to this, so a label that is
    // too small is told apart from one that its parent clips.
    const QString cut = QStringLiteral("XQUIPlainLabel \"%1\" is cut").arg(text);
    // A wrapped label at (0, 0), `width` wide and `spare` pixels higher than its lines need.
    const auto wrapped = [text](QWidget* parent, int width, int spare) {
        auto* label = new XQUIPlainLabel(text, parent);
        label->setWordWrap(true);
        // Wrapping is switched on first, so that the height asked for is that of the wrapped
        // lines.
        label->setGeometry(0, 0, width, label->heightForWidth(width) + spare);
        return label;
    };
    // These builders capture the locals above by reference. That holds because checkPages runs
    // them before this test returns.
    const Case cases[] = {
        {"as high as its lines", [&](QWidget* page) { wrapped(page, 120, 0); }, {}},
        {"a pixel lower", [&](QWidget* page) { wrapped(page, 120, -1); },
         cut + QStringLiteral(": 120 px wide")},
        {"at the height its size hint has, narrower",
         [&](QWidget* page) {
             QLabel* label = wrapped(page, 120, 0);
             // Half the width needs more lines, but the height is still the one worked out for 120
             // pixels.
             label->resize(label->width() / 2, label->height());
         },
         cut + QStringLiteral(": 60 px wide")},
        {"higher, its lines at the top",
         [&](QWidget* page) { wrapped(page, 120, 100)->setAlignment(Qt::AlignTop); },
         {}},
        {"hidden", [&](QWidget* page) { wrapped(page, 60, -20)->hide(); }, {}},
        {"a text that does not wrap",
         [&](QWidget* page) {
             QLabel* label = wrapped(page, 60, -20);
             // The box stays too low for its lines, but without wrapping the label is no longer
             // this checker's concern.
             label->setWordWrap(false);
         },
         {}},
        {"past its parent's edge",
         [&](QWidget* page) {
             auto* box = new QWidget(page);
             // As wide as the label but only 20 high, so the parent clips the lines in height and
             // not at the side.
             box->setGeometry(0, 0, 120, 20);
             wrapped(box, 120, 0);
         },
         cut + QStringLiteral(" by its parents")},
        {"below a scrolled area's view",
         [&](QWidget* page) {
             auto* area = new QScrollArea(page);
             area->setGeometry(0, 0, 200, 40);
             auto* content = new QWidget;
             content->resize(150, 400);
             wrapped(content, 120, 0)->move(0, 300);
             area->setWidget(content);
         },
         {}},
    };
    // Exactly one message is allowed here, so one label must not be reported both for its own size
    // and for its parent's.
    checkPages(cases, XQUIWholeText::wrappedFaults, Faults::onlyTheCases);
}

// A name that gives way keeps its first word and "…"; a name of one word keeps itself; a first word
// longer than a word stays bounded. A label drawn at its least shows that much, and asks for no
// more as its least width.
TEST_F(WholeTextTest, ANameGivesWayDownToItsFirstWord) {
    // Must be longer than firstWordLimit, or the two rows that expect a bounded word would not
    // reach the bound.
    const QString longWord = QString(30, QLatin1Char('m'));
    const struct {
        QString text;
        // The text expected from leastText, with "…" only where something was left out. In the
        // last row the limit counts characters, not code units: limit - 1 letters and one "e" with
        // two marks make limit + 2 units before the "…".
        QString least;
    } cases[] = {
        {QStringLiteral("Björn Andersson"), QStringLiteral("Björn…")},
        {QStringLiteral("  Giulia  Rossi "), QStringLiteral("Giulia…")},
        {QStringLiteral("Credit Card (Stripe)"), QStringLiteral("Credit…")},
        {QStringLiteral("PayPal"), QStringLiteral("PayPal")},
        {QStringLiteral("Second\tShop"), QStringLiteral("Second…")},
        {QString(), QString()},
        {longWord + QStringLiteral(" Shop"),
         QString(XQUIElidedLabel::firstWordLimit, QLatin1Char('m')) + u'…'},
        {longWord, QString(XQUIElidedLabel::firstWordLimit, QLatin1Char('m')) + u'…'},
        // A letter and its marks are one character: never parted.
        {QString(XQUIElidedLabel::firstWordLimit - 1, QLatin1Char('a')) + QStringLiteral("e\u0301\u0301z"),
         QString(XQUIElidedLabel::firstWordLimit - 1, QLatin1Char('a')) + QStringLiteral("e\u0301\u0301…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(XQUIElidedLabel::leastText(c.text), c.least);
        XQUIElidedLabel label(c.text);
        label.setKeepsFirstWord(true);
        const QFontMetrics metrics(label.font());
        // The least, or the whole text where that is narrower.
        const int whole = label.QLabel::minimumSizeHint().width();
        // `whole` comes from QLabel's own hint, called by its qualified name to get past the
        // override. It can be the smaller one: in the last row "…" stands in for a single "z",
        // which may be narrower.
        EXPECT_EQ(label.minimumSizeHint().width(),
                  c.text.isEmpty() ? whole : std::min(metrics.horizontalAdvance(c.least), whole));
        if (c.text.trimmed().isEmpty())
            continue;
        // At its least, and a little wider, the label draws at least its first word.
        for (const int spare : {0, 3}) {
            label.resize(label.minimumSizeHint().width() + spare, label.sizeHint().height());
            // Only the beginning is compared, without the "…", because the label may fit more than
            // its least, such as "Björn A…" for "Björn…". Trimming allows for blanks at the start
            // of the source text.
            EXPECT_TRUE(
                label.shownText().trimmed().startsWith(c.least.chopped(c.least.endsWith(u'…') ? 1 : 0)))
                << label.shownText().toStdString();
            EXPECT_LE(metrics.horizontalAdvance(label.shownText()), label.contentsRect().width());
        }
    }
    // Off, the label gives way to a letter and "…".
    XQUIElidedLabel letter(QStringLiteral("Björn Andersson"));
    EXPECT_LT(letter.minimumSizeHint().width(),
              QFontMetrics(letter.font()).horizontalAdvance(QStringLiteral("Björn…")));
}

// Every kind of shortened text puts its "…" right after the last letter it keeps ("Sofía…", never
// "Sofía …") and keeps the text's beginning, at every width from a letter to the whole text: the
// shared cut, an elided label, a combo box's field and its open list's entries, a label column.
// The shared cut and the label keep as much as their room holds: one letter more would not fit.
TEST_F(WholeTextTest, AShortenedTextHasNoBlankBeforeItsEllipsis) {
    // The two blanks in the last text let the sweep meet cuts right before, between and after
    // them.
    const QStringList texts{QStringLiteral("Sofía Martínez"),
                            QStringLiteral("Supercalifragilisticexpialidocious Mug"),
                            QStringLiteral("Credit Card  (Stripe)")};
    QWidget window;
    auto* label = new XQUIElidedLabel(QString(), &window);
    auto* combo = new XQUIElidedComboBox(&window);
    // Items are added in the order of `texts`, so one row number serves for the text, the current
    // index and the list's entry.
    combo->addItems(texts);
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The list stays open during the whole sweep, since its entries are read at each width.
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QFont font = window.font();
    const QFontMetrics fm(font);
    for (int row = 0; row < texts.size(); ++row) {
        const QString& text = texts.at(row);
        combo->setCurrentIndex(row);
        label->setText(text);
        // Made anew for each text, which is given to the constructor, and deleted at the end of
        // the round so that the columns do not pile up in the window.
        auto* column = new XQUILabelColumn(text, 0, XQUITextStyle::body, &window);
        // Each widget's box sweeps past every cut of the text (its frame and margins only shift
        // where the sweep meets each cut).
        for (int width = fm.horizontalAdvance(QStringLiteral("W…")); width <= fm.horizontalAdvance(text) + 2;
             ++width) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width) + " px");
            label->setFixedWidth(width);
            combo->setFixedWidth(width + 40);
            column->setFixedWidth(width);
            popup->resize(width + 20, popup->height());
            // Delivers the pending layout requests of all objects now, without running the event
            // loop, so that the new sizes have taken effect before the texts are read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const std::pair<const char*, QString> shown[] = {
                {"the shared cut", XQUIStyle::elided(text, font, width)},
                {"an elided label", label->shownText()},
                {"a combo box's field", combo->shownText()},
                {"an open list's entry", combo->shownEntryText(row)},
                {"a label column", column->shownText()},
            };
            for (const auto& [kind, drawn] : shown) {
                SCOPED_TRACE(kind);
                // A text without "…" must be the whole one; nothing may be dropped silently. This
                // works because none of the texts ends in "…" itself.
                if (!drawn.endsWith(QChar(0x2026))) {
                    EXPECT_EQ(drawn, text);
                    continue;
                }
                const QString kept = drawn.chopped(1);
                EXPECT_TRUE(text.startsWith(kept)) << drawn.toStdString();
                EXPECT_FALSE(!kept.isEmpty() && kept.back().isSpace()) << drawn.toStdString();
                // Only these two have exactly `width` as their room. The combo box and its list
                // are given extra pixels, so for them only the form of the cut is checked.
                if (std::string_view(kind) == "the shared cut" ||
                    std::string_view(kind) == "an elided label") {
                    EXPECT_LE(fm.horizontalAdvance(drawn), width) << drawn.toStdString();
                    // The next longer cut that would be allowed. After "Credit Card" one more
                    // character is a blank, which may not stand before "…", so the loop goes on to
                    // "Credit Card  (". That cut must be too wide, or the text was shortened too
                    // much.
                    QString more = text.left(kept.size() + 1);
                    while (more.size() < text.size() && more.back().isSpace())
                        more = text.left(more.size() + 1);
                    EXPECT_GT(fm.horizontalAdvance(more + QChar(0x2026)), width)
                        << drawn.toStdString() << " where \"" << more.toStdString() << "…\" fits";
                }
            }
        }
        delete column;
    }
    combo->hidePopup();
}
