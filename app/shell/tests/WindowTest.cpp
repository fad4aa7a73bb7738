#include "EmptyStateView.h"
#include "MainDetailView.h"
#include "ShellTestSupport.h"
#include "SidebarView.h"
#include "TestShop.h"
#include "WidgetShots.h"
#include "WindowTestSupport.h"
#include "XQCachedImage.h"
#include "XQConfig.h"
#include "XQDeleteButton.h"
#include "XQFileWriter.h"
#include "XQImageCache.h"
#include "XQSortableList.h"
#include "XQStoreSelectionFade.h"
#include "XQUICapsuleButton.h"
#include "XQUIElidedLabel.h"
#include "XQUIScreenTransition.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQWooCouponStore.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyleHints>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>
#include <functional>
#include <set>
#include <unistd.h>

using namespace shelltest;

using xq::testing::clearlyChangedPixels;
using xq::testing::describe;
using xq::testing::shot;

namespace {

// Clicks the middle of a segment of a segmented bar.
void clickSegment(XQUISegmentedBar* bar, int index) {
    QWidget* group = bar->segmentGroup();
    QTest::mouseClick(group, Qt::LeftButton, {}, group->mapFrom(bar, bar->segmentRect(index).center()));
}

class WindowTest : public WindowFixture {
protected:
    std::vector<std::string> ids() const {
        std::vector<std::string> result;
        for (const auto& woo : manager->wooList())
            result.push_back(woo.id);
        return result;
    }
};

TEST_F(WindowTest, WithNoCurrentShopTheDetailPaneShowsTheEmptyState) {
    auto& window = open({shop("a", "Shop A")});
    ASSERT_TRUE(window.detail()->showsEmptyState());
    // Its texts one under the other, on the pane's middle line, the message as wide as it may be.
    const EmptyStateView* empty = window.detail()->emptyState();
    const auto centre = [&](const QWidget* w) { return w->mapTo(empty, w->rect().center()).x(); };
    EXPECT_NEAR(centre(empty->titleLabel()), empty->width() / 2, 1);
    EXPECT_NEAR(centre(empty->messageLabel()), empty->width() / 2, 1);
    EXPECT_EQ(window.detail()->emptyState()->titleLabel()->text(), QStringLiteral("No Store Selected"));
    EXPECT_EQ(
        window.detail()->emptyState()->messageLabel()->text(),
        QStringLiteral("Select a store from the sidebar or add a new one to start managing your WooCommerce "
                       "business."));
    EXPECT_FALSE(window.detail()->toolbar()->isVisible());
}

TEST_F(WindowTest, TheWindowAndTheSidebarKeepTheirSizeLimits) {
    auto& window = open({shop("a", "Shop A")});
    EXPECT_EQ(window.minimumSize(), QSize(1000, 600));
    window.resize(400, 300);
    drain();
    EXPECT_GE(window.width(), 1000);
    EXPECT_GE(window.height(), 600);

    window.resize(1400, 800);
    drain();
    window.splitter()->setSizes({100, 1300});
    EXPECT_EQ(window.sidebar()->width(), 250);
    window.splitter()->setSizes({900, 500});
    EXPECT_EQ(window.sidebar()->width(), 350);
}

TEST_F(WindowTest, ARestartShowsTheSavedShopsAndMarksTheSavedSelectionWithNoShopCurrent) {
    {
        auto first = makeManager();
        first->setWooList({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")});
        first->setCurrentStoreId("b");
        drain();
    }
    const size_t madeBefore = factory->wooRecords.size();
    open();
    ASSERT_EQ(view->sidebar()->list()->count(), 3);
    EXPECT_EQ(row(0)->titleLabel()->text(), QStringLiteral("Shop A"));
    EXPECT_FALSE(row(0)->isSelected());
    // Marked, not drawn selected: the pane says no shop is.
    EXPECT_FALSE(row(1)->isSelected());
    EXPECT_TRUE(row(1)->isRemembered());
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
    EXPECT_TRUE(view->detail()->showsEmptyState());
    EXPECT_EQ(factory->wooRecords.size(), madeBefore);
}

// At start-up no shop is active and the detail pane says "No Store Selected": no row is drawn
// selected. The saved selection's row is only remembered, with a thin accent outline and none of
// the selected fill, its title in its usual colour and its buttons under the pointer only. The
// first Up or Down makes that shop active where it is, and the keys go on from there; "Add
// Store" moves no fill away from it.
TEST_F(WindowTest, AtStartUpNoRowLooksSelectedAndTheKeysStartAtTheSavedShop) {
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const auto saveSelection = [&] {
        std::filesystem::remove(savedFile());
        auto saved = makeManager();
        saved->setWooList({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")});
        saved->setCurrentStoreId("b");
        drain();
    };
    for (const Qt::Key first : {Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(first == Qt::Key_Down ? "Down" : "Up");
        saveSelection();
        open({}, QSize(1200, 700));
        QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
        drain();
        ASSERT_EQ(view->sidebar()->list()->count(), 3);
        ASSERT_TRUE(view->detail()->showsEmptyState());
        ASSERT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
        const QColor accent = XQUIStyle::color(XQUIColor::accent, row(1));
        const QColor primary = XQUIStyle::color(XQUIColor::primary);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(row(i)->isSelected());
            EXPECT_EQ(row(i)->isRemembered(), i == 1);
            EXPECT_EQ(row(i)->selectionHighlight(), 0.0);
            EXPECT_FALSE(row(i)->actions()->isVisible());
            EXPECT_EQ(row(i)->titleLabel()->palette().color(QPalette::WindowText), primary);
        }
        // No fill: the middle of the remembered row is drawn as the others'; its edge is the outline.
        const QImage remembered = row(1)->grab().toImage();
        const QImage plain = row(0)->grab().toImage();
        const QPoint middle(remembered.width() / 2, remembered.height() - 2);
        EXPECT_EQ(remembered.pixelColor(middle), plain.pixelColor(middle));
        EXPECT_GT(distance(remembered.pixelColor(middle), accent), 100);
        const QPoint edge(remembered.width() / 2, 0);
        EXPECT_LT(distance(remembered.pixelColor(edge), accent), distance(plain.pixelColor(edge), accent));

        auto* list = view->sidebar()->list();
        list->setFocus();
        QTest::keyClick(list, first);
        drain();
        EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
        EXPECT_NE(manager->currentWooStore(), nullptr);
        EXPECT_FALSE(view->detail()->showsEmptyState());
        EXPECT_TRUE(row(1)->isSelected());
        EXPECT_FALSE(row(1)->isRemembered());
        QTest::keyClick(list, first);
        drain();
        const std::string next = first == Qt::Key_Down ? "c" : "a";
        EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>(next));
        EXPECT_TRUE(row(first == Qt::Key_Down ? 2 : 0)->isSelected());
        view.reset();
        drain();
    }

    // "Add Store" at start-up: the new row's fill comes, and none leaves the remembered row.
    saveSelection();
    open({}, QSize(1200, 700));
    view->sidebar()->addStore();
    QVariantAnimation* fade = view->sidebar()->selectionFade()->animation();
    fade->pause();
    fade->setCurrentTime(fade->duration() / 2);
    drain();
    ASSERT_EQ(view->sidebar()->list()->count(), 4);
    EXPECT_EQ(row(1)->selectionHighlight(), 0.0);
    EXPECT_FALSE(row(1)->isRemembered());
    EXPECT_TRUE(row(3)->isSelected());
    view->setShowStoreInfo(false);
    fade->setCurrentTime(fade->duration());
    drain();
}

TEST_F(WindowTest, AddStoreNamesByIdsOnlyMakesTheShopCurrentAndOpensTheEditor) {
    open();
    QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(ids(), std::vector<std::string>{"New Store"});
    EXPECT_EQ(manager->wooList()[0].title, "New Store");
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("New Store"));
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_TRUE(view->showStoreInfo());
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    EXPECT_EQ(view->storeInfoSheet()->id(), "New Store");
    view->storeInfoSheet()->doneButton()->click();
    drain();
    EXPECT_FALSE(view->showStoreInfo());

    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    // Renaming the first shop frees no name: only ids count.
    XQWoo renamed = manager->wooList()[0];
    renamed.title = "Renamed";
    manager->updateStore(renamed);
    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    drain();
    EXPECT_EQ(ids(), (std::vector<std::string>{"New Store", "New Store 2", "New Store 3"}));
    EXPECT_FALSE(view->detail()->showsEmptyState());
    EXPECT_EQ(view->sidebar()->list()->count(), 3);
}

// The sheet of a new shop opens on its title with the default title selected, as a field reached
// by the keyboard is: what is typed replaces it. A shop's Settings open the same way.
TEST_F(WindowTest, TheSheetOpensWithTheTitleSelectedSoTypingReplacesIt) {
    open({shop("a", "Shop A")});
    for (int i = 0; i < 3; ++i) {
        view->sidebar()->addStore();
        drain();
        if (i < 2) {
            ASSERT_NE(view->storeInfoSheet(), nullptr);
            view->storeInfoSheet()->doneButton()->click();
            drain();
        }
    }
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    EXPECT_EQ(view->storeInfoSheet()->id(), "New Store 3");
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->storeInfoSheet()));
    QLineEdit* title = view->storeInfoSheet()->fields()[0]->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == title; }));
    EXPECT_EQ(title->text(), QStringLiteral("New Store 3"));
    EXPECT_EQ(title->selectedText(), QStringLiteral("New Store 3"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Keyboard Shop"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drain();
    EXPECT_FALSE(view->showStoreInfo());
    EXPECT_EQ(manager->wooList().back().id, "New Store 3");
    EXPECT_EQ(manager->wooList().back().title, "Keyboard Shop");

    // Settings on a shop's row: its title, selected.
    manager->setCurrentStoreId("a");
    drain();
    row(0)->settingsButton()->click();
    drain();
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->storeInfoSheet()));
    title = view->storeInfoSheet()->fields()[0]->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == title; }));
    EXPECT_EQ(title->selectedText(), QStringLiteral("Shop A"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Shop B"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drain();
    EXPECT_EQ(manager->wooList().front().title, "Shop B");
}

// A shop just added has no address while its sheet is open: its row shows neither a failure
// nor a spinner, and its stores ask nothing.
TEST_F(WindowTest, AShopWithoutAnAddressShowsNoFailureAndNoSpinner) {
    open();
    QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    const auto store = manager->currentWooStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->status(), XQWooStoreStatus::none);
    EXPECT_FALSE(store->lastFailureReason());
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(row(0)->spinner(), nullptr);
    EXPECT_TRUE(row(0)->failureReason().isEmpty());
    EXPECT_TRUE(row(0)->toolTip().isEmpty());
    ASSERT_NE(manager->currentCouponStore(), nullptr);
    EXPECT_FALSE(manager->currentCouponStore()->isDownloading());
    EXPECT_FALSE(manager->currentCouponStore()->lastError());
}

// The row's remove button is "Remove" before and after the user arms and disarms it.
TEST_F(WindowTest, TheRemoveButtonKeepsItsNameAfterArming) {
    open({shop("a", "Shop A")});
    XQDeleteButton* remove = row(0)->deleteButton();
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove"));
    remove->click();
    ASSERT_TRUE(remove->isArmed());
    EXPECT_EQ(remove->shownToolTip(), QStringLiteral("Click again to delete"));
    QTest::keyClick(remove, Qt::Key_Escape);
    ASSERT_FALSE(remove->isArmed());
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove"));
    EXPECT_EQ(remove->shownToolTip(), QStringLiteral("Remove"));
    EXPECT_EQ(ids(), std::vector<std::string>{"a"});
}

