/*
 * Checks the animated change from one screen to the next in real widgets. Change builds the
 * situation a transition needs: a visible container, a picture of the screen that went, and the
 * live screen that replaced it. The first test pauses the transition's animation and sets its time
 * by hand, so that offsets, opacities and painted colours are compared at fixed moments. The other
 * two cover a start with animations off and the destruction of widgets while a transition runs.
 * QPointer watches the transition throughout, because its disappearance is part of what is
 * checked.
 */
#include "TestSupport.h"
#include "XQUIScreenTransition.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

class ScreenTransitionTest : public ControlTest {};

// A screen of one colour.
QWidget* screen(QWidget* parent, const QColor& color) {
    auto* w = new QWidget(parent);
    // A plain child widget leaves its background unpainted; without this the palette's colour
    // would not reach the grabbed pictures.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    return w;
}

// A container with the old screen, whose picture is taken, replaced by the new one.
struct Change {
    QWidget container;
    QPixmap outgoing;
    // A child of the container, which destroys it; a test may delete it sooner, and this pointer
    // then dangles.
    QWidget* incoming = nullptr;
    // The container is shown before the grab so that the layout has given the old screen its full
    // size. The old screen is then deleted, and only its picture is left for the transition.
    Change() {
        auto* layout = new QVBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        container.resize(400, 300);
        QWidget* old = screen(&container, Qt::red);
        layout->addWidget(old);
        container.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&container));
        outgoing = old->grab();
        delete old;
        incoming = screen(&container, Qt::blue);
        layout->addWidget(incoming);
        layout->activate();
        // A child made under a parent that is already visible starts hidden.
        incoming->show();
    }
    // Grabs the overlay without the screens beneath it, so the colour found is one the transition
    // painted itself.
    QColor centre(QWidget& overlay) { return overlay.grab().toImage().pixelColor(overlay.rect().center()); }
};

} // namespace

// Each way a screen comes and goes, driven by the transition's time: where each screen is and
// how opaque, and what the container shows at the start and the end.
TEST_F(ScreenTransitionTest, EachScreenComesAndGoesItsOwnWay) {
    using M = XQUIScreenMotion;
    struct Case {
        const char* name;
        M in;
        M out;
        qreal inFrom; // the incoming screen's offset at the start, in widths
        qreal outTo;  // the outgoing one's at the end
        bool fadeIn;
        bool fadeOut;
    };
    // At a container width of 400, an inFrom of -1 starts the new screen at x = -400 and an outTo
    // of 1 leaves the old one at x = 400. A fading screen stays in place, so its offsets are 0.
    const Case cases[] = {
        {"in from the leading edge, out to the trailing one", M::leadingEdge, M::trailingEdge, -1, 1, false,
         false},
        {"fading both ways", M::fade, M::fade, 0, 0, true, true},
        {"in from the trailing edge, out to the leading one", M::trailingEdge, M::leadingEdge, 1, -1, false,
         false},
    };
    XQUIStyle::setAnimationsEnabled(true);
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.35, 0.8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change change;
        const qreal w = change.container.width();
        QPointer<XQUIScreenTransition> transition = XQUIScreenTransition::start(
            &change.container, change.outgoing, QPoint(), c.out, change.incoming, c.in, spring);
        ASSERT_FALSE(transition.isNull());
        QVariantAnimation* animation = transition->animation();
        animation->pause();
        EXPECT_EQ(animation->duration(), spring.durationMs);
        EXPECT_EQ(animation->easingCurve(), spring.curve);
        EXPECT_EQ(transition->geometry(), change.container.rect());
        EXPECT_TRUE(transition->testAttribute(Qt::WA_TransparentForMouseEvents))
            << "the new screen takes the pointer from the start";

        animation->setCurrentTime(0);
        EXPECT_DOUBLE_EQ(transition->incomingOffset().x(), c.inFrom * w);
        EXPECT_DOUBLE_EQ(transition->incomingOpacity(), c.fadeIn ? 0.0 : 1.0);
        EXPECT_EQ(transition->outgoingOffset(), QPointF());
        EXPECT_DOUBLE_EQ(transition->outgoingOpacity(), 1.0);
        // The centre is red in each case: a sliding screen is still wholly to one side, and a
        // fading one has opacity 0.
        EXPECT_EQ(change.centre(*transition), QColor(Qt::red)) << "the old screen in place";

        animation->setCurrentTime(animation->duration() / 4);
        // One flag picks the checks for both screens, because in the table above fadeIn and
        // fadeOut agree. A case that mixes a fade with a slide would need them split.
        if (c.fadeIn) {
            EXPECT_GT(transition->incomingOpacity(), 0.0);
            EXPECT_LT(transition->outgoingOpacity(), 1.0);
        } else {
            EXPECT_LT(std::abs(transition->incomingOffset().x()), w);
            EXPECT_GT(std::abs(transition->incomingOffset().x()), 0.0);
            EXPECT_GT(std::abs(transition->outgoingOffset().x()), 0.0);
        }

        // The checks up to the wait below still read the transition, so it must outlive this call
        // and go only once events are processed.
        animation->setCurrentTime(animation->duration());
        EXPECT_NEAR(transition->incomingOffset().x(), 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(transition->incomingOpacity(), 1.0);
        EXPECT_NEAR(transition->outgoingOffset().x(), c.outTo * w, 1e-9);
        EXPECT_DOUBLE_EQ(transition->outgoingOpacity(), c.fadeOut ? 0.0 : 1.0);
        EXPECT_EQ(change.centre(*transition), QColor(Qt::blue)) << "the new screen in place";

        animation->resume();
        EXPECT_TRUE(QTest::qWaitFor([&] { return transition.isNull(); }, 10000)) << "it removes itself";
        EXPECT_TRUE(change.incoming->isVisible());
    }
}

