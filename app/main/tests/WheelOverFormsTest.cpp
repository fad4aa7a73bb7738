// The mouse wheel over a form: it changes a control's value only when the person has put the
// focus in that control (clicked or tabbed into it); over any other control it scrolls the form.
// Every control that sits in a scrolling form, on every sheet and screen: the coupon editor's
// pickers, the product editor's number row and status bar, and the graphical controls and the
// launch-date field in a scrolling form of their own. The wheel is turned as the platform turns
// it: a spontaneous event to the widget under the pointer, handed up from there.
//
//   control                    | unfocused                      | focused
//   ---------------------------+--------------------------------+-------------------------------
//   coupon: Limit to Product,  | value unchanged, form scrolled | value changed, form still
//   Expiry Date; product:      |                                |
//   Quantity's slider          |                                |
//   the other controls         | value unchanged, form scrolled | value unchanged (they never
//                              |                                | take the wheel)

#include "XQDateField.h"
#include "XQUIAngleControl.h"
#include "XQUIColorPalettePicker.h"
#include "XQUIKnobControl.h"
#include "XQUINumberControl.h"
#include "XQUISegmentedBar.h"
#include "XQUISlider.h"
#include "XQUIStyle.h"
#include "XQUISwitch.h"
#include "XQUITextField.h"
#include "XQUIVerticalSlider.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponStore.h"
#include "XQWooProductEditorView.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

// One notch of the wheel at `at` (in `window`'s coordinates), delivered as the platform does: to
// the widget under the pointer, spontaneous, so that Qt hands it up the widgets until one takes
// it and gives the focus to a control that takes it by the wheel.
void turnWheel(QWidget* window, QPoint at, int notch) {
    QWidget* under = window->childAt(at);
    QWidget* receiver = under ? under : window;
    const QPoint local = receiver->mapFrom(window, at);
    QWheelEvent event(QPointF(local), QPointF(receiver->mapToGlobal(local)), QPoint(), QPoint(0, notch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(receiver, &event);
}

std::string ids(const std::optional<std::vector<int64_t>>& list) {
    std::ostringstream out;
    for (int64_t id : list.value_or(std::vector<int64_t>{}))
        out << id << ' ';
    return out.str();
}

// The forms, each made anew for a case: the sheets as the screens open them, and a scrolling
// form of the controls that no sheet holds yet.
struct Forms {
    Forms() {
        XQWoo offline("wheel", "Wheel Shop", "", "ck", "cs", std::nullopt, std::nullopt);
        products = XQWooStore::create(offline);
        std::vector<XQWooProduct> list(3);
        const char* names[] = {"Pocket Sketchbook 40", "Golden Puzzle 33", "Linen Shirt"};
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].id = int64_t(160 + i);
            list[i].name = names[i];
        }
        products->setProductList(list);
        coupons = std::make_shared<XQWooCouponStore>(offline);
    }

    XQWooCouponEditorView* couponEditor() {
        XQWooCoupon coupon;
        coupon.id = 7;
        coupon.code = "welcome10";
        coupon.amount = "10";
        coupon.date_expires = "2026-12-31";
        // A product in the middle of the list, so that a notch either way changes it.
        coupon.product_ids = std::vector<int64_t>{161};
        auto* editor = new XQWooCouponEditorView(coupons, products, coupon);
        owned.reset(editor);
        editor->loadCoupon();
        return editor;
    }

    XQWooProductEditorView* productEditor() {
        XQWooProduct product;
        product.id = 11;
        product.name = "Espresso Machine";
        product.price = std::string("120.00");
        product.manage_stock = true;
        product.stock_quantity = 90;
        auto* editor = new XQWooProductEditorView(products, product);
        owned.reset(editor);
        return editor;
    }

    // A scrolling form holding each graphical control, a segmented bar, a number row and the
    // launch-date field, among rows tall enough that it scrolls.
    QScrollArea* controlsForm() {
        auto* area = new QScrollArea;
        owned.reset(area);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        const auto spacer = [&] {
            auto* gap = new QWidget;
            gap->setFixedHeight(300);
            column->addWidget(gap);
        };
        spacer();
        knob = new XQUIKnobControl(QStringLiteral("Knob"), XQBinding<double>::to(knobValue), {0, 10}, 0.0,
                                   XQUIKnobControlSize::normal, std::nullopt, 100);
        column->addWidget(knob);
        slider = new XQUISlider(QStringLiteral("Opacity"), XQBinding<double>::to(sliderValue), {0, 100},
                                XQUISliderSize::normal, 0);
        column->addWidget(slider);
        verticalSlider = new XQUIVerticalSlider(QStringLiteral("Level"), XQBinding<double>::to(levelValue),
                                                {0, 100}, 120.0, XQUIVerticalSliderSize::normal, false, 100);
        column->addWidget(verticalSlider);
        angle = new XQUIAngleControl(XQBinding<double>::to(angleValue), XQUIAngleControlSize::normal,
                                     std::nullopt);
        column->addWidget(angle);
        palette = new XQUIColorPalettePicker(QStringLiteral("Colour"), XQBinding<QColor>::to(colour),
                                             {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)},
                                             XQUIColorPalettePickerSize::normal, 100);
        column->addWidget(palette);
        bar =
            new XQUISegmentedBar(QStringLiteral("Type"), {QStringLiteral("Cart"), QStringLiteral("Product")},
                                 XQBinding<QString>::to(barValue), XQUISegmentedBarSize::small, 100);
        column->addWidget(bar);
        number = new XQUINumberControl(QStringLiteral("Weight"), XQBinding<double>::to(numberValue),
                                       {.rangeLower = 0, .rangeUpper = 100});
        column->addWidget(number);
        dateField = new XQDateField;
        dateField->setDate(QDate(2026, 5, 4));
        column->addWidget(dateField);
        spacer();
        area->setWidget(body);
        area->resize(500, 400);
        return area;
    }

    std::shared_ptr<XQWooStore> products;
    std::shared_ptr<XQWooCouponStore> coupons;
    double knobValue = 5;
    double sliderValue = 50;
    double levelValue = 50;
    double angleValue = 30;
    QColor colour = QColor(Qt::red);
    QString barValue = QStringLiteral("Cart");
    double numberValue = 50;
    XQUIKnobControl* knob = nullptr;
    XQUISlider* slider = nullptr;
    XQUIVerticalSlider* verticalSlider = nullptr;
    XQUIAngleControl* angle = nullptr;
    XQUIColorPalettePicker* palette = nullptr;
    XQUISegmentedBar* bar = nullptr;
    XQUINumberControl* number = nullptr;
    XQDateField* dateField = nullptr;
    std::unique_ptr<QWidget> owned;
};

