#include "GraphicsTestSupport.h"
#include "XQRollingThreeLinesView.h"
#include "XQUIAbout.h"
#include "XQUIScreenFit.h"
#include "XQUISheetCheck.h"

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVariantAnimation>

namespace {

QStringList texts(const std::vector<const char*>& list) {
    QStringList out;
    for (const char* t : list)
        out << QString::fromUtf8(t);
    return out;
}

QStringList shown(const XQRollingThreeLinesView& view) {
    QStringList out;
    for (const RollingText& line : view.displayedLines())
        out << line.text;
    return out;
}

// Timers that do not fire during a test unless it waits on purpose.
const XQRollingTimings kSlow{1000000, 1000000};

void closeAboutWindow() {
    if (QWidget* w = XQUIAbout::aboutWindow())
        w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class RollingLinesTest : public ControlTest {};

TEST_F(RollingLinesTest, RollsThroughTheListAndWraps) {
    XQRollingThreeLinesView view(texts({"A", "B", "C", "D"}), kSlow);
    showAndWait(view);
    EXPECT_EQ(shown(view), texts({"A", "B", "C"}));
    EXPECT_EQ(view.nextIndex(), 3);
    EXPECT_TRUE(view.isRolling());
    for (const RollingText& line : view.displayedLines())
        EXPECT_FALSE(line.shouldType);
    const QUuid keptId = view.displayedLines()[1].id;
    view.advance();
    EXPECT_EQ(shown(view), texts({"B", "C", "D"}));
    EXPECT_EQ(view.nextIndex(), 0);
    EXPECT_EQ(view.displayedLines()[0].id, keptId);
    EXPECT_TRUE(view.displayedLines()[2].shouldType);
    ASSERT_EQ(view.lineViews().size(), 3u);
    EXPECT_NE(view.lineViews()[2]->typing(), nullptr);
    EXPECT_EQ(view.lineViews()[0]->typing(), nullptr);
    view.advance();
    EXPECT_EQ(shown(view), texts({"C", "D", "A"}));
    EXPECT_EQ(view.nextIndex(), 1);
}

TEST_F(RollingLinesTest, FewTextsStandStill) {
    struct Case {
        std::vector<const char*> list;
        int lines;
    };
    for (const Case& c : {Case{{}, 0}, Case{{"A"}, 1}, Case{{"A", "B"}, 2}, Case{{"A", "B", "C"}, 3}}) {
        SCOPED_TRACE(c.lines);
        XQRollingThreeLinesView view(texts(c.list), kSlow);
        showAndWait(view);
        EXPECT_EQ(int(view.displayedLines().size()), c.lines);
        EXPECT_FALSE(view.isRolling());
    }
}

// Hiding stops the roll; showing again starts over with new lines.
TEST_F(RollingLinesTest, HideStopsShowRestarts) {
    QWidget window;
    auto* view = new XQRollingThreeLinesView(texts({"A", "B", "C", "D", "E"}), kSlow, &window);
    view->resize(300, 80);
    showAndWait(window);
    view->advance();
    const QUuid before = view->displayedLines()[0].id;
    view->hide();
    EXPECT_FALSE(view->isRolling());
    view->show();
    EXPECT_TRUE(view->isRolling());
    EXPECT_EQ(shown(*view), texts({"A", "B", "C"}));
    EXPECT_NE(view->displayedLines()[0].id, before);
}

TEST_F(RollingLinesTest, TypesOneGraphemePerStep) {
    struct Case {
        QString text;
        QStringList steps;
    };
    const QString accented = QStringLiteral("e") + QChar(0x0301);
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // 👍🏽
    const Case cases[] = {
        {accented + QStringLiteral("x"), {accented, accented + QStringLiteral("x")}},
        {thumb + thumb, {thumb, thumb + thumb}},
        {QStringLiteral("ab"), {QStringLiteral("a"), QStringLiteral("ab")}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TypingTextView typing(c.text, 1000000);
        typing.resize(200, 20);
        showAndWait(typing);
        EXPECT_TRUE(typing.isTyping());
        EXPECT_EQ(typing.displayedText(), QString());
        for (const QString& step : c.steps) {
            typing.typeNext();
            EXPECT_EQ(typing.displayedText(), step);
        }
        EXPECT_TRUE(typing.isTyping());
        typing.typeNext(); // the firing after the last character stops the timer
        EXPECT_FALSE(typing.isTyping());
        EXPECT_EQ(typing.displayedText(), c.text);
    }
}

// With real timers: the roll comes after its interval and the new line types itself in.
TEST_F(RollingLinesTest, RealTimersRollAndType) {
    XQRollingThreeLinesView view(texts({"one", "two", "three", "four"}), {60, 2});
    showAndWait(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.nextIndex() == 0; }, 20000));
    EXPECT_EQ(shown(view), texts({"two", "three", "four"}));
    TypingTextView* typing = view.lineViews()[2]->typing();
    ASSERT_NE(typing, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !typing->isTyping(); }, 20000));
    EXPECT_EQ(typing->displayedText(), QStringLiteral("four"));
}