// A double click on a shop's trash only arms it: "Click again to delete" shows and the shop stays,
// with its secret. A click once the platform's double-click interval has passed removes the shop,
// and its secret leaves the keyring. The mouse events carry their own times, as the platform's do.
TEST_F(WindowTest, ADoubleClickOnAShopsTrashOnlyArmsIt) {
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    using Kind = xq::XQCredentialStore::Kind;
    ASSERT_TRUE(waitFor([&] { return credentials->secret("b", Kind::ConsumerSecret).has_value(); }));
    XQDeleteButton* remove = row(1)->deleteButton();
    const auto mouseAt = [&](QEvent::Type type, quint64 at) {
        const QPointF inside = QRectF(remove->rect()).center();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, inside, remove->mapToGlobal(inside), Qt::LeftButton, held, {});
        event.setTimestamp(at);
        QApplication::sendEvent(remove, &event);
    };
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const quint64 t = 5000000;
    mouseAt(QEvent::MouseButtonPress, t);
    mouseAt(QEvent::MouseButtonRelease, t + 1);
    mouseAt(QEvent::MouseButtonDblClick, t + interval / 2);
    mouseAt(QEvent::MouseButtonRelease, t + interval / 2 + 1);
    drain();
    ASSERT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(row(1)->deleteButton(), remove);
    EXPECT_TRUE(remove->isArmed());
    EXPECT_EQ(remove->shownToolTip(), QStringLiteral("Click again to delete"));
    EXPECT_TRUE(credentials->secret("b", Kind::ConsumerSecret).has_value());

    mouseAt(QEvent::MouseButtonPress, t + interval / 2 + interval);
    mouseAt(QEvent::MouseButtonRelease, t + interval / 2 + interval + 1);
    EXPECT_EQ(ids(), std::vector<std::string>{"a"});
    EXPECT_TRUE(waitFor([&] { return !credentials->secret("b", Kind::ConsumerSecret); }));
    EXPECT_TRUE(credentials->secret("a", Kind::ConsumerSecret).has_value());
}

// The action buttons of a row that is not selected fade in when the pointer comes and out when it
// goes (ease-in-out, 0.15 s), driven here by the transition's clock; with animations off they
// come and go at once. The selected row shows them throughout.
TEST_F(WindowTest, TheRowsActionButtonsFadeWithThePointer) {
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    row(0)->selectStore();
    // Every download ends here, so no announcement rebuilds the rows later in the test.
    factory->gate->open();
    settle();
    view->sidebar()->selectionFade()->finish();
    QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
    drain();
    EXPECT_EQ(row(0)->actionsOpacity(), 1.0);
    XQWooStoreTitleForListView* other = row(1);
    ASSERT_FALSE(other->isSelected());
    EXPECT_EQ(other->actionsOpacity(), 0.0);
    EXPECT_FALSE(other->actions()->isVisible());

    const auto enter = [&] {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(other, &event);
    };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(other, &event);
    };
    const XQUIStyle::Motion motion = XQWooStoreTitleForListView::hoverMotion();
    EXPECT_EQ(motion.durationMs, 150);
    EXPECT_EQ(motion.curve.type(), QEasingCurve::InOutQuad);
    struct Case {
        const char* what;
        std::function<void()> move;
        qreal from;
        qreal to;
    };
    const Case cases[] = {{"the pointer comes", enter, 0.0, 1.0}, {"the pointer goes", leave, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.move();
        QVariantAnimation* transition = other->hoverTransition();
        ASSERT_NE(transition, nullptr);
        transition->pause();
        EXPECT_EQ(transition->duration(), motion.durationMs);
        EXPECT_EQ(transition->easingCurve(), motion.curve);
        transition->setCurrentTime(0);
        EXPECT_NEAR(other->actionsOpacity(), c.from, 1e-9);
        transition->setCurrentTime(motion.durationMs / 2);
        EXPECT_GT(other->actionsOpacity(), 0.0);
        EXPECT_LT(other->actionsOpacity(), 1.0);
        EXPECT_TRUE(other->actions()->isVisible()) << "fading, not gone";
        transition->setCurrentTime(motion.durationMs);
        EXPECT_NEAR(other->actionsOpacity(), c.to, 1e-9);
        EXPECT_EQ(other->actions()->isVisible(), c.to > 0.0);
        transition->stop();
    }

    XQUIStyle::setAnimationsEnabled(false);
    enter();
    EXPECT_EQ(other->actionsOpacity(), 1.0);
    EXPECT_TRUE(other->actions()->isVisible());
    EXPECT_FALSE(other->hoverTransition()->state() == QAbstractAnimation::Running);
    leave();
    EXPECT_EQ(other->actionsOpacity(), 0.0);
    EXPECT_FALSE(other->actions()->isVisible());
    XQUIStyle::setAnimationsEnabled(true);
}

// Draws each of the sidebar's transitions at a moment of its own clock.
struct SidebarClock {
    std::vector<QVariantAnimation*> animations;
    void hold() {
        for (QVariantAnimation* animation : animations)
            animation->pause();
    }
    void at(int ms) {
        for (QVariantAnimation* animation : animations)
            animation->setCurrentTime(std::min(ms, animation->duration()));
    }
};

// Turns the animations off for a test, and on again after it.
struct AnimationsOff {
    AnimationsOff() { XQUIStyle::setAnimationsEnabled(false); }
    ~AnimationsOff() { XQUIStyle::setAnimationsEnabled(true); }
};

// "Add Store" adds and selects the shop at once; only the drawing follows: the new row's height
// grows from nothing as it fades in, with the spring of response 0.5 s and damping 1, and the
// selected fill leaves the row that had it. A rebuild of the list midway keeps the row where it
// had come.
TEST_F(WindowTest, AddStoreBringsTheNewRowInWithTheSpringAndMovesTheFill) {
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    row(0)->selectStore();
    factory->gate->open();
    settle();
    SidebarView* sidebar = view->sidebar();
    XQSortableList* list = sidebar->list();
    sidebar->selectionFade()->finish();

    sidebar->addStore();
    SidebarClock clock{{sidebar->insertion(), sidebar->selectionFade()->animation()}};
    clock.hold();
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "New Store"}));
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("New Store"));
    view->setShowStoreInfo(false);
    drain();
    const XQUIStyle::Motion motion = SidebarView::addStoreMotion();
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.5, 1.0);
    EXPECT_EQ(motion.durationMs, spring.durationMs);
    EXPECT_EQ(motion.curve, spring.curve);
    for (QVariantAnimation* animation : clock.animations) {
        EXPECT_EQ(animation->duration(), motion.durationMs);
        EXPECT_EQ(animation->easingCurve(), motion.curve);
    }
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(row(2)->item().id, "New Store");
    const auto height = [&](int index) { return list->visualRect(list->model()->index(index, 0)).height(); };
    const int natural = row(2)->sizeHint().height();
    const int above = height(1);
    ASSERT_GT(natural, 0);

    clock.at(0);
    EXPECT_EQ(height(2), 0);
    EXPECT_EQ(list->rowOpacity(2), 0.0);
    EXPECT_TRUE(row(2)->isSelected()) << "the selection changed at once";
    EXPECT_EQ(row(2)->selectionHighlight(), 1.0) << "the fill comes in with its row";
    EXPECT_EQ(row(0)->selectionHighlight(), 1.0);

    clock.at(motion.durationMs / 2);
    const int midway = height(2);
    const qreal midwayOpacity = list->rowOpacity(2);
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, natural);
    EXPECT_GT(midwayOpacity, 0.0);
    EXPECT_LT(midwayOpacity, 1.0);
    EXPECT_GT(row(0)->selectionHighlight(), 0.0);
    EXPECT_LT(row(0)->selectionHighlight(), 1.0);
    EXPECT_EQ(row(1)->selectionHighlight(), 0.0);
    EXPECT_EQ(height(1), above);
    EXPECT_EQ(row(2)->geometry().top(), list->visualRect(list->model()->index(2, 0)).top());
    sidebar->refresh();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(height(2), midway);
    EXPECT_EQ(list->rowOpacity(2), midwayOpacity);
    EXPECT_TRUE(sidebar->insertingId());

    clock.at(motion.durationMs);
    EXPECT_EQ(height(2), natural);
    EXPECT_EQ(list->rowOpacity(2), 1.0);
    EXPECT_EQ(row(2)->graphicsEffect(), nullptr) << "drawn straight once it is wholly there";
    EXPECT_EQ(row(0)->selectionHighlight(), 0.0);
    EXPECT_EQ(row(2)->selectionHighlight(), 1.0);
    EXPECT_FALSE(sidebar->insertingId());
    EXPECT_FALSE(sidebar->selectionFade()->isFading());
}

// A shop added to a list longer than the sidebar: the list scrolls so that its row shows, whole
// once it has come in.
TEST_F(WindowTest, AnAddedRowBelowTheEndOfTheSidebarIsScrolledIntoView) {
    std::vector<XQWoo> shops;
    for (int i = 0; i < 40; ++i)
        shops.push_back(shop("s" + std::to_string(i), "Shop " + std::to_string(i)));
    open(std::move(shops), QSize(1200, 700));
    XQSortableList* list = view->sidebar()->list();
    list->scrollToTop();
    drain();
    const QModelIndex last = list->model()->index(39, 0);
    ASSERT_FALSE(list->viewport()->rect().intersects(list->visualRect(last))) << "the list is longer";

    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    ASSERT_TRUE(waitFor([&] { return !view->sidebar()->insertingId(); }));
    drain();
    ASSERT_EQ(list->count(), 41);
    const QRect added = list->visualRect(list->model()->index(40, 0));
    EXPECT_EQ(added.height(), row(40)->sizeHint().height());
    EXPECT_TRUE(list->viewport()->rect().contains(added));
    EXPECT_TRUE(row(40)->isVisible());
}

// The current shop's row is in view: at start, where the list opens scrolled to the remembered
// shop of a list longer than the sidebar, after a key moves the selection, and after "Add Store".
TEST_F(WindowTest, TheSelectedRowIsInViewAtStartAfterAKeyAndAfterAnAdd) {
    {
        auto first = makeManager();
        std::vector<XQWoo> shops;
        for (int i = 0; i < 40; ++i)
            shops.push_back(shop("s" + std::to_string(i), "Shop " + std::to_string(i)));
        first->setWooList(std::move(shops));
        first->setCurrentStoreId("s34");
        drain();
    }
    open({}, QSize(1200, 700));
    XQSortableList* list = view->sidebar()->list();
    ASSERT_EQ(list->count(), 40);
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list is longer than the sidebar";
    const auto inView = [&](int row) {
        return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
    };
    EXPECT_TRUE(waitFor([&] { return inView(34); })) << "the remembered shop at start";
    EXPECT_TRUE(row(34)->isRemembered());
    // As the person drags the scroll bar to its top.
    const auto scrollToTop = [&] {
        list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        drain();
    };

    // The person scrolls away; the keys bring the selection back into view, and on.
    scrollToTop();
    ASSERT_FALSE(inView(34));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("s34"));
    EXPECT_TRUE(waitFor([&] { return inView(34); })) << "after a key";
    scrollToTop();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("s35"));
    EXPECT_TRUE(waitFor([&] { return inView(35); })) << "after a second key";

    scrollToTop();
    view->sidebar()->addStore();
    view->setShowStoreInfo(false);
    ASSERT_TRUE(waitFor([&] { return !view->sidebar()->insertingId(); }));
    ASSERT_EQ(list->count(), 41);
    EXPECT_TRUE(waitFor([&] { return inView(40); })) << "after an add";
}

