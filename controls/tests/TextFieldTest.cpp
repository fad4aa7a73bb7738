#include "TestSupport.h"
#include "XQUILabelColumn.h"
#include "XQUINumberControl.h"
#include "XQUIOneLine.h"
#include "XQUITextField.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

// A caller's value that counts the writes the row makes through its binding.
struct BoundText {
    QString value;
    QStringList writes;
    XQBinding<QString> binding() {
        return XQBinding<QString>([this] { return value; },
                                  [this](const QString& v) {
                                      value = v;
                                      writes << v;
                                  });
    }
};

class TextFieldTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new XQUITextField(QStringLiteral("Name:"), bound.binding(),
                                  {.size = XQUITextFieldSize::small}, window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->lineEdit()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->lineEdit()->hasFocus(); }));
    }

    // Declared before the window: hiding the window on its destruction commits through these.
    BoundText bound;
    BoundText secret;
    std::unique_ptr<QWidget> window;
    XQUITextField* field = nullptr;
    QLineEdit* other = nullptr;
};

// The one test on the real clock: a burst of keys 0.1 s apart is written once, 0.3 s after the last.
TEST_F(TextFieldTest, BurstOfKeysWritesOnceAPauseAfterTheLast) {
    ASSERT_EQ(field->hasPendingCommit(), false);
    QElapsedTimer sinceKey;
    qint64 longestGap = 0;
    QTest::keyClick(field->lineEdit(), 'a');
    sinceKey.start();
    QTest::qWait(100);
    QTest::keyClick(field->lineEdit(), 'b');
    longestGap = std::max(longestGap, sinceKey.restart());
    QTest::qWait(100);
    QTest::keyClick(field->lineEdit(), 'c');
    longestGap = std::max(longestGap, sinceKey.restart());
    if (longestGap >= 250)
        GTEST_SKIP() << "the machine was too busy to type 0.1 s apart (" << longestGap << " ms)";
    EXPECT_TRUE(bound.writes.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bound.writes.isEmpty(); }, 20000));
    EXPECT_GE(sinceKey.elapsed(), 290);
    QTest::qWait(400);
    EXPECT_EQ(bound.writes, QStringList{QStringLiteral("abc")});
}

TEST_F(TextFieldTest, ReturnWritesAtOnceAndTheCancelledDelayWritesNothing) {
    field->setCommitDelay(40ms);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("shop"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(bound.writes, QStringList{QStringLiteral("shop")});
    QTest::qWait(120);
    EXPECT_EQ(bound.writes.size(), 1);
}

TEST_F(TextFieldTest, LossOfFocusWritesAtOnce) {
    field->setCommitDelay(10s);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("x"));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(bound.writes, QStringList{QStringLiteral("x")});
    EXPECT_FALSE(field->hasPendingCommit());
}

TEST_F(TextFieldTest, HidingWritesThePendingEditOnce) {
    field->setCommitDelay(10s);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("pending"));
    window->hide();
    EXPECT_EQ(bound.writes, QStringList{QStringLiteral("pending")});
    EXPECT_FALSE(field->hasPendingCommit());
}

// A row that goes without being hidden first (its screen deleted while shown) writes the edit still
// waiting for its pause as it goes, once; a row with nothing waiting writes nothing as it goes.
TEST_F(TextFieldTest, DeletingTheRowWritesThePendingEditOnce) {
    field->setCommitDelay(10s);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("going"));
    ASSERT_TRUE(field->hasPendingCommit());
    delete field;
    field = nullptr;
    EXPECT_EQ(bound.writes, QStringList{QStringLiteral("going")});

    BoundText idle;
    idle.value = QStringLiteral("kept");
    auto* row = new XQUITextField(QStringLiteral("Idle:"), idle.binding(), {}, window.get());
    row->show();
    delete row;
    EXPECT_TRUE(idle.writes.isEmpty());
}