// Where a case's control sits: its window, the form's scroll area, the control under the pointer
// and what its value reads (the control's and the bound one's).
struct Placed {
    QWidget* window = nullptr;
    QScrollArea* area = nullptr;
    QWidget* control = nullptr;
    std::function<std::string()> value;
};

struct WheelCase {
    const char* name;
    std::function<Placed(Forms&)> place;
    bool takesTheWheelFocused;
};

void PrintTo(const WheelCase& c, std::ostream* out) {
    *out << c.name;
}

Placed onCouponEditor(Forms& forms, const std::function<QWidget*(XQWooCouponEditorView*)>& control) {
    XQWooCouponEditorView* editor = forms.couponEditor();
    return {editor, editor->scrollArea(), control(editor), [editor] {
                const XQWooCoupon coupon = editor->formCoupon();
                return ids(coupon.product_ids) + "|" + coupon.date_expires.value_or("") + "|" +
                       editor->productPicker()->currentText().toStdString() + "|" +
                       editor->datePicker()->date().toString(Qt::ISODate).toStdString() + "|" +
                       coupon.discount_type.value_or("") + "|" + coupon.amount.value_or("");
            }};
}

Placed onProductEditor(Forms& forms, const std::function<QWidget*(XQWooProductEditorView*)>& control) {
    XQWooProductEditorView* editor = forms.productEditor();
    return {editor, editor->findChild<QScrollArea*>(), control(editor), [editor] {
                const auto& form = editor->form();
                return std::to_string(form.stockQuantity) + "|" + form.status.toStdString() + "|" +
                       std::to_string(editor->quantityControl()->slider()->value());
            }};
}

Placed onControlsForm(Forms& forms, const std::function<QWidget*(Forms&)>& control) {
    QScrollArea* area = forms.controlsForm();
    Forms* f = &forms;
    return {area, area, control(forms), [f] {
                std::ostringstream out;
                out << f->knobValue << '|' << f->sliderValue << '|' << f->levelValue << '|' << f->angleValue
                    << '|' << f->colour.name().toStdString() << '|' << f->barValue.toStdString() << '|'
                    << f->numberValue << '|' << f->number->slider()->value() << '|'
                    << f->dateField->date().toString(Qt::ISODate).toStdString();
                return out.str();
            }};
}