// The added row removed before it has come in wholly leaves nothing moving: its transition ends
// with it, and the next "Add Store" brings its own row in from the start; one more shows the one
// before wholly.
TEST_F(WindowTest, AnAddedRowRemovedWhileComingInLeavesNothingBehind) {
    open({shop("a", "Shop A")}, QSize(1200, 700));
    SidebarView* sidebar = view->sidebar();
    sidebar->addStore();
    SidebarClock clock{{sidebar->insertion(), sidebar->selectionFade()->animation()}};
    clock.hold();
    view->setShowStoreInfo(false);
    drain();
    clock.at(SidebarView::addStoreMotion().durationMs / 2);
    QPointer<XQWooStoreTitleForListView> coming = row(1);
    ASSERT_FALSE(coming.isNull());
    ASSERT_LT(sidebar->list()->rowOpacity(1), 1.0);

    coming->removeStore();
    drain();
    EXPECT_TRUE(coming.isNull());
    EXPECT_EQ(ids(), std::vector<std::string>{"a"});
    ASSERT_EQ(sidebar->list()->count(), 1);
    EXPECT_FALSE(sidebar->insertingId());
    EXPECT_NE(sidebar->insertion()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(sidebar->list()->rowOpacity(0), 1.0);
    // Its picture leaves with the removal (ARemovalDuringAnAddAndAnAddDuringARemovalLeaveNothingBehind);
    // here the removal is taken to its end.
    sidebar->removal()->setCurrentTime(SidebarView::removeStoreMotion().durationMs);
    EXPECT_TRUE(sidebar->list()->leavingRows().empty());
    clock.at(SidebarView::addStoreMotion().durationMs);
    EXPECT_EQ(row(0)->selectionHighlight(), 0.0);

    // Another "Add Store", its row held where it starts; the sheet it opens closed.
    const auto addHeld = [&] {
        sidebar->addStore();
        sidebar->insertion()->pause();
        view->setShowStoreInfo(false);
        drain();
    };
    addHeld();
    ASSERT_EQ(sidebar->list()->count(), 2);
    sidebar->insertion()->setCurrentTime(0);
    EXPECT_EQ(sidebar->list()->rowOpacity(1), 0.0);
    EXPECT_EQ(sidebar->insertingId(), std::optional<std::string>("New Store"));

    // Another shop added before this one came in wholly: this one shows wholly, the new one comes.
    addHeld();
    ASSERT_EQ(sidebar->list()->count(), 3);
    sidebar->insertion()->setCurrentTime(0);
    EXPECT_EQ(sidebar->list()->rowOpacity(1), 1.0);
    EXPECT_EQ(sidebar->list()->visualRect(sidebar->list()->indexOfRow(1)).height(),
              row(1)->sizeHint().height());
    EXPECT_EQ(sidebar->list()->rowOpacity(2), 0.0);
    EXPECT_EQ(sidebar->insertingId(), std::optional<std::string>("New Store 2"));
}

// A tap on a row, or an Up or Down key, makes its shop current at once; the selected fill grows
// on the row with the spring of response 0.25 s and damping 0.8 while it leaves the other.
TEST_F(WindowTest, TheSelectedFillFollowsATapOrAKeyWithTheSpring) {
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    row(0)->selectStore();
    factory->gate->open();
    settle();
    XQStoreSelectionFade* fade = view->sidebar()->selectionFade();
    fade->finish();
    const XQUIStyle::Motion motion = XQStoreSelectionFade::tapMotion();
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.25, 0.8);
    const QColor primary = XQUIStyle::color(XQUIColor::primary);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent);
    const auto titleColour = [&](int index) {
        return row(index)->titleLabel()->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(motion.durationMs, spring.durationMs);
    EXPECT_EQ(motion.curve, spring.curve);

    struct Case {
        const char* what;
        std::function<void()> act;
        int from;
        int to;
    };
    const Case cases[] = {
        {"a tap on the second row",
         [&] { QTest::mouseClick(row(1), Qt::LeftButton, {}, QPoint(30, row(1)->height() / 2)); }, 0, 1},
        {"the Up key", [&] { QTest::keyClick(view->sidebar()->list(), Qt::Key_Up); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        QVariantAnimation* animation = fade->animation();
        animation->pause();
        EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>(row(c.to)->item().id));
        settle(); // the rows are made anew for the new selection
        EXPECT_EQ(animation->duration(), motion.durationMs);
        EXPECT_EQ(animation->easingCurve(), motion.curve);
        EXPECT_TRUE(row(c.to)->isSelected());
        EXPECT_FALSE(row(c.from)->isSelected());

        animation->setCurrentTime(0);
        EXPECT_EQ(row(c.to)->selectionHighlight(), 0.0);
        EXPECT_EQ(row(c.from)->selectionHighlight(), 1.0);
        // The titles keep the colour that reads on the fill as it is.
        EXPECT_EQ(titleColour(c.to), primary);
        EXPECT_EQ(titleColour(c.from), onAccent);
        animation->setCurrentTime(motion.durationMs / 4);
        for (int index : {c.from, c.to}) {
            EXPECT_GT(row(index)->selectionHighlight(), 0.0) << index;
            EXPECT_LT(row(index)->selectionHighlight(), 1.0) << index;
            EXPECT_NE(titleColour(index), primary) << index;
            EXPECT_NE(titleColour(index), onAccent) << index;
        }
        animation->setCurrentTime(motion.durationMs);
        EXPECT_EQ(row(c.to)->selectionHighlight(), 1.0);
        EXPECT_EQ(row(c.from)->selectionHighlight(), 0.0);
        EXPECT_EQ(titleColour(c.to), onAccent);
        EXPECT_EQ(titleColour(c.from), primary);
        EXPECT_FALSE(fade->isFading());
    }

    // The row already selected, tapped again, keeps its fill; the settings open without a fade.
    QTest::mouseClick(row(0), Qt::LeftButton, {}, QPoint(30, row(0)->height() / 2));
    EXPECT_FALSE(fade->isFading());
    EXPECT_EQ(row(0)->selectionHighlight(), 1.0);
    row(1)->openSettings();
    EXPECT_FALSE(fade->isFading());
    EXPECT_EQ(row(1)->selectionHighlight(), 1.0);
    EXPECT_EQ(row(0)->selectionHighlight(), 0.0);
}

// With animations off the added row, and the fill after a tap, show their end at once.
TEST_F(WindowTest, WithAnimationsOffTheAddedRowAndTheFillShowAtOnce) {
    const AnimationsOff off;
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    row(0)->selectStore();
    factory->gate->open();
    settle();
    SidebarView* sidebar = view->sidebar();
    XQSortableList* list = sidebar->list();

    sidebar->addStore();
    EXPECT_NE(sidebar->insertion()->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(sidebar->selectionFade()->isFading());
    view->setShowStoreInfo(false);
    drain();
    ASSERT_EQ(list->count(), 3);
    EXPECT_FALSE(sidebar->insertingId());
    EXPECT_EQ(list->visualRect(list->model()->index(2, 0)).height(), row(2)->sizeHint().height());
    EXPECT_EQ(list->rowOpacity(2), 1.0);
    EXPECT_EQ(row(2)->selectionHighlight(), 1.0);
    EXPECT_EQ(row(0)->selectionHighlight(), 0.0);

    QTest::mouseClick(row(1), Qt::LeftButton, {}, QPoint(30, row(1)->height() / 2));
    EXPECT_FALSE(sidebar->selectionFade()->isFading());
    settle();
    EXPECT_EQ(row(1)->selectionHighlight(), 1.0);
    EXPECT_EQ(row(2)->selectionHighlight(), 0.0);
}

// The row's Remove takes the shop out of the list at once; only the drawing follows, with the
// default animation (ease-in-out, 0.35 s): the row closes and fades where it stood while the rows
// below move up. Nothing of it can be clicked or selected while it leaves, a rebuild of the list
// keeps it where it had come, and at the end nothing of it is left.
TEST_F(WindowTest, ARemovedShopsRowClosesAndFadesWhileTheRowsBelowMoveUp) {
    open({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")}, QSize(1200, 700));
    row(1)->selectStore();
    factory->gate->open();
    settle();
    SidebarView* sidebar = view->sidebar();
    XQSortableList* list = sidebar->list();
    sidebar->selectionFade()->finish();
    const auto top = [&](int index) { return list->visualRect(list->indexOfRow(index)).top(); };
    const int natural = row(1)->sizeHint().height();
    const int removedTop = top(1);
    const int belowTop = top(2);
    ASSERT_GT(natural, 0);

    // Through the row's own button: the first click arms it, the second removes.
    XQDeleteButton* remove = row(1)->deleteButton();
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVariantAnimation* removal = sidebar->removal();
    removal->pause();
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"})) << "the list changed at once";
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
    drain();
    const XQUIStyle::Motion motion = SidebarView::removeStoreMotion();
    const XQUIStyle::Motion standard = XQUIStyle::defaultAnimation();
    EXPECT_EQ(motion.durationMs, standard.durationMs);
    EXPECT_EQ(motion.curve, standard.curve);
    EXPECT_EQ(removal->duration(), motion.durationMs);
    EXPECT_EQ(removal->easingCurve(), motion.curve);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(row(1)->item().id, "c");
    ASSERT_TRUE(sidebar->isRemoving());
    const auto leaving = [&] {
        const auto rows = list->leavingRows();
        return rows.size() == 1 ? rows[0] : XQSortableList::LeavingRow{};
    };
    const auto leavingHeight = [&] { return list->visualRect(leaving().index).height(); };

    removal->setCurrentTime(0);
    ASSERT_TRUE(leaving().index.isValid());
    EXPECT_EQ(leaving().index.row(), 1) << "where its row stood";
    EXPECT_EQ(leavingHeight(), natural);
    EXPECT_EQ(leaving().opacity, 1.0);
    EXPECT_EQ(top(1), belowTop);

    removal->setCurrentTime(motion.durationMs / 2);
    const int midway = leavingHeight();
    const qreal midwayOpacity = leaving().opacity;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, natural);
    EXPECT_GT(midwayOpacity, 0.0);
    EXPECT_LT(midwayOpacity, 1.0);
    EXPECT_EQ(top(1), belowTop - (natural - midway)) << "the rows below move up as it closes";
    EXPECT_EQ(row(1)->geometry().top(), top(1));
    // A click where it is selects nothing, and a rebuild keeps it as it was.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(leaving().index).center());
    drain();
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().empty());
    EXPECT_EQ(list->listModel()->flags(leaving().index), Qt::NoItemFlags);
    sidebar->refresh();
    EXPECT_EQ(leavingHeight(), midway);
    EXPECT_EQ(leaving().opacity, midwayOpacity);
    EXPECT_EQ(leaving().index.row(), 1);

    removal->setCurrentTime(motion.durationMs);
    EXPECT_FALSE(sidebar->isRemoving());
    EXPECT_TRUE(list->leavingRows().empty());
    EXPECT_EQ(list->listModel()->rowCount(), 2);
    EXPECT_EQ(top(1), removedTop) << "the row below stands where the removed one stood";
    EXPECT_EQ(row(1)->item().id, "c");
}

// A shop removed while its row comes in leaves from as far as it had come, and its coming in ends;
// "Add Store" while a row leaves brings the new row in from nothing beside the leaving one; a
// removal while another goes on ends that one at once. Each leaves nothing behind.
TEST_F(WindowTest, ARemovalDuringAnAddAndAnAddDuringARemovalLeaveNothingBehind) {
    open({shop("a", "Shop A")}, QSize(1200, 700));
    SidebarView* sidebar = view->sidebar();
    XQSortableList* list = sidebar->list();
    const auto addHeld = [&] {
        sidebar->addStore();
        sidebar->insertion()->pause();
        view->setShowStoreInfo(false);
        drain();
    };
    const auto heightOf = [&](const QModelIndex& index) { return list->visualRect(index).height(); };
    const int addMs = SidebarView::addStoreMotion().durationMs;
    const int removeMs = SidebarView::removeStoreMotion().durationMs;

    addHeld();
    sidebar->insertion()->setCurrentTime(addMs / 2);
    ASSERT_EQ(list->count(), 2);
    const qreal cameIn = list->rowOpacity(1);
    const int cameHeight = heightOf(list->indexOfRow(1));
    ASSERT_GT(cameIn, 0.0);
    ASSERT_LT(cameIn, 1.0);

    row(1)->removeStore();
    sidebar->removal()->pause();
    EXPECT_FALSE(sidebar->insertingId());
    EXPECT_NE(sidebar->insertion()->state(), QAbstractAnimation::Running);
    drain();
    ASSERT_EQ(list->count(), 1);
    ASSERT_EQ(list->leavingRows().size(), 1u);
    sidebar->removal()->setCurrentTime(0);
    EXPECT_NEAR(list->leavingRows()[0].opacity, cameIn, 1e-9);
    EXPECT_EQ(heightOf(list->leavingRows()[0].index), cameHeight);
    sidebar->removal()->setCurrentTime(removeMs / 2);
    EXPECT_LT(list->leavingRows()[0].opacity, cameIn);

    // The freed id added again while its old row leaves: a row of its own comes in after it.
    addHeld();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(row(1)->item().id, "New Store");
    ASSERT_EQ(list->leavingRows().size(), 1u);
    EXPECT_EQ(list->leavingRows()[0].index.row(), 1);
    EXPECT_EQ(list->indexOfRow(1).row(), 2);
    sidebar->insertion()->setCurrentTime(0);
    EXPECT_EQ(list->rowOpacity(1), 0.0);
    EXPECT_EQ(heightOf(list->indexOfRow(1)), 0);
    sidebar->removal()->setCurrentTime(removeMs);
    sidebar->insertion()->setCurrentTime(addMs);
    EXPECT_TRUE(list->leavingRows().empty());
    EXPECT_FALSE(sidebar->isRemoving());
    EXPECT_FALSE(sidebar->insertingId());
    EXPECT_EQ(list->listModel()->rowCount(), 2);
    EXPECT_EQ(list->rowOpacity(1), 1.0);
    EXPECT_EQ(row(1)->graphicsEffect(), nullptr);
    EXPECT_EQ(heightOf(list->indexOfRow(1)), row(1)->sizeHint().height());

    // Two removals one after the other: the first one's row goes at once when the second begins.
    row(0)->removeStore();
    sidebar->removal()->pause();
    drain();
    ASSERT_EQ(list->leavingRows().size(), 1u);
    EXPECT_EQ(list->leavingRows()[0].index.row(), 0);
    row(0)->removeStore();
    sidebar->removal()->pause();
    drain();
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(list->count(), 0);
    ASSERT_EQ(list->leavingRows().size(), 1u) << "only the second shop's row leaves";
    sidebar->removal()->setCurrentTime(0);
    EXPECT_EQ(list->leavingRows()[0].opacity, 1.0);
    sidebar->removal()->setCurrentTime(removeMs);
    EXPECT_TRUE(list->leavingRows().empty());
    EXPECT_EQ(list->listModel()->rowCount(), 0);
    drain();
    EXPECT_TRUE(list->viewport()->findChildren<XQWooStoreTitleForListView*>().empty())
        << "no row widget is left behind";
}

// The action buttons come and go with the selected fill, on the tap's spring: the row that becomes
// selected shows them as its fill comes, the row that was selected hides them as its fill goes,
// the pointer being on neither.
TEST_F(WindowTest, TheRowsActionButtonsComeAndGoWithTheSelectedFill) {
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    row(0)->selectStore();
    factory->gate->open();
    settle();
    XQStoreSelectionFade* fade = view->sidebar()->selectionFade();
    fade->finish();
    QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
    drain();
    const XQUIStyle::Motion motion = XQStoreSelectionFade::tapMotion();

    struct Case {
        const char* what;
        std::function<void()> act;
        int from;
        int to;
    };
    const Case cases[] = {
        {"the Down key", [&] { QTest::keyClick(view->sidebar()->list(), Qt::Key_Down); }, 0, 1},
        {"the row's tap action", [&] { row(0)->selectStore(); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        QVariantAnimation* animation = fade->animation();
        animation->pause();
        settle(); // the rows are made anew for the new selection
        ASSERT_FALSE(row(c.to)->isHovering());
        ASSERT_FALSE(row(c.from)->isHovering());
        EXPECT_EQ(animation->duration(), motion.durationMs);
        EXPECT_EQ(animation->easingCurve(), motion.curve);
        EXPECT_TRUE(row(c.to)->isSelected()) << "the selection changed at once";

        animation->setCurrentTime(0);
        EXPECT_EQ(row(c.to)->actionsOpacity(), 0.0);
        EXPECT_FALSE(row(c.to)->actions()->isVisible());
        EXPECT_EQ(row(c.from)->actionsOpacity(), 1.0);
        EXPECT_TRUE(row(c.from)->actions()->isVisible());

        animation->setCurrentTime(motion.durationMs / 4);
        for (int index : {c.from, c.to}) {
            EXPECT_GT(row(index)->actionsOpacity(), 0.0) << index;
            EXPECT_LT(row(index)->actionsOpacity(), 1.0) << index;
            EXPECT_TRUE(row(index)->actions()->isVisible()) << index;
        }
        EXPECT_NEAR(row(c.to)->actionsOpacity(), row(c.to)->selectionHighlight(), 1e-9);

        animation->setCurrentTime(motion.durationMs);
        EXPECT_EQ(row(c.to)->actionsOpacity(), 1.0);
        EXPECT_TRUE(row(c.to)->actions()->isVisible());
        EXPECT_EQ(row(c.from)->actionsOpacity(), 0.0);
        EXPECT_FALSE(row(c.from)->actions()->isVisible());
    }
}

// A click on a shop's row selects it and the rows are made anew, shown before the list places
// them: only the row under the pointer, which stood still, shows its buttons afterwards, not the
// rows shown where it stands on their way to their places.
TEST_F(WindowTest, AfterASelectionOnlyTheRowUnderThePointerShowsItsButtons) {
    open({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")}, QSize(1200, 700));
    factory->gate->open();
    for (int clicked : {0, 2, 1}) {
        SCOPED_TRACE(clicked);
        XQWooStoreTitleForListView* target = row(clicked);
        const QPoint at = target->rect().center();
        QCursor::setPos(target->mapToGlobal(at));
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        settle(); // the rows are made anew for the new selection
        view->sidebar()->selectionFade()->finish();
        drain();
        ASSERT_TRUE(row(clicked)->isSelected());
        for (int index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(row(index)->isHovering(), index == clicked);
            EXPECT_EQ(row(index)->actions()->isVisible(), index == clicked);
        }
    }
    // The pointer leaves the rows, as the other tests expect it.
    QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
}

// A row made anew under a pointer standing still shows its buttons; once the pointer moves off it
// they go, however the selection moved away from it (a key, another row's tap, a change the
// manager announced), wherever the pointer goes: the list's empty part, the detail pane, out of
// the window.
TEST_F(WindowTest, ARowsButtonsGoWhenThePointerLeavesItAfterTheSelectionMoved) {
    open({shop("a", "Shop A"), shop("b", "Shop B")}, QSize(1200, 700));
    factory->gate->open();
    XQUIStyle::setAnimationsEnabled(false);
    XQSortableList* list = view->sidebar()->list();
    struct Away {
        const char* what;
        std::function<QPoint()> at;
    };
    const Away aways[] = {
        {"the list's empty part",
         [&] { return list->viewport()->mapToGlobal(QPoint(10, list->viewport()->height() - 10)); }},
        {"the detail pane", [&] { return view->detail()->mapToGlobal(view->detail()->rect().center()); }},
        {"out of the window", [&] { return view->mapToGlobal(QPoint(view->width() + 50, 10)); }},
    };
    struct Move {
        const char* what;
        std::function<void()> act;
    };
    const Move moves[] = {
        {"the Up key", [&] { QTest::keyClick(list, Qt::Key_Up); }},
        {"the other row's tap", [&] { row(0)->selectStore(); }},
        {"the manager's change", [&] { manager->setCurrentStoreId(std::string("a")); }},
    };
    for (const Move& move : moves)
        for (const Away& away : aways) {
            SCOPED_TRACE(std::string(move.what) + ", then " + away.what);
            XQWooStoreTitleForListView* second = row(1);
            const QPoint on = second->rect().center();
            QCursor::setPos(second->mapToGlobal(on));
            QTest::mouseClick(second, Qt::LeftButton, {}, on);
            settle(); // the rows are made anew for the new selection
            ASSERT_TRUE(row(1)->isSelected());
            list->setFocus();
            move.act();
            settle();
            ASSERT_TRUE(row(0)->isSelected());
            ASSERT_TRUE(row(1)->isHovering()) << "the pointer still stands on it";
            EXPECT_TRUE(row(1)->actions()->isVisible());

            QCursor::setPos(away.at());
            drain();
            EXPECT_FALSE(row(1)->isHovering());
            EXPECT_FALSE(row(1)->actions()->isVisible());
            EXPECT_TRUE(row(0)->actions()->isVisible()) << "the selected row keeps them";
        }
    XQUIStyle::setAnimationsEnabled(true);
    QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
}

// While the shop's icon is on its way, a small spinner framed 16 x 16 stands in the middle of the
// badge in place of the bag; the icon replaces it once it comes.
TEST_F(WindowTest, WhileTheIconLoadsTheBadgeShowsASpinner) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    auto held = testShop.hold(xq::testshop::Route::prefix("GET", "/favicon.ico"));
    // Not selected: no download, so no announcement rebuilds the row while the icon is held.
    open({XQWoo("a", "Shop A", testShop.baseUrl(), "ck_a", "cs_a", std::nullopt, std::nullopt)});
    ASSERT_TRUE(held.waitUntilHeld());
    drain();
    XQWooStoreTitleForListView* shown = row(0);
    ASSERT_NE(shown, nullptr);
    QWidget* spinner = shown->faviconSpinner();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(shown));
    auto* fallback = shown->findChild<QLabel*>(QStringLiteral("fallbackSymbol"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_FALSE(fallback->isVisibleTo(shown)) << "the bag stands in only for an icon that cannot be had";
    const QWidget* badge = shown->findChild<QWidget*>(QStringLiteral("faviconBadge"));
    ASSERT_NE(badge, nullptr);
    const QWidget* frame = spinner->parentWidget();
    EXPECT_EQ(frame->size(), QSize(16, 16));
    EXPECT_EQ(QRect(frame->mapTo(badge, QPoint(0, 0)), frame->size()).center(), badge->rect().center());
    EXPECT_EQ(QRect(spinner->mapTo(frame, QPoint(0, 0)), spinner->size()).center(), frame->rect().center());

    held.release();
    const auto icon = [&]() -> XQCachedImage* {
        XQWooStoreTitleForListView* now = row(0);
        return now ? now->findChild<XQCachedImage*>() : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return icon() && icon()->state() == XQCachedImage::State::Loaded; }));
    drain();
    EXPECT_TRUE(icon()->isVisibleTo(row(0)));
    EXPECT_FALSE(row(0)->faviconSpinner()->isVisibleTo(row(0)));
}

TEST_F(WindowTest, TheSelectedTabStaysWhenAnotherShopIsSelected) {
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    row(0)->selectStore();
    drain();
    ASSERT_FALSE(view->detail()->showsEmptyState());
    EXPECT_EQ(view->detail()->toolbar()->titleLabel()->text(), QStringLiteral("Shop A"));

    clickSegment(view->detail()->toolbar()->picker(), 1);
    drain();
    EXPECT_EQ(view->selectedTab(), 1);
    QWidget* couponsOfA = view->detail()->tabContent();
    ASSERT_NE(couponsOfA, nullptr);

    row(1)->selectStore();
    drain();
    EXPECT_EQ(view->selectedTab(), 1);
    EXPECT_TRUE(view->detail()->toolbar()->picker()->isSelected(QStringLiteral("Coupons")));
    EXPECT_EQ(view->detail()->toolbar()->titleLabel()->text(), QStringLiteral("Shop B"));

    // Any number past the coupons shows the search.
    view->setSelectedTab(7);
    drain();
    EXPECT_TRUE(view->detail()->toolbar()->picker()->isSelected(QStringLiteral("Search")));
}

TEST_F(WindowTest, RowsShowTitleHostAndTheirActions) {
    open({XQWoo("a", "", "https://shop.example.com/store/path", "k", "s", std::nullopt, std::nullopt),
          XQWoo("b", "   ", "shop.example.com", "k", "s", std::nullopt, std::nullopt)});
    EXPECT_EQ(row(0)->titleLabel()->text(), QStringLiteral("Untitled Store"));
    ASSERT_NE(row(0)->hostLabel(), nullptr);
    EXPECT_EQ(row(0)->hostLabel()->text(), QStringLiteral("shop.example.com"));
    EXPECT_EQ(row(0)->faviconUrl(), QUrl(QStringLiteral("https://shop.example.com/favicon.ico")));
    EXPECT_EQ(row(1)->titleLabel()->text(), QStringLiteral("   "));
    EXPECT_EQ(row(1)->hostLabel(), nullptr);
    EXPECT_FALSE(row(1)->faviconUrl());

    EXPECT_FALSE(row(0)->actions()->isVisible());
    EXPECT_EQ(row(0)->spinner(), nullptr);
    row(0)->openSettings();
    drain();
    EXPECT_TRUE(row(0)->actions()->isVisible());
    EXPECT_TRUE(view->showStoreInfo());
    // The shop's store never reaches its shop: it downloads, or it failed and says why in the
    // spinner's place (there is no network here), never both.
    EXPECT_NE(row(0)->spinner() != nullptr, !row(0)->failureReason().isEmpty());
    EXPECT_EQ(row(1)->spinner(), nullptr);
}

TEST_F(WindowTest, ARowShowsTheFaviconItsShopServes) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    open({XQWoo("a", "Shop A", testShop.baseUrl(), "ck_a", "cs_a", std::nullopt, std::nullopt)});
    ASSERT_TRUE(row(0)->faviconUrl());
    const QString url = row(0)->faviconUrl()->toString();
    EXPECT_EQ(url, QString::fromStdString(testShop.baseUrl() + "/favicon.ico"));
    const QString onDisk = XQImageCache::shared().diskPath(url);
    EXPECT_TRUE(onDisk.startsWith(cacheHome() + QLatin1Char('/'))) << onDisk.toStdString();

    // The sidebar may rebuild its rows meanwhile: always ask the row shown now.
    const auto icon = [&]() -> XQCachedImage* {
        XQWooStoreTitleForListView* shown = row(0);
        return shown ? shown->findChild<XQCachedImage*>() : nullptr;
    };
    ASSERT_NE(icon(), nullptr);
    ASSERT_TRUE(waitFor([&] { return icon() && icon()->state() != XQCachedImage::State::Loading; }));
    ASSERT_EQ(icon()->state(), XQCachedImage::State::Loaded);
    EXPECT_TRUE(icon()->isVisibleTo(row(0))) << "the bag symbol still stands in";
    // In the middle of its badge's circle.
    const QWidget* badge = row(0)->findChild<QWidget*>(QStringLiteral("faviconBadge"));
    ASSERT_NE(badge, nullptr);
    drain();
    EXPECT_EQ(QRect(icon()->mapTo(badge, QPoint(0, 0)), icon()->size()).center(), badge->rect().center());

    // The shop's icon is 32 by 32, a dark frame around its colour.
    const QImage shown = icon()->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(0x7F, 0x54, 0xB3));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0x20, 0x20, 0x20));
    const QImage saved(onDisk);
    ASSERT_FALSE(saved.isNull()) << "the download is kept in the disk cache";
    EXPECT_EQ(saved.convertToFormat(shown.format()), shown);

    int fetches = 0;
    for (const auto& request : testShop.requests())
        fetches += request.method == "GET" && request.target == "/favicon.ico";
    EXPECT_EQ(fetches, 1);
}

