#include "TestSupport.h"
#include "XQUICapsuleButton.h"
#include "XQUIScreenFit.h"
#include "XQUISheet.h"
#include "XQUISheetCheck.h"
#include "XQUISheetFocus.h"
#include "XQUITextField.h"
#include "XQUIWheelNeedsFocus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

namespace {

// A sheet laid out as the application's are, in the sheet's own column: a title, a form of many
// rows that scrolls, and a button row below it.
class TallSheet : public XQUISheet {
public:
    explicit TallSheet(QSize least, QWidget* parent = nullptr) : XQUISheet(parent) {
        aboveForm()->addWidget(new QLabel(QStringLiteral("A sheet"), this));
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        for (int i = 0; i < 30; ++i)
            rows->addWidget(new XQUITextField(QStringLiteral("Row %1").arg(i),
                                              XQBinding<QString>::to(this, value),
                                              {.size = XQUITextFieldSize::small}));
        form()->setWidget(content);
        buttonLayout()->addStretch(1);
        cancel = new XQUICapsuleButton(
            QStringLiteral("Cancel"), XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, [] {},
            this);
        save = new XQUICapsuleButton(
            QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small, [] {},
            this);
        buttonLayout()->addWidget(cancel);
        buttonLayout()->addWidget(save);
        setLeastSize(least);
    }

    QString value;
    QWidget* cancel = nullptr;
    QWidget* save = nullptr;
};

} // namespace

class SheetTest : public ControlTest {};

// On every screen, small, at a larger scale or large: the sheet within the free area with its
// frame, its least size where the area holds it, its buttons in view below a form that scrolls.
TEST_F(SheetTest, ASheetFitsEveryScreenWithItsButtonsInView) {
    for (const XQUISheetCheck::Screen& screen : XQUISheetCheck::screens()) {
        SCOPED_TRACE(screen.name);
        TallSheet sheet(QSize(500, 600));
        const QStringList faults = XQUISheetCheck::faults(&sheet, screen.available, XQUISheetCheck::frame,
                                                          {sheet.cancel, sheet.save}, sheet.form());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// Opened over a window, the sheet fits the screen it shows on, also when its least size is
// taller than the screen, and again when it opens a second time.
TEST_F(SheetTest, ASheetOpensWithinTheScreenItShowsOn) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    TallSheet sheet(QSize(500, available.height() + 300), &window);
    for (const char* opening : {"first", "second"}) {
        SCOPED_TRACE(opening);
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        const QMargins frame = XQUIScreenFit::likelyFrame(&sheet);
        EXPECT_TRUE(available.contains(sheet.geometry().marginsAdded(frame)))
            << sheet.geometry().y() << " " << sheet.geometry().height() << " in " << available.height();
        EXPECT_EQ(sheet.minimumHeight(), XQUIScreenFit::room(available, frame).height());
        EXPECT_EQ(sheet.minimumWidth(), 500);
        sheet.done(QDialog::Rejected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }));
    }
}

// The focus rule of a sheet and the wheel rule of a control take hold on a widget that already
// has children, however often they are installed: the window under the open sheet takes no
// keyboard focus until the sheet goes, and a wheel over the unfocused slider changes nothing while
// over the focused one it steps once.
TEST_F(SheetTest, TheFocusAndWheelRulesTakeHoldOnceOnWidgetsWithChildren) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TallSheet sheet(QSize(300, 200), &window);
    XQUISheetFocus::takeOnShow(&sheet);
    XQUISheetFocus::takeOnShow(&sheet);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    sheet.done(QDialog::Rejected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }));
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    QWidget form;
    auto* rows = new QVBoxLayout(&form);
    auto* other = new QLineEdit(&form);
    auto* slider = new QSlider(Qt::Horizontal, &form);
    new QObject(slider);
    rows->addWidget(other);
    rows->addWidget(slider);
    slider->setRange(0, 100);
    slider->setValue(50);
    XQUIWheelNeedsFocus::install(slider);
    XQUIWheelNeedsFocus::install(slider);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    other->setFocus();
    const auto turn = [&] {
        const QPointF at = QPointF(slider->rect().center());
        QWheelEvent wheel(at, slider->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    };
    turn();
    EXPECT_EQ(slider->value(), 50);
    EXPECT_FALSE(slider->hasFocus());
    slider->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
    turn();
    EXPECT_EQ(slider->value(), 50 + slider->singleStep() * QApplication::wheelScrollLines());
}

// As a sheet goes, the keyboard goes back where it was as the sheet opened: to its opener, or,
// when the sheet's work removed or hid the opener (a row made anew with its buttons), to the list
// around it, never to the next button of the window's Tab chain.
TEST_F(SheetTest, AGoingSheetGivesTheKeyboardBackToItsOpenerOrTheListAroundIt) {
    enum class Opener { kept, removed, hidden };
    const struct {
        const char* name;
        Opener opener;
    } cases[] = {{"opener kept", Opener::kept},
                 {"opener removed", Opener::removed},
                 {"opener hidden", Opener::hidden}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* list = new QWidget(&window);
        list->setObjectName(QStringLiteral("list"));
        list->setFocusPolicy(Qt::StrongFocus);
        auto* row = new QWidget(list);
        auto* rowLayout = new QHBoxLayout(row);
        auto* opener = new QLineEdit(row);
        opener->setObjectName(QStringLiteral("opener"));
        rowLayout->addWidget(opener);
        (new QVBoxLayout(list))->addWidget(row);
        auto* next = new QLineEdit(&window);
        next->setObjectName(QStringLiteral("next"));
        column->addWidget(list);
        column->addWidget(next);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        opener->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener->hasFocus(); }));

        TallSheet sheet(QSize(300, 200), &window);
        XQUISheetFocus::takeOnShow(&sheet);
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isAncestorOf(QApplication::focusWidget()); }));
        if (c.opener == Opener::removed)
            delete row;
        else if (c.opener == Opener::hidden)
            opener->hide();
        sheet.done(QDialog::Accepted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }));

        QWidget* expected = c.opener == Opener::kept ? static_cast<QWidget*>(opener) : list;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == expected; }))
            << "the keyboard is at "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
        EXPECT_EQ(window.focusWidget(), expected);
    }
}
