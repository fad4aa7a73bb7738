#include "TestSupport.h"
#include "XQUICaptionText.h"
#include "XQUILabelColumn.h"
#include "XQUINumberControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>

class NumberControlTest : public ControlTest {
protected:
    XQBinding<double> binding() {
        return XQBinding<double>([this] { return value; },
                                 [this](const double& v) {
                                     value = v;
                                     ++writes;
                                 });
    }
    double value = 0;
    int writes = 0;
};

TEST_F(NumberControlTest, PercentageShowsHundredfoldAndStoresTheFraction) {
    value = 0.25;
    XQUINumberControl control(
        QStringLiteral("Discount"), binding(),
        {.rangeLower = 0, .rangeUpper = 1, .isPercentage = true, .size = XQUINumberControlSize::small});
    EXPECT_EQ(control.field()->text(), QStringLiteral("25"));
    EXPECT_EQ(control.unitLabel()->text(), QStringLiteral("%"));
    control.show();
    control.field()->setFocus();
    control.field()->selectAll();
    QTest::keyClicks(control.field(), QStringLiteral("30"));
    QTest::keyClick(control.field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(value, 0.3);
    EXPECT_EQ(control.field()->text(), QStringLiteral("30"));
}

// An entry typed without Return is written when the row goes off screen with its window, as on
// Return or the loss of focus; commit() writes it too (a Save clicked beside it). A field the user
// has not typed in writes nothing either way.
TEST_F(NumberControlTest, ATypedEntryIsWrittenWhenTheRowGoesOffScreenOrIsCommitted) {
    value = 5;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* control = new XQUINumberControl(QStringLiteral("Quantity"), binding(),
                                          {.rangeLower = 0, .rangeUpper = 100}, &window);
    column->addWidget(control);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    control->commit();
    EXPECT_EQ(writes, 0);

    control->field()->setFocus();
    control->field()->selectAll();
    QTest::keyClicks(control->field(), QStringLiteral("42"));
    EXPECT_EQ(writes, 0);
    window.hide();
    EXPECT_DOUBLE_EQ(value, 42);
    EXPECT_GE(writes, 1);
    EXPECT_EQ(control->field()->text(), QStringLiteral("42"));
    EXPECT_FALSE(control->field()->isModified());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    control->field()->setFocus();
    control->field()->selectAll();
    QTest::keyClicks(control->field(), QStringLiteral("7"));
    control->commit();
    EXPECT_DOUBLE_EQ(value, 7);
    EXPECT_EQ(control->field()->text(), QStringLiteral("7"));
}

TEST_F(NumberControlTest, UnitTextRules) {
    value = 0.5;
    XQUINumberControl withUnit(
        QStringLiteral("Share"), binding(),
        {.rangeLower = 0, .rangeUpper = 1, .isPercentage = true, .unit = QStringLiteral("pts")});
    EXPECT_EQ(withUnit.field()->text(), QStringLiteral("50"));
    EXPECT_EQ(withUnit.unitLabel()->text(), QStringLiteral("pts"));
    XQUINumberControl plain(QStringLiteral("Quantity"), binding(),
                            {.rangeLower = 0, .rangeUpper = 99999, .size = XQUINumberControlSize::small});
    EXPECT_EQ(plain.unitLabel()->text(), QString());
    EXPECT_EQ(plain.unitLabel()->width(), 16);
    EXPECT_EQ(plain.field()->width(), 60);
    EXPECT_EQ(plain.titleColumn()->width(), 100);
}

TEST_F(NumberControlTest, DecimalsFormatWithoutChangingTheValue) {
    value = 3.14159;
    XQUINumberControl control(
        QStringLiteral("Pi"), binding(),
        {.rangeLower = 0, .rangeUpper = 10, .decimals = 2, .size = XQUINumberControlSize::small});
    // The C locale by default: the same text under every process locale.
    EXPECT_EQ(control.field()->text(), QStringLiteral("3.14"));
    EXPECT_DOUBLE_EQ(value, 3.14159);
    EXPECT_EQ(writes, 0);
    control.setNumberLocale(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(control.field()->text(), QStringLiteral("3,14"));
    EXPECT_TRUE(control.commitText(QStringLiteral("2,5")));
    EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST_F(NumberControlTest, TypedNumbersAreNeverClamped) {
    XQUINumberControl control(QStringLiteral("Quantity"), binding(),
                              {.rangeLower = 0, .rangeUpper = 99999, .size = XQUINumberControlSize::small});
    EXPECT_TRUE(control.commitText(QStringLiteral("150000")));
    EXPECT_DOUBLE_EQ(value, 150000);
    EXPECT_TRUE(control.commitText(QStringLiteral("-3")));
    EXPECT_DOUBLE_EQ(value, -3);
    EXPECT_EQ(control.slider()->value(), 0);
}

// A text that does not parse, or parses to no finite number, must not reach the caller's value.
TEST_F(NumberControlTest, UnparsableAndNonFiniteEntriesWriteNothing) {
    value = 7;
    XQUINumberControl control(
        QStringLiteral("Rate"), binding(),
        {.rangeLower = 0, .rangeUpper = 1, .isPercentage = true, .size = XQUINumberControlSize::small});
    for (const char* text :
         {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e999", "abc", "", "12abc"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(control.commitText(QString::fromLatin1(text)));
    }
    control.show();
    control.field()->setFocus();
    control.field()->selectAll();
    QTest::keyClicks(control.field(), QStringLiteral("nan"));
    QTest::keyClick(control.field(), Qt::Key_Return);
    EXPECT_EQ(writes, 0);
    EXPECT_DOUBLE_EQ(value, 7);
    // The text stays to be corrected, and the row says why it was not taken.
    EXPECT_EQ(control.field()->text(), QStringLiteral("nan"));
    EXPECT_TRUE(control.refusalMessage()->isVisible());
    EXPECT_EQ(control.refusalMessage()->text(), QStringLiteral("Not a number: type digits, such as 12."));
    QTest::keyClick(control.field(), Qt::Key_Backspace);
    EXPECT_FALSE(control.refusalMessage()->isVisible());
}

// A row that counts units takes whole numbers only. A refused text writes nothing: the value stays
// as it was, the field keeps the text to be corrected and the reason shows under the row, until
// the text is edited. The owner's reading (here one that refuses a lone mark before three digits)
// comes first, and the row refuses a fraction whatever reads it.
TEST_F(NumberControlTest, AUnitsRowRefusesWhatIsNoWholeNumberAndKeepsItsValue) {
    const QString notWhole = "Not a whole number: type digits only, such as 12.";
    const auto ambiguity = [](const QString& text) {
        XQUINumberEntry entry;
        if (text == "1.500")
            entry.refusal = "1.500 could be 1500 or 1,5: type 1500, without the point.";
        else if (text == "2,5")
            entry.value = 2.5; // a reading that lets a fraction through
        else
            entry.value = text.toDouble();
        return entry;
    };
    const struct {
        QString typed;
        std::optional<double> stored; // nothing: refused, the value stays 40
        QString refusal;
        bool ownersReading = false;
    } cases[] = {
        {"12", 12, ""},
        {" 12 ", 12, ""},
        {"-3", -3, ""}, // never clamped
        {"0", 0, ""},
        {"", std::nullopt, ""}, // an emptied field writes nothing and shows the value again
        {"12,9", std::nullopt, notWhole},
        {"1.5", std::nullopt, notWhole},
        {"1,500", std::nullopt, notWhole},
        {"1.500", std::nullopt, notWhole},
        {"1e3", std::nullopt, notWhole},
        {"+3", std::nullopt, notWhole},
        {"dodici", std::nullopt, notWhole},
        {"1000000000000000", std::nullopt, notWhole},
        {"1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, without the point.", true},
        {"2,5", std::nullopt, notWhole, true},
        {"77", 77, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            ("typed \"" + c.typed + "\"" + (c.ownersReading ? " (owner's reading)" : "")).toStdString());
        value = 40;
        writes = 0;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        XQUINumberControlOptions options{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true};
        if (c.ownersReading)
            options.readEntry = ambiguity;
        auto* control = new XQUINumberControl(QStringLiteral("Quantity"), binding(), options, &window);
        column->addWidget(control);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        control->field()->setFocus();
        control->field()->selectAll();
        if (c.typed.isEmpty())
            QTest::keyClick(control->field(), Qt::Key_Backspace);
        else
            QTest::keyClicks(control->field(), c.typed);
        QTest::keyClick(control->field(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(value, c.stored.value_or(40));
        EXPECT_EQ(writes, c.stored ? 1 : 0);
        XQUICaptionMessage* refusal = control->refusalMessage();
        if (c.refusal.isEmpty()) {
            EXPECT_FALSE(refusal->isVisible());
            EXPECT_EQ(control->field()->text(), QString::number(c.stored.value_or(40)));
            EXPECT_TRUE(control->commit());
            continue;
        }
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->text(), c.refusal);
        EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
        EXPECT_EQ(control->field()->text(), c.typed);
        // Under the slider and the field, not the title.
        EXPECT_GE(refusal->mapTo(&window, QPoint(refusal->indent(), 0)).x(),
                  control->slider()->mapTo(&window, QPoint(0, 0)).x());
        // Leaving the field, a commit (a Save beside it) and the row going off screen keep refusing.
        EXPECT_FALSE(control->commit());
        control->refresh();
        EXPECT_EQ(control->field()->text(), c.typed);
        window.hide();
        EXPECT_DOUBLE_EQ(value, 40);
        EXPECT_EQ(writes, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Corrected, it is written and the reason goes.
        control->field()->setFocus();
        control->field()->selectAll();
        QTest::keyClicks(control->field(), QStringLiteral("41"));
        EXPECT_FALSE(refusal->isVisible());
        EXPECT_TRUE(control->commit());
        EXPECT_DOUBLE_EQ(value, 41);
        EXPECT_EQ(control->field()->text(), QStringLiteral("41"));
    }
}

// In a row that counts units an arrow key moves the slider, and the value, by one unit, Page Up and
// Page Down by ten; a row of a continuous range keeps its fine slider.
TEST_F(NumberControlTest, TheArrowKeysMoveAUnitsRowByOneUnit) {
    const struct {
        XQUINumberControlOptions options;
        double start;
        Qt::Key key;
        double after;
    } cases[] = {
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 40, Qt::Key_Right, 41},
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 40, Qt::Key_Up, 41},
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 40, Qt::Key_Left, 39},
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 40, Qt::Key_PageUp, 50},
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 99999, Qt::Key_Right, 99999},
        {{.rangeLower = 0, .rangeUpper = 99999, .countsUnits = true}, 0, Qt::Key_Left, 0},
        {{.rangeLower = 0, .rangeUpper = 3, .isPercentage = true, .countsUnits = true},
         0.4,
         Qt::Key_Right,
         0.41},
        {{.rangeLower = 0, .rangeUpper = 200}, 100, Qt::Key_Right, 100.02},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<char[]> keyName(QTest::toString(c.key));
        SCOPED_TRACE(keyName.get());
        value = c.start;
        XQUINumberControl control(QStringLiteral("Quantity"), binding(), c.options);
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
        control.slider()->setFocus();
        QTest::keyClick(control.slider(), c.key);
        EXPECT_NEAR(value, c.after, 1e-9);
        if (c.options.countsUnits && !c.options.isPercentage) {
            EXPECT_EQ(value, std::trunc(value)) << "a whole number of units";
        }
        EXPECT_EQ(control.field()->text(), control.shownText());
    }
}

TEST_F(NumberControlTest, SliderWritesInsideTheRange) {
    value = 0;
    XQUINumberControl control(QStringLiteral("Quantity"), binding(), {.rangeLower = 0, .rangeUpper = 200});
    control.slider()->setValue(XQUINumberControl::kSliderSteps / 4);
    EXPECT_DOUBLE_EQ(value, 50);
    EXPECT_EQ(control.field()->text(), QStringLiteral("50"));
    value = 150;
    control.refresh();
    EXPECT_EQ(control.slider()->value(), XQUINumberControl::kSliderSteps * 3 / 4);
    EXPECT_EQ(control.field()->text(), QStringLiteral("150"));
    EXPECT_EQ(writes, 1);
}

TEST_F(NumberControlTest, SizesPickFonts) {
    XQUINumberControl normal(QStringLiteral("N"), binding(), {.rangeLower = 0, .rangeUpper = 1});
    XQUINumberControl small(QStringLiteral("S"), binding(),
                            {.rangeLower = 0, .rangeUpper = 1, .size = XQUINumberControlSize::small});
    EXPECT_EQ(small.field()->font().pointSizeF(), XQUIStyle::font(XQUITextStyle::caption).pointSizeF());
    EXPECT_EQ(small.unitLabel()->font().pointSizeF(), XQUIStyle::font(XQUITextStyle::caption2).pointSizeF());
    EXPECT_EQ(normal.field()->font().pointSizeF(), XQUIStyle::font(XQUITextStyle::body).pointSizeF());
    EXPECT_EQ(normal.unitLabel()->font().pointSizeF(), XQUIStyle::font(XQUITextStyle::caption).pointSizeF());
}

// Return in the field or the focus leaving it with nothing typed writes nothing: the shown text is
// the value rounded to its decimals, and writing it back would round the value.
TEST_F(NumberControlTest, EndingAnEditWithNothingTypedWritesNothing) {
    value = 3.14159;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* control = new XQUINumberControl(
        QStringLiteral("Pi"), binding(),
        {.rangeLower = 0, .rangeUpper = 10, .decimals = 2, .size = XQUINumberControlSize::small}, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(control);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    control->field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->field()->hasFocus(); }));
    QTest::keyClick(control->field(), Qt::Key_Return);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    window.hide();
    EXPECT_EQ(writes, 0);
    EXPECT_DOUBLE_EQ(value, 3.14159);
}