TEST_F(WindowTest, AnAddedShopDownloadsItsProductsOnceItsAddressAndKeysAreTypedAndTheSheetClosed) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    for (int id = 1; id <= 3; ++id)
        testShop.addProduct(xq::testshop::Json{{"id", id},
                                               {"name", "P" + std::to_string(id)},
                                               {"price", "1.00"},
                                               {"images", xq::testshop::Json::array()}});
    factory->gate->open();
    open();
    QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    drain();
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_TRUE(manager->currentWooStore()->productList().empty());

    const std::vector<std::pair<size_t, QString>> typing{{1, QString::fromStdString(testShop.baseUrl())},
                                                         {2, QStringLiteral("ck_live")},
                                                         {3, QStringLiteral("cs_live")}};
    for (const auto& [index, text] : typing) {
        ASSERT_NE(view->storeInfoSheet(), nullptr);
        XQUITextField* field = view->storeInfoSheet()->fields()[index];
        type(field, text);
        field->commit();
        drain();
    }
    EXPECT_EQ(manager->wooList()[0].serverUrl, testShop.baseUrl());
    EXPECT_EQ(manager->wooList()[0].user.user, "ck_live");
    // The stores follow the record once the edit is over.
    view->storeInfoSheet()->doneButton()->click();
    drain();

    const size_t count = testShop.products().size();
    ASSERT_TRUE(waitFor([&] { return manager->currentWooStore()->productList().size() == count; }));
    EXPECT_EQ(manager->currentWooStore()->status(), XQWooStoreStatus::done);
    EXPECT_EQ(manager->currentWooStore()->woo().user.hidden, "cs_live");
    EXPECT_TRUE(waitFor([&] { return row(0) && row(0)->spinner() == nullptr; }));
    testShop.releaseAll();
    settle();
}