TEST_F(TextFieldTest, OutsideChangeWhileEditPendingDropsTheEdit) {
    field->setCommitDelay(40ms);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("typed"));
    bound.value = QStringLiteral("from elsewhere");
    field->refresh();
    QTest::qWait(120);
    EXPECT_TRUE(bound.writes.isEmpty());
    EXPECT_EQ(bound.value, QStringLiteral("from elsewhere"));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("from elsewhere"));
    EXPECT_EQ(field->localText(), QStringLiteral("from elsewhere"));
}

TEST_F(TextFieldTest, IdleOutsideChangeIsShownAndNotWrittenBack) {
    bound.value = QStringLiteral("<b>new</b>");
    field->refresh();
    field->commit();
    other->setFocus();
    QTest::qWait(20);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("<b>new</b>"));
    EXPECT_TRUE(bound.writes.isEmpty());
}

TEST_F(TextFieldTest, ClearingTheFieldWritesTheEmptyText) {
    bound.value = QStringLiteral("abc");
    field->refresh();
    field->setCommitDelay(20ms);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bound.writes.isEmpty(); }, 20000));
    EXPECT_EQ(bound.writes, QStringList{QString()});
}

TEST_F(TextFieldTest, SecureRowEyeFlipsTheFieldKindAndKeepsTheFocus) {
    secret.value = QStringLiteral("s3cret");
    auto* secure = new XQUITextField(QStringLiteral("Password:"), secret.binding(),
                                     {.size = XQUITextFieldSize::small, .secure = true}, window.get());
    window->layout()->addWidget(secure);
    secure->show();
    secure->lineEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return secure->lineEdit()->hasFocus(); }));
    ASSERT_NE(secure->eyeButton(), nullptr);
    EXPECT_EQ(secure->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secure->eyeButton()->objectName(), QStringLiteral("eye"));

    QTest::mouseClick(secure->eyeButton(), Qt::LeftButton);
    EXPECT_TRUE(secure->isPasswordVisible());
    EXPECT_EQ(secure->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(secure->eyeButton()->objectName(), QStringLiteral("eye.slash"));
    EXPECT_TRUE(secure->lineEdit()->hasFocus());
    EXPECT_EQ(secure->lineEdit()->text(), QStringLiteral("s3cret"));

    QTest::mouseClick(secure->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(secure->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(secure->lineEdit()->hasFocus());
    EXPECT_TRUE(secret.writes.isEmpty());
}

TEST_F(TextFieldTest, PlainRowHasNoEyeButton) {
    EXPECT_EQ(field->eyeButton(), nullptr);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
}

TEST_F(TextFieldTest, LabelColumnIsLeftOutOnlyWithoutALabel) {
    BoundText v;
    XQUITextField noLabel(std::nullopt, v.binding(), {.placeholder = QStringLiteral("Search")});
    XQUITextField emptyLabel(QString(), v.binding(), {.labelWidth = 90});
    EXPECT_EQ(noLabel.labelColumn(), nullptr);
    ASSERT_NE(emptyLabel.labelColumn(), nullptr);
    EXPECT_EQ(emptyLabel.labelColumn()->width(), 90);
    EXPECT_EQ(noLabel.lineEdit()->placeholderText(), QStringLiteral("Search"));
}

TEST_F(TextFieldTest, FieldBoxPaddingFollowsTheSize) {
    BoundText v;
    XQUITextField normal(std::nullopt, v.binding(), {.size = XQUITextFieldSize::normal, .labelWidth = 0});
    XQUITextField small(std::nullopt, v.binding(), {.size = XQUITextFieldSize::small, .labelWidth = 0});
    // 2 px of each margin are the room for the focus glow; the line edit keeps 1 px above and
    // below its text, which the vertical margin gives back.
    EXPECT_EQ(normal.fieldBox()->layout()->contentsMargins(), QMargins(12, 7, 12, 7));
    EXPECT_EQ(small.fieldBox()->layout()->contentsMargins(), QMargins(10, 5, 10, 5));
    EXPECT_GT(normal.lineEdit()->font().pointSizeF(), small.lineEdit()->font().pointSizeF());
}

// The painted box is one line of the field's font plus the padding of its size, with or without
// the eye button, and a small field is clearly shorter than a normal one.
TEST_F(TextFieldTest, TheBoxIsOneLineOfItsFontPlusItsPadding) {
    const struct {
        XQUITextFieldSize size;
        XQUITextStyle style;
        int padding;
        bool secure;
    } cases[] = {
        {XQUITextFieldSize::normal, XQUITextStyle::body, 6, false},
        {XQUITextFieldSize::normal, XQUITextStyle::body, 6, true},
        {XQUITextFieldSize::small, XQUITextStyle::caption, 4, false},
        {XQUITextFieldSize::small, XQUITextStyle::caption, 4, true},
    };
    BoundText v;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "small " << (c.size == XQUITextFieldSize::small) << " secure " << c.secure);
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* row =
            new XQUITextField(QStringLiteral("Name:"), v.binding(), {.size = c.size, .secure = c.secure});
        layout->addWidget(row);
        holder.show();
        QCoreApplication::processEvents();
        const int line = QFontMetrics(XQUIStyle::font(c.style, row)).height();
        const int painted = row->fieldBox()->height() - 4; // less the glow's room
        EXPECT_EQ(painted, line + 2 * c.padding);
    }
    const int smallLine = QFontMetrics(XQUIStyle::font(XQUITextStyle::caption)).height();
    const int normalLine = QFontMetrics(XQUIStyle::font(XQUITextStyle::body)).height();
    EXPECT_LT(smallLine + 8, normalLine + 12);
}

