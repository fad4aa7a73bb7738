/*
 * Drives a colour palette picker and a knob through real pointer events and checks what they draw
 * and write while changes are animated or immediate. The fixture binds both controls to its own
 * fields, so user input arrives there through the bindings, while a change made directly to a
 * field shows only after refresh(). One test compares the drawn state with a table of end states;
 * the other destroys the controls in mid-motion and then lets the animation time pass.
 */
#include "GraphicsTestSupport.h"
#include "XQUIColorPalettePicker.h"
#include "XQUIKnobControl.h"
#include "XQUIStyle.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

namespace {

// A window holding a colour palette picker (blue-ish swatch 1 chosen) and a knob (at 0.2 of 0...1,
// default 0.9), both bound to values of the fixture.
struct PaletteAndKnob {
    QColor colour = XQUIColorPalettePicker::defaultPalette()[1];
    double value = 0.2;
    int writes = 0;
    // Declared after the bound fields so that it is destroyed before them: the controls it owns
    // never outlive the values their bindings reach through this.
    QWidget window;
    XQUIColorPalettePicker* picker;
    XQUIKnobControl* knob;

    PaletteAndKnob() {
        auto* row = new QHBoxLayout(&window);
        picker = new XQUIColorPalettePicker(std::nullopt,
                                            XQBinding<QColor>([this] { return colour; },
                                                              [this](const QColor& c) {
                                                                  colour = c;
                                                                  ++writes;
                                                              }),
                                            XQUIColorPalettePicker::defaultPalette(),
                                            XQUIColorPalettePickerSize::normal, 0);
        knob = new XQUIKnobControl(std::nullopt,
                                   XQBinding<double>([this] { return value; },
                                                     [this](const double& v) {
                                                         value = v;
                                                         ++writes;
                                                     }),
                                   {0, 1}, 0.9, XQUIKnobControlSize::normal, std::nullopt, 0);
        // Adding them to the window's layout makes the window their parent, and so their owner.
        row->addWidget(picker);
        row->addWidget(knob);
        window.resize(520, 140);
        showAndWait(window);
    }
    QWidget* dial() const { return knob->knob(); }
    QPointF centre() const { return QRectF(knob->knob()->rect()).center(); }
    void tap(size_t index) {
        QWidget* s = picker->swatch(index);
        pointer::press(s, QRectF(s->rect()).center());
        pointer::release(s, QRectF(s->rect()).center());
    }
};

// A transition that does not exist counts as being at rest.
bool moving(QVariantAnimation* animation) {
    return animation && animation->state() == QAbstractAnimation::Running;
}

} // namespace

class PaletteKnobMotionTest : public ControlTest {};