// A typing line that goes away takes its timer with it.
TEST_F(RollingLinesTest, TypingTimerEndsWithItsView) {
    auto view =
        std::make_unique<XQRollingThreeLinesView>(texts({"A", "B", "C", "D"}), XQRollingTimings{1000000, 1});
    showAndWait(*view);
    view->advance();
    QPointer<TypingTextView> typing = view->lineViews()[2]->typing();
    ASSERT_TRUE(typing);
    view->advance(); // the typing line moves up
    view->advance();
    view->advance(); // and leaves
    EXPECT_FALSE(typing);
    view.reset();
    QTest::qWait(20); // any timer left behind would fire on freed memory here
}

// A roll changes the displayed lines at once; the drawing follows with an ease-in-out of 0.8 s:
// the top line moves up past the top edge as it fades out, the lines that stay move up one
// place, and the new line moves in from the bottom edge as it fades in. At the end the leaving
// line is gone and every line is drawn straight. A roll before the last one ended ends that one
// at once. The transition is driven by hand.
TEST_F(RollingLinesTest, ARollMovesAndFadesTheLinesInAndOut) {
    XQUIStyle::setAnimationsEnabled(true);
    QWidget window;
    auto* view = new XQRollingThreeLinesView(texts({"A", "B", "C", "D", "E"}), kSlow, &window);
    view->resize(view->sizeHint());
    showAndWait(window);
    ASSERT_EQ(view->lineViews().size(), 3u);
    const int lineHeight = view->lineViews()[0]->height();
    const int step = view->lineViews()[1]->y() - view->lineViews()[0]->y();
    ASSERT_GT(lineHeight, 0);
    ASSERT_GT(step, lineHeight);
    for (RollingLineView* line : view->lineViews())
        EXPECT_EQ(XQRollingThreeLinesView::lineOpacity(line), 1.0);

    QPointer<RollingLineView> top = view->lineViews()[0];
    view->advance();
    QVariantAnimation* roll = view->transition();
    roll->pause();
    const XQUIStyle::Motion motion = XQRollingThreeLinesView::rollMotion();
    EXPECT_EQ(motion.durationMs, 800);
    EXPECT_EQ(motion.curve.type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(roll->duration(), motion.durationMs);
    EXPECT_EQ(roll->easingCurve(), motion.curve);
    EXPECT_EQ(shown(*view), texts({"B", "C", "D"})) << "the lines changed at once";
    ASSERT_EQ(view->leavingLine(), top.data());
    const std::vector<RollingLineView*> lines = view->lineViews();
    RollingLineView* entering = lines[2];
    const auto opacity = [](const QWidget* line) { return XQRollingThreeLinesView::lineOpacity(line); };

    roll->setCurrentTime(0);
    EXPECT_EQ(top->y(), 0);
    EXPECT_EQ(opacity(top), 1.0);
    EXPECT_EQ(lines[0]->y(), step) << "where it stood";
    EXPECT_EQ(lines[1]->y(), 2 * step);
    EXPECT_EQ(entering->y(), view->height()) << "at the bottom edge";
    EXPECT_EQ(opacity(entering), 0.0);
    EXPECT_EQ(opacity(lines[0]), 1.0);

    roll->setCurrentTime(motion.durationMs / 2);
    EXPECT_LT(top->y(), 0);
    EXPECT_GT(top->y(), -lineHeight);
    EXPECT_GT(opacity(top), 0.0);
    EXPECT_LT(opacity(top), 1.0);
    EXPECT_GT(lines[0]->y(), 0);
    EXPECT_LT(lines[0]->y(), step);
    EXPECT_GT(entering->y(), 2 * step);
    EXPECT_LT(entering->y(), view->height());
    EXPECT_NEAR(opacity(entering), 1.0 - opacity(top), 1e-9);
    EXPECT_EQ(opacity(lines[1]), 1.0);

    roll->setCurrentTime(motion.durationMs);
    EXPECT_TRUE(top.isNull()) << "the leaving line is gone at the end";
    EXPECT_EQ(view->leavingLine(), nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->y(), int(i) * step) << i;
        EXPECT_EQ(lines[i]->graphicsEffect(), nullptr) << i;
    }

    // A roll while one is under way: the line leaving then goes at once.
    view->advance();
    view->transition()->pause();
    view->transition()->setCurrentTime(motion.durationMs / 2);
    QPointer<RollingLineView> first = view->leavingLine();
    ASSERT_TRUE(first);
    view->advance();
    view->transition()->pause();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(view->leavingLine(), nullptr);
    EXPECT_EQ(shown(*view), texts({"D", "E", "A"}));
    view->transition()->setCurrentTime(0);
    for (size_t i = 0; i + 1 < view->lineViews().size(); ++i)
        EXPECT_EQ(opacity(view->lineViews()[i]), 1.0) << "the lines before stand whole";
    view->transition()->setCurrentTime(motion.durationMs);
    EXPECT_EQ(view->leavingLine(), nullptr);
    EXPECT_EQ(view->findChildren<RollingLineView*>().size(), 3u) << "nothing left behind";
    XQUIStyle::setAnimationsEnabled(false);
}