// Real stores on the network, coupons included; counts what it made as its base does.
class NetworkStoreFactory : public GatedStoreFactory {
public:
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo& woo) override {
        couponRecords.push_back(woo);
        return std::make_shared<XQWooCouponStore>(woo);
    }
};

// Changes the field's text as a user would from where it stands: typing on at its end, Backspace
// for a shortened text, else replacing it.
void editTo(XQUITextField* field, const QString& text) {
    QLineEdit* edit = field->lineEdit();
    const QString now = edit->text();
    edit->end(false);
    if (text.startsWith(now)) {
        QTest::keyClicks(edit, text.mid(now.size()));
    } else if (now.startsWith(text)) {
        for (qsizetype i = text.size(); i < now.size(); ++i)
            QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
        type(field, text);
    }
}

// Two local shops whose addresses differ by the last digit of the port: the one the user means,
// and the one a pause before that digit would reach.
bool startOnNeighbourPorts(xq::testshop::TestShop& shortened, xq::testshop::TestShop& meant) {
    const int first = 1024;
    const int last = 6553; // ten times it plus a digit is still a port
    const int offset = int(::getpid() % (last - first));
    for (int tries = 0; tries < 300; ++tries) {
        const int port = first + (offset + tries * 17) % (last - first + 1);
        if (!shortened.start(uint16_t(port)))
            continue;
        for (int digit = 0; digit <= 9; ++digit)
            if (meant.start(uint16_t(port * 10 + digit)))
                return true;
        shortened.stop();
    }
    return false;
}

std::string basic(const std::string& key, const std::string& secret) {
    return "Basic " + QByteArray::fromStdString(key + ":" + secret).toBase64().toStdString();
}

// Each field commits after a pause in typing; a pause in the middle of an address or a key
// commits a text the user has not finished.
struct PauseCase {
    const char* name;
    // The shop's keys before the sheet opens, at the address meant; none: made by "Add Store".
    std::optional<std::pair<std::string, std::string>> keysBefore;
    // (field, text committed after a pause); "{meant}" and "{shortened}" stand for the addresses.
    std::vector<std::pair<size_t, std::string>> pauses;
    bool storesMadeAnew;
};

class TypingPauseTest : public WindowFixture, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(TypingPauseTest, NothingIsSentToOrWithWhatIsStillBeingTyped) {
    const PauseCase& c = GetParam();
    xq::testshop::TestShop shortened;
    xq::testshop::TestShop meant;
    ASSERT_TRUE(startOnNeighbourPorts(shortened, meant)) << "no two free ports";
    for (auto* shop : {&shortened, &meant}) {
        shop->setCredentials("ck_live", "cs_live");
        for (int id = 1; id <= 3; ++id)
            shop->addProduct(xq::testshop::Json{{"id", id},
                                                {"name", "P" + std::to_string(id)},
                                                {"price", "1.00"},
                                                {"images", xq::testshop::Json::array()}});
        shop->addCoupon(xq::testshop::Json{{"id", 1}, {"code", "SAVE5"}, {"amount", "5.00"}});
    }
    const auto expand = [&](std::string text) {
        for (const auto& [name, shop] :
             {std::pair{std::string("{meant}"), &meant}, {"{shortened}", &shortened}})
            if (const auto at = text.find(name); at != std::string::npos)
                text.replace(at, name.size(), shop->baseUrl());
        return QString::fromStdString(text);
    };

    factory = std::make_shared<NetworkStoreFactory>();
    if (c.keysBefore) {
        open({XQWoo("s", "Shop", meant.baseUrl(), c.keysBefore->first, c.keysBefore->second, std::nullopt,
                    std::nullopt)});
        row(0)->openSettings();
    } else {
        open();
        QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    }
    drain();
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    const size_t madeBefore = factory->wooRecords.size();
    const std::string secretBefore = manager->wooList()[0].user.hidden;
    for (const auto& [index, text] : c.pauses) {
        XQUITextField* field = view->storeInfoSheet()->fields()[index];
        editTo(field, expand(text));
        field->commit();
        drain();
        const XQWoo& record = manager->wooList()[0];
        // The secret stays in the sheet until it closes.
        const std::string committed[] = {record.title, record.serverUrl, record.user.user,
                                         record.user.hidden};
        if (index == 3) {
            ASSERT_EQ(record.user.hidden, secretBefore) << "the secret left the sheet while it was typed";
            ASSERT_EQ(field->localText(), expand(text));
        } else {
            ASSERT_EQ(QString::fromStdString(committed[index]), expand(text))
                << "the pause committed the text";
        }
        EXPECT_EQ(factory->wooRecords.size(), madeBefore) << "stores made from a text still being typed";
        EXPECT_EQ(factory->couponRecords.size(), madeBefore);
    }

    view->storeInfoSheet()->doneButton()->click();
    drain();
    EXPECT_EQ(factory->wooRecords.size(), madeBefore + (c.storesMadeAnew ? 1 : 0));
    ASSERT_TRUE(waitFor([&] {
        return manager->currentWooStore() && manager->currentWooStore()->productList().size() == 3 &&
               manager->currentCouponStore() && manager->currentCouponStore()->couponList().size() == 1 &&
               !manager->currentCouponStore()->isDownloading();
    }));
    settle();