// The focused small field draws the accent ring on its box's edge; the ring goes with the focus.
TEST_F(TextFieldTest, TheFocusedSmallFieldShowsItsRing) {
    const QColor accent = XQUIStyle::color(XQUIColor::accent, field);
    const auto edgeColour = [&] {
        QWidget* box = field->fieldBox();
        const QImage image = box->grab().toImage();
        // The middle of the top edge, where the outline runs 2 px inside the widget.
        return QColor(image.pixel(image.width() / 2, int(2 * box->devicePixelRatioF())));
    };
    const auto nearAccent = [&](const QColor& c) {
        return std::abs(c.red() - accent.red()) < 60 && std::abs(c.green() - accent.green()) < 60 &&
               std::abs(c.blue() - accent.blue()) < 60;
    };
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(nearAccent(edgeColour())) << edgeColour().name().toStdString();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->isFocused(); }));
    EXPECT_FALSE(nearAccent(edgeColour())) << edgeColour().name().toStdString();
}

// A label longer than its column (a larger desktop text) widens the column rather than being
// cut; stacked rows lined up start their fields at the widest label's end.
TEST_F(TextFieldTest, ALongLabelWidensItsColumnAndLinedUpRowsFollowIt) {
    BoundText v;
    XQUITextField longRow(QStringLiteral("A label far longer than its column"), v.binding(),
                          {.size = XQUITextFieldSize::small, .labelWidth = 60});
    XQUITextField shortRow(QStringLiteral("Short"), v.binding(),
                           {.size = XQUITextFieldSize::small, .labelWidth = 60});
    XQUILabelColumn* longColumn = longRow.labelColumn();
    EXPECT_EQ(longColumn->shownText(), longColumn->text());
    EXPECT_GT(longColumn->width(), 60);
    EXPECT_EQ(shortRow.labelColumn()->width(), 60);
    XQUILabelColumn::lineUp({longColumn, shortRow.labelColumn()});
    EXPECT_EQ(shortRow.labelColumn()->width(), longColumn->width());

    QFont larger = longColumn->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    const int before = longColumn->width();
    longColumn->setFont(larger);
    EXPECT_GT(longColumn->width(), before);
    EXPECT_EQ(longColumn->shownText(), longColumn->text());
    EXPECT_EQ(shortRow.labelColumn()->width(), longColumn->width());
}