class AboutTest : public ControlTest {
protected:
    void TearDown() override {
        closeAboutWindow();
        qApp->setProperty("buildNumber", QVariant());
        QCoreApplication::setApplicationVersion(QString());
        ControlTest::TearDown();
    }
};

TEST_F(AboutTest, DefaultCopyrightLine) {
    QCoreApplication::setApplicationVersion(QString());
    qApp->setProperty("buildNumber", QVariant());
    EXPECT_EQ(XQUIAbout::copyrightHolder(), QStringLiteral("The XQWooTest authors"));
    EXPECT_EQ(XQUIAbout::defaultCopyrightText(2031),
              QStringLiteral("© 2031 The XQWooTest authors [1.0 (1)]"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4"));
    qApp->setProperty("buildNumber", QStringLiteral("317"));
    EXPECT_EQ(XQUIAbout::defaultCopyrightText(2031),
              QStringLiteral("© 2031 The XQWooTest authors [2.4 (317)]"));
    // A build number that is not a string is not used.
    qApp->setProperty("buildNumber", 317);
    EXPECT_EQ(XQUIAbout::defaultCopyrightText(2031),
              QStringLiteral("© 2031 The XQWooTest authors [2.4 (1)]"));
    EXPECT_TRUE(XQUIAbout::defaultCopyrightText().startsWith(
        QStringLiteral("© ") + QString::number(QDate::currentDate().year()) + QLatin1Char(' ')));

    XQUIAbout withDefault(QStringLiteral("App"), QImage(), {});
    EXPECT_EQ(withDefault.copyrightText(), XQUIAbout::defaultCopyrightText());
    XQUIAbout empty(QStringLiteral("App"), QImage(), {}, QString());
    EXPECT_EQ(empty.copyrightText(), QString());
}

TEST_F(AboutTest, OneWindowRaisedOnTheSecondCall) {
    ASSERT_EQ(XQUIAbout::aboutWindow(), nullptr);
    XQUIAbout::showWindow(QStringLiteral("First"), QImage(), texts({"a"}));
    EXPECT_EQ(XQUIAbout::aboutWindow(), nullptr); // made later, on the main loop
    XQUIAbout::showWindow(QStringLiteral("Second"), QImage(), texts({"b"}));
    QApplication::processEvents();
    QWidget* window = XQUIAbout::aboutWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About First"));
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("About ")))
            ++windows;
    EXPECT_EQ(windows, 1);

    // Closed: forgotten at once, so the next call builds a new window with its own title.
    window->close();
    EXPECT_EQ(XQUIAbout::aboutWindow(), nullptr);
    XQUIAbout::presentWindow(QStringLiteral("Third"), QImage(), {});
    ASSERT_NE(XQUIAbout::aboutWindow(), nullptr);
    EXPECT_EQ(XQUIAbout::aboutWindow()->windowTitle(), QStringLiteral("About Third"));
}