    for (const auto& request : shortened.requests())
        ADD_FAILURE() << "the shortened address got " << request.method << " " << request.target << " "
                      << request.header("Authorization");
    std::set<std::string> allowed{"", basic("ck_live", "cs_live")};
    if (c.keysBefore)
        allowed.insert(basic(c.keysBefore->first, c.keysBefore->second));
    for (const auto& request : meant.requests())
        EXPECT_TRUE(allowed.count(request.header("Authorization")))
            << request.target << " was sent with the keys " << request.header("Authorization");
    for (const XQWoo& made : factory->wooRecords)
        EXPECT_TRUE(made.serverUrl.empty() || made.serverUrl == meant.baseUrl()) << made.serverUrl;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingPauseTest,
    ::testing::Values(
        // Backspace in the address, a pause, the digit typed back: the address the shop had.
        PauseCase{"AddressShortenedAndRetyped",
                  std::pair<std::string, std::string>{"ck_live", "cs_live"},
                  {{1, "{shortened}"}, {1, "{meant}"}},
                  false},
        PauseCase{"NewShopAddressWithAPauseThenKeys",
                  std::nullopt,
                  {{1, "{shortened}"}, {1, "{meant}"}, {2, "ck_live"}, {3, "cs_live"}},
                  true},
        PauseCase{"NewShopKeysThenAddressWithAPause",
                  std::nullopt,
                  {{2, "ck_live"}, {3, "cs_live"}, {1, "{shortened}"}, {1, "{meant}"}},
                  true},
        PauseCase{"SecretWithAPause",
                  std::pair<std::string, std::string>{"ck_live", "cs_old"},
                  {{3, "cs_li"}, {3, "cs_live"}},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, EachCommittedFieldIsSavedAndTheSecretsNeverReachTheFiles) {
    open({shop("a", "Shop A")});
    XQWooStoreInfoView sheet(manager.get(), "a");
    sheet.show();
    const std::string secret = "cs_typed_0123456789";
    const std::string password = "wp typed 0123 4567";
    const struct {
        size_t field;
        std::string text;
        bool shownInFile;
    } typing[] = {
        {0, "Shop Renamed", true}, {1, "https://typed.example.com", true},
        {2, "ck_typed", true},     {3, secret, false},
        {4, "typed-admin", true},  {5, password, false},
    };
    std::string before = readFile(savedFile());
    for (const auto& step : typing) {
        SCOPED_TRACE(step.field);
        type(sheet.fields()[step.field], QString::fromStdString(step.text));
        EXPECT_TRUE(filesContaining(configHome(), step.text).empty()) << "saved before it was committed";
        QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
        sheet.fields()[step.field]->commit();
        drain();
        const std::string after = readFile(savedFile());
        // A secret stays in the sheet until it closes; then it goes to the credential store alone.
        if (step.shownInFile) {
            EXPECT_GE(saves.count(), 1);
            EXPECT_NE(after, before);
            EXPECT_NE(after.find(step.text), std::string::npos);
        } else {
            EXPECT_EQ(saves.count(), 0);
            EXPECT_EQ(after, before);
        }
        EXPECT_TRUE(filesContaining(configHome(), secret).empty());
        EXPECT_TRUE(filesContaining(configHome(), password).empty());
        before = after;
    }
    EXPECT_EQ(credentials->secret("a", xq::XQCredentialStore::Kind::ConsumerSecret), "cs_secret");
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
    sheet.accept();
    drain();
    EXPECT_GE(saves.count(), 1);
    EXPECT_EQ(credentials->secret("a", xq::XQCredentialStore::Kind::ConsumerSecret), secret);
    EXPECT_EQ(credentials->secret("a", xq::XQCredentialStore::Kind::WordPressPassword), password);
    EXPECT_TRUE(filesContaining(configHome(), secret).empty());
    EXPECT_TRUE(filesContaining(configHome(), password).empty());
    const XQWoo& saved = manager->wooList()[0];
    EXPECT_EQ(saved.user.hidden, secret);
    ASSERT_TRUE(saved.wpUser);
    EXPECT_EQ(saved.wpUser->user, "typed-admin");
    EXPECT_EQ(saved.wpUser->hidden, password);
}

// A shop list that cannot be saved says so under the list, until a save goes through.
TEST_F(WindowTest, AShopListThatCannotBeSavedIsToldUnderTheList) {
    open({shop("a", "Shop A")});
    EXPECT_EQ(view->sidebar()->saveFailureText(), QString());
    xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                          errno = EACCES;
                                          return -1;
                                      },
                                      {}});
    manager->appendStore(shop("b", "Shop B"));
    xq::setFileWriteFaultsForTesting({});
    drain();
    EXPECT_EQ(view->sidebar()->saveFailureText(), "The shop list could not be saved: Permission denied.");
    EXPECT_EQ(view->sidebar()->list()->count(), 2);
    manager->setCurrentStoreId("a");
    drain();
    EXPECT_EQ(view->sidebar()->saveFailureText(), QString());
}

TEST_F(WindowTest, RemoveTakesEveryRecordWithTheIdAndSavesTheList) {
    open({shop("a", "Shop A1"), shop("b", "Shop B"), shop("a", "Shop A2")});
    row(0)->removeStore();
    drain();
    EXPECT_EQ(ids(), std::vector<std::string>{"b"});
    EXPECT_EQ(view->sidebar()->list()->count(), 1);
    EXPECT_EQ(readFile(savedFile()).find("Shop A"), std::string::npos);
}

// "New Store" deleted through its row, then "Add Store": the freed id is taken again by a shop of
// its own, the other new shop keeps its id, and every row follows its own record.
TEST_F(WindowTest, DeletingTheNewStoreThenAddingAStoreGivesAFreshShopUnderTheFreedId) {
    open({shop("a", "Shop A")});
    auto addAndClose = [&] {
        QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
        drain();
        ASSERT_NE(view->storeInfoSheet(), nullptr);
        view->storeInfoSheet()->doneButton()->click();
        drain();
    };
    addAndClose();
    addAndClose();
    ASSERT_EQ(ids(), (std::vector<std::string>{"a", "New Store", "New Store 2"}));
    row(1)->selectStore();
    drain();
    const std::shared_ptr<XQWooStore> removedStore = manager->currentWooStore();
    ASSERT_NE(removedStore, nullptr);

    // The row's delete button takes two clicks: the first only arms it.
    XQDeleteButton* remove = row(1)->deleteButton();
    QTest::mouseClick(remove, Qt::LeftButton);
    drain();
    EXPECT_EQ(ids().size(), 3u);
    QTest::mouseClick(remove, Qt::LeftButton);
    drain();
    ASSERT_EQ(ids(), (std::vector<std::string>{"a", "New Store 2"}));
    ASSERT_EQ(view->sidebar()->list()->count(), 2);
    EXPECT_EQ(row(1)->titleLabel()->text(), QStringLiteral("New Store 2"));

    QTest::mouseClick(view->sidebar()->addButton(), Qt::LeftButton);
    drain();
    ASSERT_EQ(ids(), (std::vector<std::string>{"a", "New Store 2", "New Store"}));
    ASSERT_EQ(view->sidebar()->list()->count(), 3);
    EXPECT_EQ(row(2)->titleLabel()->text(), QStringLiteral("New Store"));
    EXPECT_TRUE(row(2)->isSelected());
    EXPECT_FALSE(row(1)->isSelected());
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("New Store"));
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_NE(manager->currentWooStore(), removedStore);
    EXPECT_FALSE(view->detail()->showsEmptyState());
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    EXPECT_EQ(view->storeInfoSheet()->id(), "New Store");

    // A title typed in the sheet reaches the new row alone, and the saved list.
    type(view->storeInfoSheet()->fields()[0], QStringLiteral("Second Shop"));
    view->storeInfoSheet()->fields()[0]->commit();
    drain();
    EXPECT_EQ(row(2)->titleLabel()->text(), QStringLiteral("Second Shop"));
    EXPECT_EQ(row(1)->titleLabel()->text(), QStringLiteral("New Store 2"));
    const auto saved = makeManager()->wooList();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1].title, "New Store 2");
    EXPECT_EQ(saved[2].id, "New Store");
    EXPECT_EQ(saved[2].title, "Second Shop");
}

TEST_F(WindowTest, TheSheetWritesEachCommittedFieldAndCreatesTheWordPressPairOnDemand) {
    open({shop("a", "Shop A")});
    XQWooStoreInfoView sheet(manager.get(), "a");
    sheet.show();
    const auto& fields = sheet.fields();
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0]->localText(), QStringLiteral("Shop A"));

    // A password stays in the sheet until it closes; then it reaches the record.
    type(fields[5], QStringLiteral("app pass"));
    fields[5]->commit();
    EXPECT_FALSE(manager->wooList()[0].wpUser);
    sheet.accept();
    ASSERT_TRUE(manager->wooList()[0].wpUser);
    EXPECT_EQ(manager->wooList()[0].wpUser->user, "");
    EXPECT_EQ(manager->wooList()[0].wpUser->hidden, "app pass");

    sheet.show();
    type(fields[5], QString());
    fields[5]->commit();
    sheet.accept();
    ASSERT_TRUE(manager->wooList()[0].wpUser);
    EXPECT_EQ(manager->wooList()[0].wpUser->hidden, "");
    sheet.show();

    // A pending edit of one field survives the refresh that another field's commit causes.
    type(fields[2], QStringLiteral("ck_typing"));
    type(fields[0], QStringLiteral("New title"));
    fields[0]->commit();
    drain();
    EXPECT_EQ(manager->wooList()[0].title, "New title");
    EXPECT_EQ(fields[2]->localText(), QStringLiteral("ck_typing"));
    fields[2]->commit();
    EXPECT_EQ(manager->wooList()[0].user.user, "ck_typing");
}

// A shop's details pasted from elsewhere are saved as the sheet shows them: one line each, and the
// address and the key without the blanks and line ends around them (an address saved with its line
// break made no URL).
TEST_F(WindowTest, PastedShopDetailsAreSavedAsTheSheetShowsThem) {
    open({shop("a", "Shop A")});
    struct Case {
        size_t field;
        QString pasted;
        std::string saved;
        std::string XQWoo::*member;
    };
    const Case cases[] = {
        {0, "Corner\nShop", "Corner Shop", &XQWoo::title},
        {1, "https://shop.example/\r\n", "https://shop.example/", &XQWoo::serverUrl},
        {1, "\thttps://shop.example/\nextra", "https://shop.example/ extra", &XQWoo::serverUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        XQWooStoreInfoView sheet(manager.get(), "a");
        sheet.show();
        XQUITextField* field = sheet.fields()[c.field];
        QGuiApplication::clipboard()->setText(c.pasted);
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        field->commit();
        EXPECT_EQ(field->lineEdit()->text().toStdString(), c.saved);
        sheet.close();
        drain();
        const auto saved = makeManager()->wooList();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].*c.member, c.saved);
    }
    // The key, pasted with the blanks around it, goes without them.
    XQWooStoreInfoView sheet(manager.get(), "a");
    sheet.show();
    QGuiApplication::clipboard()->setText(QStringLiteral(" ck_pasted\n"));
    sheet.fields()[2]->lineEdit()->setFocus();
    sheet.fields()[2]->lineEdit()->selectAll();
    QTest::keyClick(sheet.fields()[2]->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    sheet.fields()[2]->commit();
    EXPECT_EQ(manager->wooList()[0].user.user, "ck_pasted");
}

TEST_F(WindowTest, ReturnInAFieldCommitsItAndClosesTheSheet) {
    open({shop("a", "Shop A")});
    view->setShowStoreInfo(true);
    ASSERT_FALSE(view->showStoreInfo()) << "no shop selected: no sheet";
    manager->setCurrentStoreId("a");
    view->setShowStoreInfo(true);
    ASSERT_NE(view->storeInfoSheet(), nullptr);
    XQUITextField* title = view->storeInfoSheet()->fields()[0];
    type(title, QStringLiteral("Shop A2"));
    QTest::keyClick(title->lineEdit(), Qt::Key_Return);
    drain();
    EXPECT_EQ(manager->wooList()[0].title, "Shop A2");
    EXPECT_FALSE(view->showStoreInfo());
}

TEST_F(WindowTest, TheSheetForAnUnknownIdShowsAPlaceholderAndSavesNothing) {
    open({shop("a", "Shop A")});
    const std::string before = readFile(savedFile());
    XQWooStoreInfoView sheet(manager.get(), "missing");
    sheet.show();
    EXPECT_EQ(sheet.fields()[0]->localText(), QStringLiteral("XQWoo"));
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);
    type(sheet.fields()[0], QStringLiteral("Typed"));
    sheet.fields()[0]->commit();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(readFile(savedFile()), before);
}

// Start-up: the first run shows an empty sidebar and the empty state; a run with saved shops
// shows them with no shop current.
TEST_F(WindowTest, StartUpOpensTheOneWindowWithTheSavedShopsAndNoShopCurrent) {
    {
        XQWooTestApp first(credentials);
        auto* content = qobject_cast<XQWooStoreManagerView*>(first.window()->centralWidget());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->sidebar()->list()->count(), 0);
        EXPECT_TRUE(content->detail()->showsEmptyState());
        // The least size holds on a screen that has room for it; on a smaller one the window
        // fits the screen.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        if (available.width() >= 1100 && available.height() >= 760)
            EXPECT_EQ(first.window()->minimumSize(), QSize(1000, 600));
        else
            EXPECT_TRUE(available.contains(first.window()->geometry()));
        first.wooManager()->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
        first.wooManager()->setCurrentStoreId("a");
        drain();
    }
    XQWooTestApp second(credentials);
    ASSERT_NE(second.xqc(), nullptr);
    // The extra product data store, third, reaches the screens through the environment.
    ASSERT_NE(second.metadataStore(), nullptr);
    const auto [environmentManager, environmentConfig, environmentMetadata, environmentTabs] =
        second.environment();
    EXPECT_EQ(environmentManager, second.wooManager());
    EXPECT_EQ(environmentMetadata, second.metadataStore());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.metadataStore()->remoteSettled(); }, 30000));
    EXPECT_EQ(second.xqc()->configFileName(), XQConfig::defaultFileName);
    EXPECT_TRUE(second.xqc()->debug());
    auto* content = qobject_cast<XQWooStoreManagerView*>(second.window()->centralWidget());
    EXPECT_EQ(content->sidebar()->list()->count(), 2);
    EXPECT_EQ(second.wooManager()->currentStoreId(), std::optional<std::string>("a"));
    EXPECT_EQ(second.wooManager()->currentWooStore(), nullptr);
    EXPECT_TRUE(content->detail()->showsEmptyState());
}

