#include "XQDeleteButton.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class DeleteButtonTest : public testing::Test {
protected:
    int deletions = 0;
    XQDeleteButton button{[this] { ++deletions; }};

    void SetUp() override {
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    }
    void click() { QTest::mouseClick(&button, Qt::LeftButton); }
};

TEST_F(DeleteButtonTest, TheSecondClickDeletesOnce) {
    click();
    EXPECT_TRUE(button.isArmed());
    EXPECT_EQ(deletions, 0) << "one stray click deletes nothing";
    click();
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(button.isArmed());
    click();
    EXPECT_EQ(deletions, 1) << "each deletion takes its own confirmation";
}

TEST_F(DeleteButtonTest, TheKeyboardDeletesToo) {
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(deletions, 1);
}

TEST_F(DeleteButtonTest, TheArmedStateEnds) {
    click();
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_FALSE(button.isArmed());

    button.setConfirmationWindow(1ms);
    click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.isArmed(); }));
    click();
    EXPECT_EQ(deletions, 0) << "a click after the window only arms again";
    EXPECT_TRUE(button.isArmed());
}

TEST(DeleteButtonLook, SmallIsSmallerAndTheLabelWidensTheArmedButton) {
    XQDeleteButton small({}, {.color = QColor(Qt::gray), .filled = true, .size = XQButton::Size::small});
    XQDeleteButton normal({}, {.ephemeralLabel = QStringLiteral("Remove?")});
    EXPECT_LT(small.sizeHint().height(), normal.sizeHint().height());
    const int idle = normal.sizeHint().width();
    normal.click();
    EXPECT_GT(normal.sizeHint().width(), idle);
    small.click();
    small.click(); // no action given: nothing to call, nothing breaks
    EXPECT_FALSE(small.isArmed());
}

} // namespace