// On a screen that holds it the window is the card's size, 960 wide, and keeps it.
TEST_F(AboutTest, WindowSize) {
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    XQUIAbout::presentWindow(QStringLiteral("Sized"), picture, texts({"a", "b", "c", "d"}));
    XQUIAboutWindow* window = XQUIAbout::aboutWindow();
    ASSERT_NE(window, nullptr);
    XQUIAbout* card = window->card();
    ASSERT_NE(card, nullptr);
    const QRect large(0, 32, 1920, 1048);
    window->fitTo(large, XQUISheetCheck::frame);
    (void)QTest::qWaitFor([&] { return window->width() == 960; }, 2000);
    EXPECT_EQ(window->width(), 960);
    EXPECT_EQ(window->height(), card->fittingHeight());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->geometry().center(), large.marginsRemoved(XQUISheetCheck::frame).center())
        << "centred in the free area with its frame";
    // The picture takes the full inner width at its aspect ratio: 896 × 224.
    EXPECT_GT(card->fittingHeight(), 224 + 80 + 64);
    EXPECT_EQ(card->rollingLines()->height(), 80);
    EXPECT_EQ(XQUIAbout::windowHeight(0), 450);
    EXPECT_EQ(XQUIAbout::windowHeight(-3), 450);
    EXPECT_EQ(XQUIAbout::windowHeight(300), 300);
}