// With animations off every change is drawn in its end state right after the event.
TEST_F(PaletteKnobMotionTest, WithoutAnimationsEveryEndStateIsImmediate) {
    // The expected states are read straight after each event, with no waiting, so they hold only
    // while animations are off.
    ASSERT_FALSE(XQUIStyle::animationsEnabled());
    struct Case {
        const char* name;
        std::function<void(PaletteAndKnob&)> change;
        std::optional<size_t> selected; // the palette swatch drawn chosen
        double fraction;                // where the knob's arc and cap are drawn
        bool readout;
    };
    const Case cases[] = {
        {"nothing", [](PaletteAndKnob&) {}, 1, 0.2, false},
        {"tap", [](PaletteAndKnob& f) { f.tap(4); }, 4, 0.2, false},
        {"outside change",
         [](PaletteAndKnob& f) {
             f.colour = XQUIColorPalettePicker::defaultPalette()[7];
             f.value = 0.1;
             f.picker->refresh();
             f.knob->refresh();
         },
         7, 0.1, false},
        {"custom colour",
         [](PaletteAndKnob& f) {
             f.colour = QColor(10, 20, 30);
             f.picker->refresh();
         },
         std::nullopt, 0.2, false},
        {"drag",
         [](PaletteAndKnob& f) {
             pointer::press(f.dial(), f.centre());
             // 100 pixels upwards add 0.35 of the range: 0.2 + 0.35 = 0.55. The button stays down,
             // so the readout is still expected.
             pointer::drag(f.dial(), f.centre() + QPointF(0, -100));
         },
         1, 0.55, true},
        {"double click", [](PaletteAndKnob& f) { pointer::doubleClick(f.dial(), f.centre()); }, 1, 0.9, true},
        {"pointer comes", [](PaletteAndKnob& f) { pointer::hover(f.dial(), f.centre()); }, 1, 0.2, true},
        {"pointer leaves",
         [](PaletteAndKnob& f) {
             pointer::hover(f.dial(), f.centre());
             pointer::leave(f.dial());
         },
         1, 0.2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteAndKnob f;
        c.change(f);
        for (size_t i = 0; i < f.picker->palette().size(); ++i) {
            SCOPED_TRACE(i);
            // An empty selection equals no index, so for the custom colour every palette swatch
            // must be drawn unchosen.
            const bool chosen = c.selected == i;
            EXPECT_FALSE(moving(f.picker->swatchTransition(i)));
            EXPECT_DOUBLE_EQ(f.picker->swatchScale(i), chosen ? 1.15 : 1.0);
            EXPECT_DOUBLE_EQ(f.picker->swatchDotScale(i), chosen ? 1.0 : 0.0);
        }
        EXPECT_EQ(f.picker->customSwatch()->isVisible(), !c.selected);
        EXPECT_FALSE(moving(f.knob->turnTransition()));
        EXPECT_NEAR(f.knob->drawnFraction(), c.fraction, 1e-12);
        EXPECT_FALSE(moving(f.knob->readoutTransition()));
        // The readout widget exists only while shown; without it the opacity and scale still
        // report their starting values, 0 and 0.9.
        EXPECT_EQ(f.knob->readout() != nullptr, c.readout);
        EXPECT_DOUBLE_EQ(f.knob->readoutOpacity(), c.readout ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(f.knob->readoutScale(), c.readout ? 1.0 : 0.9);
    }
}

// Controls that go while their motions run leave nothing behind that the animation timer reaches.
TEST_F(PaletteKnobMotionTest, DestroyedMidMotionIsSafe) {
    XQUIStyle::setAnimationsEnabled(true);
    // Must cover the longest motion the controls start; if one of them outlasted these four, the
    // wait below could end before its last step.
    const int longest =
        std::max({XQUIStyle::spring(0.2, 0.7).durationMs, XQUIStyle::spring(0.25, 0.65).durationMs,
                  XQUIStyle::spring(0.15, 0.75).durationMs, XQUIStyle::easeOut(0.1).durationMs});
    // Waits until an animation as long as the longest has run its course: every step the
    // controls' motions would have taken has had its turn.
    const auto waitOutTheMotions = [longest] {
        // The probe runs in the same event loop as the controls' animations. After 20 seconds the
        // wait gives up and returns false, which fails the assertion at the call.
        QVariantAnimation probe;
        probe.setStartValue(0.0);
        probe.setEndValue(1.0);
        probe.setDuration(longest);
        probe.start();
        return QTest::qWaitFor([&] { return probe.state() == QAbstractAnimation::Stopped; }, 20000);
    };

    struct Case {
        const char* name;
        bool wholeWindow; // the window goes, not only the controls in it
    };
    for (const Case& c : {Case{"controls", false}, Case{"window", true}}) {
        SCOPED_TRACE(c.name);
        auto f = std::make_unique<PaletteAndKnob>();
        f->tap(4);
        pointer::hover(f->dial(), f->centre());
        pointer::press(f->dial(), f->centre());
        pointer::drag(f->dial(), f->centre() + QPointF(0, -60));
        // No event loop has run since the motions began, so they are still under way. Without
        // these checks the test could pass with nothing in motion when the controls go.
        ASSERT_TRUE(moving(f->picker->swatchTransition(4)));
        ASSERT_TRUE(moving(f->knob->turnTransition()));
        ASSERT_TRUE(moving(f->knob->readoutTransition()));
        // QPointer turns null when the widget is destroyed, so it can still be asked after the
        // knob has gone.
        QPointer<QWidget> readout = f->knob->readout();
        ASSERT_TRUE(readout);
        // The readout starts fading out, too.
        pointer::release(f->dial(), QPointF(-300, -300));
        pointer::leave(f->dial());
        ASSERT_TRUE(moving(f->knob->readoutTransition()));
        ASSERT_TRUE(readout);
        // Taken after the last pointer event, so any later difference would come from a control
        // writing during or after its destruction.
        const int writes = f->writes;
        const QColor colour = f->colour;
        const double value = f->value;
        if (c.wholeWindow) {
            f.reset();
        } else {
            // Deleting a child takes it out of its parent, so the window will not delete it again.
            // From here on the fixture's picker and knob pointers dangle, and only its plain
            // fields may be read.
            delete f->picker;
            delete f->knob;
            // The readout floated in the window; it goes with its knob.
            EXPECT_FALSE(readout);
        }
        ASSERT_TRUE(waitOutTheMotions());
        EXPECT_FALSE(readout);
        // In the window case the fixture went too, and there are no fields left to compare.
        if (f) {
            EXPECT_EQ(f->writes, writes);
            EXPECT_EQ(f->colour, colour);
            EXPECT_EQ(f->value, value);
        }
    }
}