// With animations off there is no transition: the new screen simply shows.
TEST_F(ScreenTransitionTest, WithAnimationsOffTheNewScreenShowsAtOnce) {
    XQUIStyle::setAnimationsEnabled(false);
    Change change;
    EXPECT_EQ(XQUIScreenTransition::start(&change.container, change.outgoing, QPoint(),
                                          XQUIScreenMotion::fade, change.incoming, XQUIScreenMotion::fade,
                                          XQUIStyle::spring(0.35, 0.8)),
              nullptr);
    // A null result alone would not show that no overlay was left in the container.
    EXPECT_EQ(change.container.findChildren<XQUIScreenTransition*>().size(), 0);
    EXPECT_TRUE(change.incoming->isVisible());
}

// The new screen or the whole container may go away while the transition runs.
TEST_F(ScreenTransitionTest, ScreensDestroyedWhileItRunsLeaveNothingBehind) {
    XQUIStyle::setAnimationsEnabled(true);
    for (bool wholeContainer : {false, true}) {
        SCOPED_TRACE(wholeContainer ? "the container" : "the new screen");
        auto change = std::make_unique<Change>();
        QPointer<XQUIScreenTransition> transition = XQUIScreenTransition::start(
            &change->container, change->outgoing, QPoint(), XQUIScreenMotion::leadingEdge, change->incoming,
            XQUIScreenMotion::fade, XQUIStyle::spring(0.35, 0.8));
        ASSERT_FALSE(transition.isNull());
        // Read now, since the animation cannot be asked once the transition is gone.
        const int duration = transition->animation()->duration();
        if (wholeContainer) {
            change.reset();
            EXPECT_TRUE(transition.isNull());
        } else {
            delete change->incoming;
            EXPECT_EQ(transition->incoming(), nullptr);
            // Painting happens within this call, so any use of the deleted screen would show here.
            transition->repaint();
        }
        // Let the whole time pass with the events flowing.
        QVariantAnimation clock;
        // Started after the transition and just as long, so once it stops the transition's own
        // time has passed too.
        clock.setDuration(duration);
        clock.setStartValue(0.0);
        clock.setEndValue(1.0);
        clock.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return clock.state() == QAbstractAnimation::Stopped; }, 10000));
        EXPECT_TRUE(transition.isNull());
    }
}