// Columns lined up stay lined up through a change of font, in whichever order their fonts change:
// all take the width the widest needs in the new font, larger or smaller.
TEST_F(TextFieldTest, LinedUpColumnsRefitTogetherAfterAFontChange) {
    const QFont desktop = QApplication::font();
    BoundText v;
    XQUITextField longRow(QStringLiteral("A label far longer than its column"), v.binding(),
                          {.size = XQUITextFieldSize::small, .labelWidth = 60});
    XQUITextField midRow(QStringLiteral("Middling label"), v.binding(),
                         {.size = XQUITextFieldSize::small, .labelWidth = 60});
    XQUITextField shortRow(QStringLiteral("Short"), v.binding(),
                           {.size = XQUITextFieldSize::small, .labelWidth = 60});
    const QList<XQUILabelColumn*> columns{shortRow.labelColumn(), longRow.labelColumn(),
                                          midRow.labelColumn()};
    XQUILabelColumn::lineUp(columns);
    const int atDesktopFont = longRow.labelColumn()->width();

    const struct {
        const char* name;
        double scale;
    } steps[] = {{"the application's text a half larger", 1.5},
                 {"a quarter larger", 1.25},
                 {"back at the desktop's", 1.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QFont font = desktop;
        font.setPointSizeF(desktop.pointSizeF() * step.scale);
        QApplication::setFont(font);
        const int needed = longRow.labelColumn()->textWidth();
        for (const XQUILabelColumn* column : columns) {
            SCOPED_TRACE(column->text().toStdString());
            EXPECT_EQ(column->width(), needed);
            EXPECT_EQ(column->shownText(), column->text());
        }
    }
    EXPECT_EQ(longRow.labelColumn()->width(), atDesktopFont);
    QApplication::setFont(desktop);
}

// The whole painted box takes the click, not only the line of text in its middle: a field
// stretched taller than its text, clicked at the box's corners and edges, takes the focus and
// puts the cursor where a click on the text at that x would, at the start or the end beside it.
TEST_F(TextFieldTest, AClickAnywhereOnTheBoxFocusesTheFieldAtTheNearestPosition) {
    for (const auto size : {XQUITextFieldSize::small, XQUITextFieldSize::normal}) {
        SCOPED_TRACE(size == XQUITextFieldSize::small ? "small" : "normal");
        BoundText v;
        v.value = QStringLiteral("hello world");
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* tall = new XQUITextField(QStringLiteral("Email:"), v.binding(), {.size = size});
        tall->setFixedSize(360, 3 * tall->sizeHint().height());
        auto* elsewhere = new QLineEdit(&holder);
        layout->addWidget(tall);
        layout->addWidget(elsewhere);
        holder.show();
        holder.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&holder));

        QWidget* box = tall->fieldBox();
        QLineEdit* edit = tall->lineEdit();
        ASSERT_GE(box->height(), 2 * edit->height()) << "the box is taller than its line of text";
        // The painted box runs 2 px inside the widget's edge; each point is a pixel inside it.
        const QRect drawn = box->rect().adjusted(3, 3, -3, -3);
        const QRect input = edit->geometry();
        const int length = int(v.value.size());
        // An x of the box above or below the end of "hello": the middle of the xs where a click on
        // the text puts the cursor after "hello".
        int first = -1;
        int last = -1;
        for (int x = 0; x < input.width(); ++x)
            if (edit->cursorPositionAt(QPoint(x, input.height() / 2)) == 5) {
                first = first < 0 ? x : first;
                last = x;
            }
        ASSERT_GE(first, 0);
        const int afterHello = input.x() + (first + last) / 2;
        const int nearest = 5;
        const struct {
            const char* where;
            QPoint at;
            int cursor;
        } cases[] = {
            {"top left corner", drawn.topLeft(), 0},
            {"bottom left corner", drawn.bottomLeft(), 0},
            {"top right corner", drawn.topRight(), length},
            {"bottom right corner", drawn.bottomRight(), length},
            {"left edge", {drawn.left(), drawn.center().y()}, 0},
            {"right edge, beside the text", {drawn.right(), drawn.center().y()}, length},
            {"top edge", {afterHello, drawn.top()}, nearest},
            {"bottom edge", {afterHello, drawn.bottom()}, nearest},
            {"just above the text", {afterHello, input.top() - 1}, nearest},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            elsewhere->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tall->isFocused(); }));
            edit->setCursorPosition(3);
            QTest::mouseClick(box, Qt::LeftButton, {}, c.at);
            EXPECT_TRUE(edit->hasFocus());
            EXPECT_TRUE(tall->isFocused());
            EXPECT_EQ(edit->cursorPosition(), c.cursor);
            EXPECT_FALSE(edit->hasSelectedText());
        }
        // Typing goes where the click put the cursor.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(","));
        EXPECT_EQ(tall->localText(), QStringLiteral("hello, world"));
    }
}