const WheelCase wheelCases[] = {
    {"CouponLimitToProduct",
     [](Forms& f) { return onCouponEditor(f, [](auto* e) { return e->productPicker(); }); }, true},
    // The application's date field: the wheel never changes a date.
    {"CouponExpiryDate", [](Forms& f) { return onCouponEditor(f, [](auto* e) { return e->datePicker(); }); },
     false},
    {"CouponType",
     [](Forms& f) { return onCouponEditor(f, [](auto* e) { return e->typeBar()->segmentGroup(); }); }, false},
    {"CouponAmountField",
     [](Forms& f) { return onCouponEditor(f, [](auto* e) { return e->field(QStringLiteral("Amount")); }); },
     false},
    {"ProductQuantitySlider",
     [](Forms& f) { return onProductEditor(f, [](auto* e) { return e->quantityControl()->slider(); }); },
     true},
    {"ProductQuantityField",
     [](Forms& f) { return onProductEditor(f, [](auto* e) { return e->quantityControl()->field(); }); },
     false},
    {"ProductStatus",
     [](Forms& f) { return onProductEditor(f, [](auto* e) { return e->statusBar()->segmentGroup(); }); },
     false},
    {"Knob", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.knob; }); }, false},
    {"Slider", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.slider; }); }, false},
    {"VerticalSlider", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.verticalSlider; }); },
     false},
    {"AngleControl", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.angle; }); }, false},
    {"ColourPalette", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.palette; }); }, false},
    {"SegmentedBar",
     [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.bar->segmentGroup(); }); }, false},
    {"NumberRowSlider",
     [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.number->slider(); }); }, true},
    {"NumberRowField", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.number->field(); }); },
     false},
    {"LaunchDateField", [](Forms& f) { return onControlsForm(f, [](Forms& g) { return g.dateField; }); },
     false},
};

class WheelOverForms : public ::testing::TestWithParam<WheelCase> {
protected:
    void SetUp() override {
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
    }
    void TearDown() override { XQUIStyle::setAnimationsEnabled(true); }

    // The form shown and active at its smallest, scrolled so that the control is in view with
    // room to scroll further where it scrolls; the notch that scrolls it.
    int show(const Placed& placed) {
        placed.window->resize(placed.window->minimumSize().expandedTo(QSize(500, 400)));
        placed.window->show();
        placed.window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(placed.window));
        QScrollBar* bar = placed.area->verticalScrollBar();
        placed.area->ensureWidgetVisible(placed.control, 0, 0);
        QCoreApplication::processEvents();
        return bar->value() < bar->maximum() ? -120 : 120;
    }

    QPoint centre(const Placed& placed) const {
        return placed.control->mapTo(placed.window, placed.control->rect().center());
    }

    Forms forms;
};

TEST_P(WheelOverForms, UnfocusedTheFormScrollsAndTheValueStays) {
    const Placed placed = GetParam().place(forms);
    ASSERT_NE(placed.control, nullptr);
    ASSERT_NE(placed.area, nullptr);
    const int notch = show(placed);
    ASSERT_FALSE(placed.control->hasFocus());
    const std::string before = placed.value();
    QScrollBar* bar = placed.area->verticalScrollBar();
    const int scrolledBefore = bar->value();

    turnWheel(placed.window, centre(placed), notch);

    EXPECT_EQ(placed.value(), before);
    EXPECT_FALSE(placed.control->hasFocus()) << "the wheel gives no focus";
    if (bar->maximum() == 0)
        EXPECT_EQ(bar->value(), 0) << "nothing scrolls";
    else if (notch < 0)
        EXPECT_GT(bar->value(), scrolledBefore) << "the form scrolled down";
    else
        EXPECT_LT(bar->value(), scrolledBefore) << "the form scrolled up";
}

TEST_P(WheelOverForms, FocusedItChangesAsBefore) {
    const WheelCase& c = GetParam();
    const Placed placed = c.place(forms);
    ASSERT_NE(placed.control, nullptr);
    const int notch = show(placed);
    // A control that takes no focus (the graphical ones are driven by the pointer alone) has
    // nothing to change here but stays as it was.
    const bool focusable = placed.control->focusPolicy() != Qt::NoFocus;
    ASSERT_TRUE(focusable || !c.takesTheWheelFocused);
    if (focusable) {
        placed.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(placed.control->hasFocus());
    }
    const std::string before = placed.value();
    QScrollBar* bar = placed.area->verticalScrollBar();
    const int scrolledBefore = bar->value();

    turnWheel(placed.window, centre(placed), notch);

    if (c.takesTheWheelFocused) {
        EXPECT_NE(placed.value(), before);
        EXPECT_EQ(bar->value(), scrolledBefore) << "the control took the wheel";
    } else {
        EXPECT_EQ(placed.value(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WheelOverForms, ::testing::ValuesIn(wheelCases),
                         [](const ::testing::TestParamInfo<WheelCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