// Runs the application's event loop until something ends it; 7 when nothing did within the time.
int runEventLoopFor(std::chrono::milliseconds limit) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(limit);
    return QApplication::exec();
}

TEST_F(WindowTest, TheQuitKeyEndsTheRunFromEveryWindowAndOtherKeysDoNot) {
    struct Case {
        const char* where;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opensSheet;
        bool quits;
    };
    const Case cases[] = {
        {"the shop list", Qt::Key_Q, Qt::ControlModifier, false, true},
        {"a field of the record sheet", Qt::Key_Q, Qt::ControlModifier, true, true},
        {"the shop list, q alone", Qt::Key_Q, Qt::NoModifier, false, false},
        {"a field of the record sheet, Ctrl+W", Qt::Key_W, Qt::ControlModifier, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        XQWooTestApp app(credentials);
        app.wooManager()->setWooList({shop("a", "Shop A")});
        app.window()->show();
        drain();
        auto* content = qobject_cast<XQWooStoreManagerView*>(app.window()->centralWidget());
        ASSERT_NE(content, nullptr);
        QWidget* target = content->sidebar()->list();
        if (c.opensSheet) {
            auto* first = qobject_cast<XQWooStoreTitleForListView*>(content->sidebar()->list()->rowWidget(0));
            ASSERT_NE(first, nullptr);
            first->openSettings();
            drain();
            ASSERT_NE(content->storeInfoSheet(), nullptr);
            target = content->storeInfoSheet()->fields()[0]->lineEdit();
        }
        target->setFocus();
        QTimer::singleShot(0, target, [target, c] { QTest::keyClick(target, c.key, c.modifiers); });
        const int status = runEventLoopFor(std::chrono::milliseconds(c.quits ? 10000 : 300));
        EXPECT_EQ(status, c.quits ? 0 : 7);
        drain();
    }
}

TEST_F(WindowTest, UpAndDownInTheShopListSelectAsAClickDoesAndReturnOpensTheSettings) {
    struct Case {
        const char* what;
        std::vector<XQWoo> shops;
        std::vector<std::pair<Qt::Key, int>> steps; // a key, then the row it selects
    };
    const Case cases[] = {
        {"three shops",
         {shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")},
         {{Qt::Key_Down, 0},
          {Qt::Key_Down, 1},
          {Qt::Key_Down, 2},
          {Qt::Key_Down, 2},
          {Qt::Key_Up, 1},
          {Qt::Key_Up, 0},
          {Qt::Key_Up, 0}}},
        {"Up with no current shop starts at the last",
         {shop("a", "Shop A"), shop("b", "Shop B")},
         {{Qt::Key_Up, 1}}},
        // Two rows with one id: the keys still walk the rows, not the ids.
        {"a shared id",
         {shop("a", "Shop A"), shop("b", "Shop B"), shop("a", "Shop A again")},
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No selection saved by the case before.
        std::filesystem::remove(savedFile());
        open(c.shops);
        auto* list = view->sidebar()->list();
        list->setFocus();
        for (const auto& [key, expected] : c.steps) {
            QTest::keyClick(list, key);
            drain();
            const std::string id = c.shops[size_t(expected)].id;
            ASSERT_EQ(manager->currentStoreId(), std::optional<std::string>(id));
            // The same write as a click: the shop's stores are made and the selection is saved.
            EXPECT_NE(manager->currentWooStore(), nullptr);
            EXPECT_EQ(makeManager()->currentStoreId(), std::optional<std::string>(id));
            EXPECT_TRUE(row(expected)->isSelected());
        }
        EXPECT_FALSE(view->showStoreInfo());
        QTest::keyClick(list, Qt::Key_Return);
        drain();
        EXPECT_TRUE(view->showStoreInfo());
        ASSERT_NE(view->storeInfoSheet(), nullptr);
        EXPECT_EQ(view->storeInfoSheet()->id(), manager->currentStoreId().value_or(""));
        view->setShowStoreInfo(false);
        view.reset();
        drain();
    }
}

TEST_F(WindowTest, ReturnWithoutACurrentShopOpensNothing) {
    open({shop("a", "Shop A")});
    view->sidebar()->list()->setFocus();
    QTest::keyClick(view->sidebar()->list(), Qt::Key_Return);
    drain();
    EXPECT_FALSE(view->showStoreInfo());
    EXPECT_EQ(view->storeInfoSheet(), nullptr);
}

TEST_F(WindowTest, EveryTabStopOfTheWindowShowsAFocusMark) {
    // As the application looks: the marks must show on the dark appearance.
    XQUIStyle::applyDarkAppearance(*qApp);
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    row(0)->selectStore();
    drain();
    // The selected row's buttons show wholly, their fade done.
    view->sidebar()->selectionFade()->finish();
    view->resize(1200, 760);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QWidget* start = view->sidebar()->list();
    start->setFocus(Qt::TabFocusReason);
    drain();

    const auto stops = xq::testing::walkTabStops([this] { drain(); });
    for (const auto& stop : stops)
        EXPECT_GE(stop.markPixels, stop.neededPixels)
            << "no visible focus mark on " << describe(stop.widget).toStdString();
    const auto reached = [&](QWidget* w) {
        return std::any_of(stops.begin(), stops.end(), [w](const auto& stop) { return stop.widget == w; });
    };
    EXPECT_TRUE(reached(view->sidebar()->addButton()));
    EXPECT_TRUE(reached(row(0)->settingsButton()));
    EXPECT_TRUE(reached(row(0)->deleteButton()));
    EXPECT_GE(stops.size(), 5u);
}

TEST_F(WindowTest, ATabWithoutItsScreenSaysSoInTheLookOfTheEmptyState) {
    open({shop("a", "Shop A")});
    row(0)->selectStore();
    drain();
    const QString titles[] = {QStringLiteral("Products Unavailable"), QStringLiteral("Coupons Unavailable"),
                              QStringLiteral("Search Unavailable")};
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        view->setSelectedTab(tab);
        drain();
        auto* pane = qobject_cast<EmptyStateView*>(view->detail()->tabContent());
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->isVisible());
        EXPECT_EQ(pane->titleLabel()->text(), titles[tab]);
        EXPECT_EQ(pane->messageLabel()->text(),
                  QStringLiteral("This screen is not part of this build of the application yet."));
        EXPECT_GT(pane->height(), 200);
        // The message centred under the title, however wide the pane.
        const auto centre = [&](const QWidget* w) { return w->mapTo(pane, w->rect().center()).x(); };
        EXPECT_NEAR(centre(pane->messageLabel()), centre(pane->titleLabel()), 1);
        EXPECT_NEAR(centre(pane->titleLabel()), pane->width() / 2, 1);
    }
}

// A change of tab moves or fades the screens as each tab has it, with the window's spring; a
// change of shop, and any change with animations off, shows the new screen at once.
TEST_F(WindowTest, AChangeOfTabMovesOrFadesTheScreensWithTheSpring) {
    XQUIStyle::setAnimationsEnabled(true);
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    row(0)->selectStore();
    drain();
    ASSERT_EQ(view->selectedTab(), 0);
    EXPECT_EQ(view->detail()->tabTransition(), nullptr) << "the first screen of a shop just shows";

    struct Case {
        int tab;
        qreal inFrom; // the new screen's offset at the start, in widths (0: it fades in)
        qreal outTo;  // the old screen's offset at the end (0: it fades out)
    };
    const Case cases[] = {
        {1, 0, 1},   // products out to the trailing edge, coupons fade in
        {2, 1, 0},   // coupons fade out, search in from the trailing edge
        {0, -1, -1}, // search out to the leading edge, products in from the leading edge
    };
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.35, 0.8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        clickSegment(view->detail()->toolbar()->picker(), c.tab);
        XQUIScreenTransition* transition = view->detail()->tabTransition();
        ASSERT_NE(transition, nullptr);
        QVariantAnimation* animation = transition->animation();
        animation->pause();
        EXPECT_EQ(animation->duration(), spring.durationMs);
        EXPECT_EQ(animation->easingCurve(), spring.curve);
        EXPECT_EQ(transition->incoming(), view->detail()->tabContent());
        EXPECT_TRUE(view->detail()->tabContent()->isVisible()) << "the new screen works from the start";
        const qreal w = transition->width();
        animation->setCurrentTime(0);
        EXPECT_DOUBLE_EQ(transition->incomingOffset().x(), c.inFrom * w);
        EXPECT_DOUBLE_EQ(transition->incomingOpacity(), c.inFrom == 0 ? 0.0 : 1.0);
        animation->setCurrentTime(animation->duration());
        EXPECT_NEAR(transition->incomingOffset().x(), 0.0, 1e-9);
        EXPECT_NEAR(transition->outgoingOffset().x(), c.outTo * w, 1e-9);
        EXPECT_DOUBLE_EQ(transition->outgoingOpacity(), c.outTo == 0 ? 0.0 : 1.0);
        animation->resume();
        EXPECT_TRUE(waitFor([&] { return view->detail()->tabTransition() == nullptr; }));
    }

    // A change of shop is no change of tab.
    row(1)->selectStore();
    drain();
    EXPECT_EQ(view->detail()->tabTransition(), nullptr);

    // A change during a change replaces it; a change of shop ends it.
    clickSegment(view->detail()->toolbar()->picker(), 1);
    QPointer<XQUIScreenTransition> first = view->detail()->tabTransition();
    ASSERT_FALSE(first.isNull());
    clickSegment(view->detail()->toolbar()->picker(), 2);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(view->detail()->tabTransition(), nullptr);
    EXPECT_EQ(view->detail()->tabTransition()->incoming(), view->detail()->tabContent());
    row(0)->selectStore();
    drain();
    EXPECT_EQ(view->detail()->tabTransition(), nullptr);

    XQUIStyle::setAnimationsEnabled(false);
    clickSegment(view->detail()->toolbar()->picker(), 0);
    drain();
    EXPECT_EQ(view->detail()->tabTransition(), nullptr);
    EXPECT_TRUE(view->detail()->tabContent()->isVisible());
    XQUIStyle::setAnimationsEnabled(true);
}

// A shop whose coupon store could not be made.
class NoCouponStoreFactory : public GatedStoreFactory {
public:
    std::shared_ptr<XQWooCouponStore> makeCouponStore(const XQWoo&) override { return nullptr; }
};

TEST_F(WindowTest, TheCouponsTabOfAShopWithoutACouponStoreSaysSo) {
    factory = std::make_shared<NoCouponStoreFactory>();
    open({shop("a", "Shop A")});
    row(0)->selectStore();
    drain();
    ASSERT_EQ(manager->currentCouponStore(), nullptr);
    view->setSelectedTab(1);
    drain();
    auto* pane = qobject_cast<EmptyStateView*>(view->detail()->tabContent());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->titleLabel()->text(), MainDetailView::couponsUnavailableTitle);
    EXPECT_EQ(pane->messageLabel()->text(), MainDetailView::couponsUnavailableMessage);
}

TEST_F(WindowTest, AFailedDownloadShowsItsReasonInPlaceOfTheSpinner) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    struct Case {
        const char* what;
        XQWoo record;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"nobody listens", shop("refused", "Refused"), ""},
        {"wrong keys",
         XQWoo("locked", "Locked", testShop.baseUrl(), "ck_live", "cs_wrong", std::nullopt, std::nullopt),
         "401"},
        {"no keys", XQWoo("nokeys", "No Keys", testShop.baseUrl(), "", "", std::nullopt, std::nullopt),
         "consumer key"},
    };
    std::vector<XQWoo> shops;
    for (const Case& c : cases)
        shops.push_back(c.record);
    open(shops);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        row(int(i))->selectStore();
        drain();
        const auto store = manager->currentWooStore();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(waitFor([&] { return store->lastFailureReason().has_value(); }));
        ASSERT_TRUE(waitFor([&] { return row(int(i)) && !row(int(i))->failureReason().isEmpty(); }));
        const QString reason = QString::fromStdString(*store->lastFailureReason());
        EXPECT_EQ(row(int(i))->failureReason(), reason);
        EXPECT_TRUE(reason.contains(QString::fromLatin1(cases[i].reasonHas))) << reason.toStdString();
        EXPECT_TRUE(row(int(i))->failureLabel()->isVisible());
        EXPECT_FALSE(row(int(i))->failureLabel()->text().isEmpty());
        // The store keeps its state for its callers, but nothing downloads: no spinner.
        EXPECT_EQ(store->status(), XQWooStoreStatus::downloading);
        EXPECT_FALSE(row(int(i))->isDownloading());
        EXPECT_EQ(row(int(i))->spinner(), nullptr);
        EXPECT_EQ(row(int(i))->findChild<QWidget*>(QStringLiteral("downloadSpinner")), nullptr);
    }
    // A row that is no longer selected still says why, without a spinner.
    EXPECT_FALSE(row(0)->failureReason().isEmpty());
    EXPECT_EQ(row(0)->spinner(), nullptr);
    factory->gate->open();
    settle();
}