// The value changed elsewhere while the row still shows the older text (its refresh waits): the row
// leaving the focus, being hidden, committed or deleted writes nothing back, since nothing was typed;
// the row shows the newer value at its next refresh.
TEST_F(TextFieldTest, ANewerValueNotYetShownIsNeverOverwrittenByTheShownText) {
    struct Case {
        const char* what;
        std::function<void()> go;
    };
    const std::vector<Case> cases = {
        {"focus leaves",
         [this] {
             other->setFocus();
             ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
         }},
        {"the window hides", [this] { window->hide(); }},
        {"commit", [this] { field->commit(); }},
        {"Return", [this] { QTest::keyClick(field->lineEdit(), Qt::Key_Return); }},
        {"the row is deleted",
         [this] {
             delete field;
             field = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        bound.value = QStringLiteral("newer");
        bound.writes.clear();
        c.go();
        EXPECT_TRUE(bound.writes.isEmpty());
        EXPECT_EQ(bound.value, QStringLiteral("newer"));
        if (field) {
            field->refresh();
            EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("newer"));
        }
        window.reset();
    }
}

// What a one-line field makes of a text that reaches it: each run of line breaks and tabs is one
// blank, whatever the platform wrote them with; blanks stay as they are.
TEST(OneLineText, RunsOfLineBreaksAndTabsAreOneBlank) {
    const std::pair<QString, QString> cases[] = {
        {"MULTI1\nMULTI2\n", "MULTI1 MULTI2 "},
        {"a\r\nb\r\n", "a b "},
        {"a\rb", "a b"},
        {"a\n\n\nb", "a b"},
        {"a\t\tb", "a b"},
        {"a\n\t\r\nb", "a b"},
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c", "a b c"},
        {"a\vb\fc", "a b c"},
        {QString("a") + QChar(0x0085) + "b", "a b"},
        {"two  blanks stay", "two  blanks stay"},
        {"  ends stay  ", "  ends stay  "},
        {"", ""},
    };
    for (const auto& [text, oneLine] : cases)
        EXPECT_EQ(XQUIOneLine::of(text), oneLine) << text.toStdString();
}

// A pasted text that the rule makes one line is still the person's edit: the line edit says it
// was modified, as an owner that commits only what was edited asks.
TEST(OneLineText, APastedTextTheRuleChangedLeavesTheEditModified) {
    QLineEdit edit;
    XQUIOneLine::keep(&edit);
    edit.setText(QStringLiteral("40"));
    edit.setModified(false);
    edit.show();
    edit.setFocus();
    edit.selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("12\n"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("12 "));
    EXPECT_TRUE(edit.isModified());
}

// Ctrl+Z over every kind of one-line field: it brings back the text before a paste or a drop that
// the one-line rule changed, as it does before any other paste, and the text before a value's blanks
// went when its edit ended; Ctrl+Shift+Z gives the change again. The line edit itself forgets its
// undo whenever a text is changed while it is checked, or set by the program.
TEST_F(TextFieldTest, CtrlZBringsBackTheTextBeforeAChangedPasteAndBeforeATrim) {
    enum class Way { paste, drop, typeThenLeave, typeThenReturn };
    enum class Kind { lineEdit, textField, valueField, numberRow };
    struct Case {
        const char* name;
        Kind kind;
        Way way;
        QString text;  // pasted, dropped at the end, or typed over the whole text
        QString shown; // after the paste, the drop, or the end of the edit
    };
    const Case cases[] = {
        {"a plain line edit (a search, the target): a cell pasted", Kind::lineEdit, Way::paste, "7\n", "7 "},
        {"a plain line edit: a text as it is pasted", Kind::lineEdit, Way::paste, "9", "9"},
        {"a plain line edit: two lines dropped at the end", Kind::lineEdit, Way::drop, "\r\n7", "100 7"},
        {"a person's words: two lines pasted", Kind::textField, Way::paste, "Blue\nMug", "Blue Mug"},
        {"a person's words: a tab dropped", Kind::textField, Way::drop, "\tMug", "100 Mug"},
        {"a value (Per Coupon): a cell pasted", Kind::valueField, Way::paste, "7\n", "7 "},
        {"a value: a cell dropped", Kind::valueField, Way::drop, "\n", "100 "},
        {"a value: blanks typed around, then Tab", Kind::valueField, Way::typeThenLeave, " 7 ", "7"},
        {"a value: blanks typed around, then Return", Kind::valueField, Way::typeThenReturn, " 7 ", "7"},
        {"a number row: a cell pasted", Kind::numberRow, Way::paste, "7\n", "7 "},
        {"a number row: blanks typed around, then Tab", Kind::numberRow, Way::typeThenLeave, " 7 ", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundText text;
        double number = 100;
        QWidget* row = nullptr;
        QLineEdit* edit = nullptr;
        switch (c.kind) {
        case Kind::lineEdit:
            edit = new QLineEdit(window.get());
            XQUIOneLine::keep(edit);
            row = edit;
            break;
        case Kind::textField:
        case Kind::valueField: {
            text.value = QStringLiteral("100");
            const XQUITextFieldKind kind =
                c.kind == Kind::textField ? XQUITextFieldKind::text : XQUITextFieldKind::value;
            auto* field = new XQUITextField(QStringLiteral("Field:"), text.binding(),
                                            {.size = XQUITextFieldSize::small, .kind = kind}, window.get());
            edit = field->lineEdit();
            row = field;
            break;
        }
        case Kind::numberRow: {
            auto* control = new XQUINumberControl(
                QStringLiteral("Quantity"),
                XQBinding<double>([&number] { return number; }, [&number](const double& v) { number = v; }),
                {.rangeLower = 0, .rangeUpper = 1000, .countsUnits = true}, window.get());
            edit = control->field();
            row = control;
            break;
        }
        }
        window->layout()->addWidget(row);
        row->show();
        edit->setText(QStringLiteral("100")); // as the program fills it: nothing to undo
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
        QString before = QStringLiteral("100");
        if (c.way == Way::paste) {
            QGuiApplication::clipboard()->setText(c.text);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else if (c.way == Way::drop) {
            edit->deselect();
            QMimeData data;
            data.setText(c.text);
            const QPoint at(edit->width() - 2, edit->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &drop);
            ASSERT_TRUE(drop.isAccepted());
        } else {
            edit->selectAll();
            QTest::keyClicks(edit, c.text);
            before = c.text;
            if (c.way == Way::typeThenReturn) {
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                other->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
                edit->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
            }
        }
        ASSERT_EQ(edit->text(), c.shown);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), before);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(edit->text(), c.shown);
        if (c.way == Way::paste || c.way == Way::drop) {
            // Typing after it is a step of its own, and the change stays one below it.
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, '5');
            QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(edit->text(), c.shown);
            QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(edit->text(), before);
        }
        // What the undo brought back is the person's edit, as typing is: the field writes it.
        EXPECT_TRUE(edit->isModified());
        if (c.kind == Kind::valueField || c.kind == Kind::textField) {
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_EQ(text.value, c.kind == Kind::valueField ? before.trimmed() : before);
        }
        delete row;
    }
}

