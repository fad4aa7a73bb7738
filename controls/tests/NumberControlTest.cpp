#include "TestSupport.h"
#include "XQUILabelColumn.h"
#include "XQUINumberControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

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
    EXPECT_EQ(control.field()->text(), QStringLiteral("700"));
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