namespace {

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What is wrong with the open about window within `available` with `frame` around it: the frame
// past the area, the card not 960 wide, a part of the card that no scrolling brings into view.
QStringList aboutWindowFaults(const QRect& available, const QMargins& frame) {
    QStringList found;
    XQUIAboutWindow* window = XQUIAbout::aboutWindow();
    XQUIAbout* card = window ? window->card() : nullptr;
    auto* scroll = window ? window->findChild<QScrollArea*>() : nullptr;
    if (!card || !scroll)
        return {QStringLiteral("no about window with its card in a scroll area")};
    window->fitTo(available, frame);
    (void)QTest::qWaitFor([&] { return available.contains(window->geometry().marginsAdded(frame)); }, 2000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect outer = window->geometry().marginsAdded(frame);
    if (!available.contains(outer))
        found << QStringLiteral("the framed window %1 reaches past the free area %2")
                     .arg(text(outer), text(available));
    if (card->width() != XQUIAbout::kWidth)
        found << QStringLiteral("the card is %1 wide").arg(card->width());
    const QWidget* viewport = scroll->viewport();
    const auto inReach = [&] {
        return viewport->width() + scroll->horizontalScrollBar()->maximum() >= card->width() &&
               viewport->height() + scroll->verticalScrollBar()->maximum() >= card->height();
    };
    // The scroll bars come and go as the area takes its new size.
    if (!QTest::qWaitFor(inReach, 2000))
        found << QStringLiteral("the card of %1x%2 is not all in reach in a view of %3x%4 (%5 in %6)")
                     .arg(card->width())
                     .arg(card->height())
                     .arg(viewport->width())
                     .arg(viewport->height())
                     .arg(text(scroll->geometry()), text(window->geometry()));
    if (window->width() > card->width() || window->height() > card->height())
        found << QStringLiteral("the window %1 is larger than its card").arg(text(window->geometry()));
    return found;
}

} // namespace

// The about window on every screen the sheets open on, at the application's text and at 1.5 times
// it: within the screen's free area with its frame (the close button in view), the card at its
// width, scrolling to every part of it. Escape closes it, from whichever part has the focus.
TEST_F(AboutTest, TheWindowStaysWithinItsScreenAndEscapeClosesIt) {
    QImage picture(1200, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    const QStringList faults =
        XQUISheetCheck::atEveryTextSizeAndScreen([&](const XQUISheetCheck::Screen& screen) {
            XQUIAbout::presentWindow(QStringLiteral("WooTest"), picture, texts({"a", "b", "c", "d"}));
            QStringList found = aboutWindowFaults(screen.available, XQUISheetCheck::frame);
            closeAboutWindow();
            return found;
        });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // Opened as a program opens it, on this run's screen.
    XQUIAbout::showWindow(QStringLiteral("WooTest"), picture, texts({"a"}));
    ASSERT_TRUE(QTest::qWaitFor([] { return XQUIAbout::aboutWindow() != nullptr; }));
    QWidget* window = XQUIAbout::aboutWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry().marginsAdded(XQUIScreenFit::likelyFrame(window))))
        << text(window->geometry()).toStdString() << " on " << text(area).toStdString();
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && focused->window() == window ? focused : window, Qt::Key_Escape);
    EXPECT_EQ(XQUIAbout::aboutWindow(), nullptr) << "Escape closes the about window";
}

TEST_F(AboutTest, CallFromAnotherThread) {
    QThread* worker = QThread::create([] {
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        XQUIAbout::showWindow(QStringLiteral("Threaded"), picture, texts({"x"}));
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(QTest::qWaitFor([] { return XQUIAbout::aboutWindow() != nullptr; }, 20000));
    EXPECT_EQ(XQUIAbout::aboutWindow()->windowTitle(), QStringLiteral("About Threaded"));
    EXPECT_EQ(XQUIAbout::aboutWindow()->thread(), QApplication::instance()->thread());
}

// The picture casts a black shadow below it (8 down, blurred): the card is darker under the
// picture's lower edge than beside it.
TEST_F(AboutTest, ThePictureCastsAShadowBelowIt) {
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    XQUIAbout::presentWindow(QStringLiteral("Shadowed"), picture, texts({"a"}));
    QWidget* window = XQUIAbout::aboutWindow();
    ASSERT_NE(window, nullptr);
    QWidget* shown = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->width() == 896 && child->height() == 224)
            shown = child;
    ASSERT_NE(shown, nullptr);
    const QImage grabbed = window->grab().toImage();
    const QRect frame(shown->mapTo(window, QPoint(0, 0)), shown->size());
    const auto lightness = [&](int x, int y) { return QColor(grabbed.pixel(x, y)).lightness(); };
    const int x = frame.center().x();
    const int besideX = frame.left() - 12;
    const int below = frame.bottom() + 6;
    EXPECT_LT(lightness(x, below) + 8, lightness(besideX, below));
}