// A shop that failed, then answers: a new try (the products pane's "Try Again" asks the store
// for it) brings the spinner back and takes the reason away; the download's end takes the spinner
// away too. The row follows the store's announcements, rebuilt or not.
TEST_F(WindowTest, ANewTryBringsTheSpinnerBackAndItsEndTakesItAway) {
    xq::testshop::TestShop testShop;
    testShop.setCredentials("ck_live", "cs_live");
    testShop.addProduct(
        xq::testshop::Json{{"id", 7}, {"name", "Seven"}, {"images", xq::testshop::Json::array()}});
    ASSERT_TRUE(testShop.start());
    const auto products = xq::testshop::Route::prefix("GET", "/wp-json/wc/v3/products");
    testShop.addFault(products, xq::testshop::Fault::error(500, "db_down", "The database is down."), true);
    open({XQWoo("s", "Shop", testShop.baseUrl(), "ck_live", "cs_live", std::nullopt, std::nullopt)});
    row(0)->selectStore();
    drain();
    const auto store = manager->currentWooStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return row(0) && row(0)->failureReason() == "HTTP 500: The database is down."; }));
    EXPECT_EQ(row(0)->spinner(), nullptr);
    EXPECT_TRUE(row(0)->failureLabel()->isVisible());

    testShop.clearFaults();
    auto held = testShop.hold(products);
    store->downloadProducts();
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(waitFor([&] { return row(0) && row(0)->spinner() != nullptr; }));
    EXPECT_TRUE(row(0)->isDownloading());
    EXPECT_TRUE(row(0)->spinner()->isVisible());
    EXPECT_TRUE(row(0)->failureReason().isEmpty());
    EXPECT_TRUE(row(0)->toolTip().isEmpty());
    // A row made anew meanwhile shows the same.
    view->sidebar()->refresh();
    drain();
    EXPECT_NE(row(0)->spinner(), nullptr);
    EXPECT_TRUE(row(0)->failureReason().isEmpty());

    held.release();
    ASSERT_TRUE(waitFor([&] { return store->status() == XQWooStoreStatus::done; }));
    EXPECT_TRUE(waitFor([&] { return row(0) && row(0)->spinner() == nullptr; }));
    EXPECT_TRUE(row(0)->failureReason().isEmpty());
    factory->gate->open();
    settle();
}

// Beside a failure's reason the reason gives way first: the title is cut only once the reason is
// down to a letter and "…", and then only down to its first word, whether the title is long or
// short and however wide the sidebar is. The row's tooltip holds the title and the reason whole,
// also over the title.
TEST_F(WindowTest, TheReasonGivesWayToTheTitlesFirstWordAndTheRowsTooltipHoldsBothWhole) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    const std::string longTitle = "Bottega Verde: Cosmetics, Fragrances and Everything for the Bath";
    open({XQWoo("short", "Locked", testShop.baseUrl(), "ck_live", "cs_wrong", std::nullopt, std::nullopt),
          XQWoo("long", longTitle, testShop.baseUrl(), "ck_live", "cs_wrong", std::nullopt, std::nullopt)},
         QSize(1200, 700));
    for (int i = 0; i < 2; ++i) {
        row(i)->selectStore();
        drain();
        ASSERT_TRUE(waitFor([&] { return row(i) && !row(i)->failureReason().isEmpty(); }));
    }
    drain();
    for (const int sidebar : {350, 300, XQWooStoreManagerView::sidebarMinimum}) {
        view->splitter()->setSizes({sidebar, 1200 - sidebar});
        drain();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::to_string(sidebar) + " px, row " + std::to_string(i));
            XQWooStoreTitleForListView* shown = row(i);
            ASSERT_NE(shown, nullptr);
            auto* title = qobject_cast<XQUIElidedLabel*>(shown->titleLabel());
            ASSERT_NE(title, nullptr);
            QLabel* failure = shown->failureLabel();
            ASSERT_NE(failure, nullptr);
            const QString reason = shown->failureReason();
            ASSERT_TRUE(reason.contains(QStringLiteral("401"))) << reason.toStdString();
            EXPECT_TRUE(failure->isVisible());
            EXPECT_GT(failure->width(), 0);
            // The title keeps its first word ("Bottega…"), the short one all of itself.
            EXPECT_TRUE(title->keepsFirstWord());
            EXPECT_GE(title->width(), title->minimumSizeHint().width());
            EXPECT_TRUE(title->shownText().startsWith(XQUIElidedLabel::leastText(title->text()).remove(u'…')))
                << title->shownText().toStdString();
            EXPECT_EQ(i == 0, !title->isElided()) << title->shownText().toStdString();
            if (title->isElided()) {
                EXPECT_LE(failure->width(), failure->fontMetrics().horizontalAdvance(QStringLiteral("W…")))
                    << "the title is cut to \"" << title->shownText().toStdString() << "\" beside \""
                    << failure->text().toStdString() << "\"";
            }
            // Both are in the row and side by side.
            const QRect titleInRow(title->mapTo(shown, QPoint(0, 0)), title->size());
            const QRect failureInRow(failure->mapTo(shown, QPoint(0, 0)), failure->size());
            EXPECT_LE(titleInRow.right(), failureInRow.left());
            const int end = shown->actions()->isVisible() ? shown->actions()->mapTo(shown, QPoint(0, 0)).x()
                                                          : shown->width();
            EXPECT_LT(failureInRow.right(), end);

            QTextDocument tip;
            tip.setHtml(shown->toolTip());
            EXPECT_TRUE(tip.toPlainText().contains(reason)) << tip.toPlainText().toStdString();
            EXPECT_TRUE(tip.toPlainText().contains(title->text()));
            // Over the title too, shown whole or not.
            const QPoint onTitle = title->rect().center();
            QHelpEvent hover(QEvent::ToolTip, onTitle, title->mapToGlobal(onTitle));
            QApplication::sendEvent(title, &hover);
            EXPECT_EQ(QToolTip::text(), shown->toolTip());
            QToolTip::hideText();
        }
    }
    // The long title is cut, the reason beside it shown.
    EXPECT_TRUE(qobject_cast<XQUIElidedLabel*>(row(1)->titleLabel())->isElided());
    factory->gate->open();
    settle();
}

// A title whose first word is long ("Supercalifragilisticexpialidocious…") keeps that word whole
// wherever its row has room for it, beside a message or not; only a row narrower than the word
// alone cuts it, and then the row's tooltip holds the title whole. The word never widens the
// sidebar.
TEST_F(WindowTest, ATitlesLongFirstWordIsWholeWhereTheRowHasRoomAndNeverWidensTheSidebar) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    // A word past the least's 20 characters that a wide sidebar has room for, and one that no
    // sidebar has; each with a message beside it and without.
    const QStringList words = {QStringLiteral("Kaffeehausgenossenschaft"),
                               QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis")};
    std::vector<XQWoo> shops;
    for (const QString& word : words) {
        const std::string title = word.toStdString() + " Wholesale Ceramics";
        shops.emplace_back(XQWoo("quiet " + word.toStdString(), title, testShop.baseUrl(), "ck_live",
                                 "cs_live", std::nullopt, std::nullopt));
        shops.emplace_back(XQWoo("refused " + word.toStdString(), title, testShop.baseUrl(), "ck_live",
                                 "cs_wrong", std::nullopt, std::nullopt));
    }
    open(shops, QSize(1400, 700));
    for (int i = 0; i < int(shops.size()); ++i) {
        row(i)->selectStore();
        drain();
        ASSERT_TRUE(waitFor([&] { return row(i) && row(i)->spinner() == nullptr; }));
        if (i % 2 == 1) {
            ASSERT_TRUE(waitFor([&] { return row(i) && !row(i)->failureReason().isEmpty(); }));
        }
    }
    drain();
    bool sawWhole = false;
    bool sawCut = false;
    for (const int sidebar :
         {XQWooStoreManagerView::sidebarMaximum, 300, XQWooStoreManagerView::sidebarMinimum}) {
        view->splitter()->setSizes({sidebar, 1400 - sidebar});
        drain();
        EXPECT_EQ(view->splitter()->sizes().value(0), sidebar) << "a long word widened the sidebar";
        for (int i = 0; i < int(shops.size()); ++i) {
            SCOPED_TRACE(std::to_string(sidebar) + " px, row " + std::to_string(i));
            XQWooStoreTitleForListView* shown = row(i);
            ASSERT_NE(shown, nullptr);
            auto* label = qobject_cast<XQUIElidedLabel*>(shown->titleLabel());
            ASSERT_NE(label, nullptr);
            const QString word = words.at(i / 2);
            const QWidget* line = label->parentWidget();
            const int wordWidth =
                label->fontMetrics().horizontalAdvance(XQUIElidedLabel::firstWordText(label->text()));
            if (wordWidth <= line->width()) {
                sawWhole = true;
                EXPECT_TRUE(label->shownText().startsWith(word)) << label->shownText().toStdString();
            } else {
                sawCut = true;
                EXPECT_EQ(label->width(), line->width())
                    << "a message took room the title's first word needs";
            }
            if (!label->isElided() && shown->failureReason().isEmpty())
                continue;
            // Wherever the pointer rests on the row, the title shows whole.
            const QPoint onRow(2, shown->height() / 2);
            QHelpEvent hover(QEvent::ToolTip, onRow, shown->mapToGlobal(onRow));
            QApplication::sendEvent(shown, &hover);
            QTextDocument tip;
            tip.setHtml(QToolTip::text());
            EXPECT_TRUE(tip.toPlainText().contains(label->text())) << tip.toPlainText().toStdString();
            QToolTip::hideText();
        }
    }
    EXPECT_TRUE(sawWhole);
    EXPECT_TRUE(sawCut);
    factory->gate->open();
    settle();
}

TEST_F(WindowTest, AShopsReasonThatLooksLikeMarkupIsShownAsWrittenInTheRowAndItsTooltip) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    // Tags in the shop's message are dropped before it is shown; markup written as text (its
    // characters as references) reads as markup once they are decoded, and must stay text.
    const std::string markup = "<img src=\"/dev/zero\">";
    testShop.addFault(xq::testshop::Route::prefix("GET", "/wp-json/wc/v3/products"),
                      xq::testshop::Fault::error(500, "x", "&lt;img src=&quot;/dev/zero&quot;&gt;"), true);
    open({XQWoo("markup", "Markup", testShop.baseUrl(), "ck_live", "cs_live", std::nullopt, std::nullopt)});
    row(0)->selectStore();
    drain();
    ASSERT_TRUE(waitFor([&] { return row(0) && !row(0)->failureReason().isEmpty(); }));
    const QString reason = row(0)->failureReason();
    ASSERT_TRUE(reason.contains(QString::fromStdString(markup))) << reason.toStdString();
    QLabel* label = row(0)->failureLabel();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The tooltip shows the reason as written: as rich text it would read /dev/zero on hover.
    const QString tip = label->toolTip();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_EQ(shown.toPlainText(), reason);
    QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(label, &hover);
    QToolTip::hideText();
    EXPECT_FALSE(row(0)->grab().isNull());
    factory->gate->open();
    settle();
}

} // namespace