// A field stores what it shows, by its kind: a person's text as it came, a value without the
// blanks at its ends, both on one line, whether the text was pasted, dropped or typed.
TEST_F(TextFieldTest, EachKindStoresWhatItShows) {
    enum class Way { paste, drop, type };
    struct Case {
        const char* name;
        XQUITextFieldKind kind;
        Way way;
        QString text;
        QString written; // what the binding holds once the edit ends (Return)
    };
    const Case cases[] = {
        {"a title pasted in two lines", XQUITextFieldKind::text, Way::paste, "Blue\nMug", "Blue Mug"},
        {"a title keeps its blanks", XQUITextFieldKind::text, Way::type, " Blue  Mug ", " Blue  Mug "},
        {"a code pasted from a list", XQUITextFieldKind::value, Way::paste, "MULTI1\nMULTI2\n",
         "MULTI1 MULTI2"},
        {"an address dropped with its line end", XQUITextFieldKind::value, Way::drop,
         "https://shop.example\r\n", "https://shop.example"},
        {"an amount from a spreadsheet's cell", XQUITextFieldKind::value, Way::paste, "\t7,5\n", "7,5"},
        {"a value typed with blanks around", XQUITextFieldKind::value, Way::type, "  a b  ", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundText value;
        auto* row = new XQUITextField(QStringLiteral("Field:"), value.binding(),
                                      {.size = XQUITextFieldSize::small, .kind = c.kind}, window.get());
        window->layout()->addWidget(row);
        row->show();
        QLineEdit* edit = row->lineEdit();
        edit->setFocus();
        if (c.way == Way::paste) {
            QGuiApplication::clipboard()->setText(c.text);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else if (c.way == Way::drop) {
            QMimeData data;
            data.setText(c.text);
            const QPoint at = edit->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &drop);
            EXPECT_TRUE(drop.isAccepted());
        } else {
            QTest::keyClicks(edit, c.text);
        }
        EXPECT_EQ(edit->text(), XQUIOneLine::of(c.text));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(value.writes, QStringList{c.written});
        EXPECT_EQ(edit->text(), c.written);
        delete row;
    }
}

// A value's blank typed between two words stays while the person types, also when the pause has
// written the text without it and the field has read its value again meanwhile.
TEST_F(TextFieldTest, AValueKeepsTheBlankBeingTypedAcrossItsPause) {
    BoundText value;
    auto* row =
        new XQUITextField(QStringLiteral("Code:"), value.binding(),
                          {.size = XQUITextFieldSize::small, .kind = XQUITextFieldKind::value}, window.get());
    window->layout()->addWidget(row);
    row->show();
    row->setCommitDelay(1ms);
    row->lineEdit()->setFocus();
    QTest::keyClicks(row->lineEdit(), QStringLiteral("SUMMER "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !value.writes.isEmpty(); }));
    EXPECT_EQ(value.value, "SUMMER");
    row->refresh();
    EXPECT_EQ(row->lineEdit()->text(), "SUMMER ");
    QTest::keyClicks(row->lineEdit(), QStringLiteral("10"));
    QTest::keyClick(row->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(value.value, "SUMMER 10");
    EXPECT_EQ(row->lineEdit()->text(), "SUMMER 10");
    delete row;
}

// The first column of a field's line that holds ink of its text (the dots of a secret); -1 for none.
int firstInkColumn(QLineEdit* edit) {
    const QImage image = edit->grab().toImage();
    const QColor text = edit->palette().color(QPalette::Text);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor at = image.pixelColor(x, y);
            if (at.alpha() > 0 && std::abs(at.lightness() - text.lightness()) < 64)
                return x;
        }
    return -1;
}

// A secret longer than its field (a consumer secret of 43 characters) shows its first dot whole
// whenever it is not being edited: shown, after an edit that ends with Tab, after a change from
// outside. Its dots run past the field's end instead.
TEST_F(TextFieldTest, ALongSecretShowsItsFirstDotWholeWhenNotEdited) {
    secret.value = QStringLiteral("cs_0123456789abcdef0123456789abcdef01234567");
    auto* secure =
        new XQUITextField(QStringLiteral("Password:"), secret.binding(), {.secure = true}, window.get());
    window->layout()->addWidget(secure);
    window->resize(400, window->height());
    secure->show();
    other->setFocus();
    QCoreApplication::processEvents();
    QLineEdit* edit = secure->lineEdit();
    ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->displayText()), edit->width()) << "the secret fits";
    const auto firstDotWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GT(firstInkColumn(edit), 0) << "the first dot is cut at the field's start";
    };
    firstDotWhole("shown");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("89"));
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_FALSE(edit->hasFocus());
    firstDotWhole("after an edit");
    secret.value = QStringLiteral("cs_fedcba9876543210fedcba9876543210fedcba98");
    secure->refresh();
    firstDotWhole("changed from outside");
}
