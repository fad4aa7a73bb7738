// How the window looks: the tab picker's place, the shop rows at every sidebar width, their hover
// tints, and the sheet's divider.

#include "DetailToolbar.h"
#include "ShellTestSupport.h"
#include "WindowTestSupport.h"
#include "XQConfig.h"
#include "XQDeleteButton.h"
#include "XQSortableList.h"
#include "XQUICapsuleButton.h"
#include "XQUIDivider.h"
#include "XQUIElidedLabel.h"
#include "XQUIScreenFit.h"
#include "XQUISection.h"
#include "XQUISegmentedBar.h"
#include "XQUISheetCheck.h"
#include "XQUIStyle.h"
#include "XQUIWholeTextCheck.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

using namespace shelltest;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class WindowLooksTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
    }

    void TearDown() override {
        WindowFixture::TearDown();
        XQUIStyle::setAnimationsEnabled(true);
    }

    XQWooStoreManagerView& open(std::vector<XQWoo> shops) {
        return WindowFixture::open(std::move(shops), QSize(1200, 700));
    }
};

} // namespace

// The picker sits in the middle of the bar while the title has room beside it; a longer title
// moves it towards the trailing end as far as the title asks, up to the bar's margin, and is cut
// short only where the picker stands there: never while the bar has room left for it.
TEST_F(WindowLooksTest, TheTabPickerMakesRoomForTheTitleBeforeItIsCut) {
    int tab = 0;
    DetailToolbar toolbar(XQBinding<int>([&] { return tab; }, [&](const int& t) { tab = t; }));
    const QString shortTitle = QStringLiteral("Bottega Verde");
    const QString longTitle =
        QStringLiteral("The Very Long Name Of A Shop That Sells Everything Under The Sun");
    enum class Picker { centred, besideTheTitle, atTheMargin };
    struct Case {
        QString title;
        int width;
        Picker picker;
    };
    toolbar.setStoreName(shortTitle);
    const int shortWhole = toolbar.titleLabel()->sizeHint().width();
    const int least = toolbar.minimumSizeHint().width();
    // A bar whose centred picker leaves the short title half its width, and room at the trailing end
    // for the rest.
    const int tight = DetailToolbar::pickerWidth + 2 * (20 + 12 + shortWhole / 2);
    ASSERT_GT(tight + 2 * shortWhole, least);
    const Case cases[] = {
        {QStringLiteral("A"), least, Picker::centred},
        {shortTitle, 1100, Picker::centred},
        {shortTitle, std::max(least, tight), Picker::besideTheTitle},
        {longTitle, least, Picker::atTheMargin},
        {longTitle, 1100, Picker::besideTheTitle},
    };
    toolbar.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.title.toStdString());
        toolbar.resize(c.width, toolbar.sizeHint().height());
        toolbar.setStoreName(c.title);
        QCoreApplication::processEvents();
        const QRect picker = toolbar.picker()->geometry();
        const QRect titleRect(toolbar.titleLabel()->mapTo(&toolbar, QPoint(0, 0)),
                              toolbar.titleLabel()->size());
        const int whole = toolbar.titleLabel()->sizeHint().width();
        EXPECT_EQ(toolbar.picker()->segmentGroup()->width(), DetailToolbar::pickerWidth);
        EXPECT_LE(picker.right(), c.width - 1 - 20) << "the picker reaches into the bar's margin";
        EXPECT_LT(titleRect.right() + 12, picker.left() + 1);
        EXPECT_EQ(toolbar.titleLabel()->text(), c.title);
        EXPECT_EQ(XQUIWholeText::faults(&toolbar), QStringList());
        switch (c.picker) {
        case Picker::centred:
            EXPECT_LE(std::abs(picker.center().x() - c.width / 2), 1);
            EXPECT_FALSE(toolbar.titleLabel()->isElided());
            break;
        case Picker::besideTheTitle:
            EXPECT_GT(picker.center().x(), c.width / 2 + 1) << "moved towards the trailing end";
            EXPECT_EQ(picker.left(), 20 + whole + 12) << "as far as the title asks, no farther";
            EXPECT_FALSE(toolbar.titleLabel()->isElided());
            EXPECT_EQ(toolbar.titleLabel()->shownText(), c.title);
            break;
        case Picker::atTheMargin:
            EXPECT_EQ(picker.right(), c.width - 1 - 20);
            EXPECT_TRUE(toolbar.titleLabel()->isElided());
            break;
        }
    }
    // The segments share the picker; a click on one selects its tab.
    toolbar.resize(1000, toolbar.sizeHint().height());
    QCoreApplication::processEvents();
    XQUISegmentedBar* picker = toolbar.picker();
    QTest::mouseClick(picker->segmentGroup(), Qt::LeftButton, {},
                      picker->segmentGroup()->mapFrom(picker, picker->segmentRect(2).center()));
    EXPECT_EQ(tab, 2);
    EXPECT_EQ(picker->symbols(), (QStringList{QStringLiteral("tag.fill"), QStringLiteral("ticket.fill"),
                                              QStringLiteral("magnifyingglass")}));
}

// Where the bar is too narrow for the whole title beside the picker at the bar's margin, the title
// keeps its first word; where even that is too little, it gives way with "Dashboard" as a whole,
// never to a few letters.
TEST_F(WindowLooksTest, TheToolbarsTitleKeepsItsFirstWordOrGivesWayWithItsSubtitle) {
    int tab = 0;
    DetailToolbar toolbar(XQBinding<int>([&] { return tab; }, [&](const int& t) { tab = t; }));
    toolbar.show();
    const int least = toolbar.minimumSizeHint().width();
    for (const QString& title : {QStringLiteral("Bottega Verde: Cosmetics"),
                                 QStringLiteral("Supercalifragilistic Shop"), QStringLiteral("Atelier")}) {
        toolbar.setStoreName(title);
        const int word = toolbar.titleLabel()->leastWidth();
        for (const int width : {least + 200, least, least - 60, DetailToolbar::pickerWidth + 60}) {
            SCOPED_TRACE(testing::Message() << title.toStdString() << " at " << width << " px");
            toolbar.resize(width, toolbar.sizeHint().height());
            QCoreApplication::processEvents();
            const QRect picker = toolbar.picker()->geometry();
            EXPECT_LE(picker.right(), width - 1) << "the picker reaches past the bar";
            if (!toolbar.names()->isVisibleTo(&toolbar)) {
                // Hidden only where the picker left no room for the first word.
                EXPECT_LT(picker.left() - 12 - 20,
                          std::max(word, toolbar.subtitleLabel()->sizeHint().width()));
                continue;
            }
            const QString kept = XQUIElidedLabel::leastText(title);
            EXPECT_TRUE(
                toolbar.titleLabel()->shownText().startsWith(kept.endsWith(u'…') ? kept.chopped(1) : kept))
                << toolbar.titleLabel()->shownText().toStdString();
            const QRect names(toolbar.names()->geometry());
            EXPECT_LT(names.right(), picker.left());
            EXPECT_EQ(XQUIWholeText::faults(&toolbar), QStringList());
            // Off the centre only for the title's sake, and cut only with the picker at the margin.
            if (std::abs(picker.center().x() - width / 2) > 1) {
                EXPECT_LE(picker.left(), 20 +
                                             std::max(toolbar.titleLabel()->sizeHint().width(),
                                                      toolbar.subtitleLabel()->sizeHint().width()) +
                                             12);
            }
            if (toolbar.titleLabel()->isElided()) {
                EXPECT_EQ(picker.right(), width - 1 - 20);
            }
        }
    }
    // A bar barely wider than its picker has no room for a title.
    toolbar.resize(DetailToolbar::pickerWidth + 60, toolbar.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(toolbar.names()->isVisibleTo(&toolbar));
}

// Dragging the splitter from the widest sidebar to the narrowest keeps every row inside the
// list, the selected row's Settings and Remove buttons inside the row, and its rounded ends.
TEST_F(WindowLooksTest, RowsKeepTheirButtonsAndCornersAfterASplitterDrag) {
    open({shop("a", "A Shop With A Title Far Longer Than Any Sidebar Could Ever Show In One Line"),
          shop("b", "Short")});
    row(0)->selectStore();
    // Every download ends here, so no announcement rebuilds the rows later in the test.
    factory->gate->open();
    settle();
    auto* list = view->sidebar()->list();
    for (const int sidebar : {350, 300, 250, 350, 250}) {
        SCOPED_TRACE(sidebar);
        view->splitter()->setSizes({sidebar, 1200 - sidebar});
        drain();
        ASSERT_EQ(view->sidebar()->width(), sidebar);
        const QRect viewport = list->viewport()->rect();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(viewport.contains(row(i)->geometry()))
                << row(i)->geometry().width() << " > " << viewport.width();
        }
        XQWooStoreTitleForListView* selected = row(0);
        ASSERT_TRUE(selected->isSelected());
        ASSERT_TRUE(selected->actions()->isVisible());
        for (QWidget* button : {static_cast<QWidget*>(selected->settingsButton()),
                                static_cast<QWidget*>(selected->deleteButton())}) {
            const QRect inRow(button->mapTo(selected, QPoint(0, 0)), button->size());
            EXPECT_TRUE(selected->rect().contains(inRow)) << inRow.x() << "," << inRow.width();
        }
        // The rounded corner: the very corner pixel is not the accent fill, a pixel further in is.
        const QImage image = selected->grab().toImage();
        const QColor accent = XQUIStyle::color(XQUIColor::accent, selected);
        EXPECT_FALSE(near(QColor(image.pixel(image.width() - 1, 0)), accent));
        EXPECT_TRUE(near(QColor(image.pixel(image.width() - 3, image.height() / 2)), accent));
    }
}

// A hover tint left by a dialog that took the pointer's events goes when the window is back; the
// Settings button on the selected row draws its capsule, never a dark square, under the pointer.
TEST_F(WindowLooksTest, HoverTintsFollowThePointer) {
    open({shop("a", "Shop A"), shop("b", "Shop B")});
    row(0)->selectStore();
    // Every download ends here, so no announcement rebuilds the rows later in the test.
    factory->gate->open();
    settle();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // The pointer is elsewhere; the row was told it entered, and the dialog below takes the
    // pointer's events before the row is told it left.
    QCursor::setPos(view->mapToGlobal(QPoint(view->width() - 10, view->height() - 10)));
    drain();
    XQWooStoreTitleForListView* other = row(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(other, &enter);
    ASSERT_TRUE(other->isHovering());
    EXPECT_TRUE(other->actions()->isVisible());
    {
        QDialog dialog(view.get());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.close();
    }
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    drain();
    EXPECT_FALSE(other->isHovering());
    EXPECT_FALSE(other->actions()->isVisible());

    XQWooStoreTitleForListView* selected = row(0);
    QAbstractButton* settings = selected->settingsButton();
    settings->setAttribute(Qt::WA_UnderMouse, true);
    QEnterEvent onButton(QPointF(9, 9), QPointF(9, 9), settings->mapToGlobal(QPointF(9, 9)));
    QApplication::sendEvent(settings, &onButton);
    const QImage image = selected->grab().toImage();
    const QPoint corner = settings->mapTo(selected, QPoint(1, 1));
    EXPECT_TRUE(near(QColor(image.pixel(corner)), XQUIStyle::color(XQUIColor::accent, selected)))
        << QColor(image.pixel(corner)).name().toStdString();
}

// The favicon sits on a faint circle: white at 15 % on the selected row's accent fill, the primary
// colour at 4 % elsewhere. The bag that stands in for a missing icon is a 9-point symbol on it.
TEST_F(WindowLooksTest, TheFaviconBadgeIsAFaintCircleUnderTheBag) {
    open({XQWoo("n", "New", "", "", "", std::nullopt, std::nullopt),
          XQWoo("m", "Other", "", "", "", std::nullopt, std::nullopt)});
    manager->setCurrentStoreId("n");
    drain();
    const struct {
        int row;
        bool selected;
        QColor fill;
    } cases[] = {
        {0, true, XQUIStyle::color(XQUIColor::white, 0.15)},
        {1, false, XQUIStyle::color(XQUIColor::primary, 0.04)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected ? "selected" : "not selected");
        XQWooStoreTitleForListView* shown = row(c.row);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->isSelected(), c.selected);
        // The bag stands in the badge, as large as it.
        auto* fallback = shown->findChild<QLabel*>(QStringLiteral("fallbackSymbol"));
        ASSERT_NE(fallback, nullptr);
        QWidget* badge = fallback->parentWidget();
        // The whole window, so that what lies under the row is drawn too.
        const QImage image = view->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect box(badge->mapTo(view.get(), QPoint(0, 0)), badge->size());
        const auto pixel = [&](QPoint at) { return QColor(image.pixel((QPointF(at) * ratio).toPoint())); };
        // Beside the badge's corner lies the row; inside the circle, left of the bag, the circle.
        const QColor under = pixel(box.topLeft() + QPoint(1, 1));
        const QColor drawn = pixel(QPoint(box.left() + 3, box.center().y()));
        const qreal a = c.fill.alphaF();
        const QColor expected = QColor::fromRgbF(float(under.redF() * (1 - a) + c.fill.redF() * a),
                                                 float(under.greenF() * (1 - a) + c.fill.greenF() * a),
                                                 float(under.blueF() * (1 - a) + c.fill.blueF() * a));
        EXPECT_NE(drawn, under) << "no circle under the icon";
        EXPECT_TRUE(near(drawn, expected, 2))
            << drawn.name().toStdString() << " instead of " << expected.name().toStdString() << " over "
            << under.name().toStdString();

        // The bag's ink fits a 9-point symbol and shows its shape.
        const QImage bag = fallback->pixmap().toImage();
        QRect ink;
        for (int y = 0; y < bag.height(); ++y)
            for (int x = 0; x < bag.width(); ++x)
                if (qAlpha(bag.pixel(x, y)) > 64)
                    ink |= QRect(x, y, 1, 1);
        const qreal bagRatio = bag.devicePixelRatio();
        const qreal side = QFontInfo(XQUIStyle::systemFont(9, QFont::Normal, shown)).pixelSize();
        EXPECT_LE(ink.height() / bagRatio, side);
        EXPECT_GE(ink.height() / bagRatio, side * 0.6);
    }
}

// The line above "Done" has the colour of every other divider: the sections' and the sidebar's.
TEST_F(WindowLooksTest, TheSheetsDividerHasTheDividersColour) {
    XQUIStyle::applyDarkAppearance(*qApp);
    manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    drain();
    XQWooStoreInfoView sheet(manager.get(), "a");
    sheet.show();
    drain();
    const auto colourOf = [](QWidget* line) {
        const QImage image = line->grab().toImage();
        return QColor(image.pixel(image.width() / 2, 0));
    };
    ASSERT_NE(sheet.doneDivider(), nullptr);
    const QList<XQUISection*> sections = sheet.findChildren<XQUISection*>();
    ASSERT_FALSE(sections.isEmpty());
    ASSERT_NE(sections.front()->divider(), nullptr);
    const QColor done = colourOf(sheet.doneDivider());
    EXPECT_EQ(done, colourOf(sections.front()->divider()));
    // Faint on the dark window, not near white.
    EXPECT_LT(done.lightness(), 128) << done.name().toStdString();
    EXPECT_EQ(sheet.doneDivider()->height(), 1);
}

// On a small screen, at a larger scale or with the desktop's text larger, the shop's sheet stays
// within the screen's free area: its sections scroll and "Done" stays in view below them. Where
// the screen holds it, the whole form shows without scrolling.
TEST_F(WindowLooksTest, TheShopSheetFitsSmallScreensWithDoneInView) {
    manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    drain();
    const QStringList faults =
        XQUISheetCheck::atEveryTextSizeAndScreen([&](const XQUISheetCheck::Screen& screen) {
            XQWooStoreInfoView sheet(manager.get(), "a");
            QStringList found = XQUISheetCheck::faults(&sheet, screen.available, XQUISheetCheck::frame,
                                                       {sheet.doneButton()}, sheet.formArea());
            if (XQUIScreenFit::room(screen.available, XQUISheetCheck::frame).height() >=
                    sheet.leastSize().height() &&
                sheet.formArea()->verticalScrollBar()->maximum() != 0)
                found << QStringLiteral("the form scrolls on a screen that holds it whole");
            return found;
        });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// On screens of 1366 × 768, 1280 × 720, 1024 × 768 and 800 × 600, at the desktop's text and at
// 1.5 times it, in the window as it opens there and with the sidebar at its widest: every row that
// shows a message keeps its title's first word beside it, so rows whose titles begin alike are
// told apart; the message gives way first and still shows. The toolbar keeps the shop's title's
// first word over "Dashboard", or gives way with it as a whole.
TEST_F(WindowLooksTest, TitlesKeepTheirFirstWordsOnSmallScreensAtLargerText) {
    const struct {
        const char* name;
        QRect available;
    } screens[] = {
        {"1366x768", QRect(0, 32, 1366, 736)},
        {"1280x720", QRect(0, 32, 1280, 688)},
        {"1024x768", QRect(0, 32, 1024, 736)},
        {"800x600", QRect(0, 24, 800, 576)},
    };
    const QMargins frame = XQUISheetCheck::frame;
    const QFont desktop = QApplication::font();
    const auto firstWord = [](const QString& text) {
        const QString least = XQUIElidedLabel::leastText(text);
        return least.endsWith(u'…') ? least.chopped(1) : least;
    };
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << "text x" << scale);
        QFont font = desktop;
        font.setPointSizeF(desktop.pointSizeF() * scale);
        QApplication::setFont(font);
        // Each shop nobody answers at: its row says why once it was selected.
        open({shop("a", "Bottega Verde: Cosmetics, Fragrances and Everything for the Bath"),
              shop("b", "Second Shop"), shop("c", "Seconda Bottega"), shop("d", "Atelier Nord")});
        for (int i = 3; i >= 0; --i) {
            row(i)->selectStore();
            drain();
            ASSERT_TRUE(waitFor([&] { return row(i) && !row(i)->failureReason().isEmpty(); }));
        }
        drain();
        for (const auto& screen : screens) {
            // The window as it opens on the screen: at its first size, the sidebar at its ideal width.
            const QSize least =
                QSize(XQWooStoreManagerView::minimumWidth, XQWooStoreManagerView::minimumHeight)
                    .boundedTo(XQUIScreenFit::room(screen.available, frame));
            view->setMinimumSize(least);
            view->resize(XQWooTestApp::firstGeometry(screen.available, least, frame).size());
            view->splitter()->setSizes({XQWooStoreManagerView::sidebarIdeal, view->width()});
            drain();
            for (const bool widest : {false, true}) {
                SCOPED_TRACE(testing::Message() << screen.name << (widest ? ", the widest sidebar" : ""));
                if (widest) {
                    view->splitter()->setSizes({XQWooStoreManagerView::sidebarMaximum, view->width()});
                    drain();
                }

                QStringList shownTitles;
                for (int i = 0; i < 4; ++i) {
                    auto* title = qobject_cast<XQUIElidedLabel*>(row(i)->titleLabel());
                    ASSERT_NE(title, nullptr);
                    EXPECT_TRUE(title->isVisible());
                    EXPECT_TRUE(title->shownText().startsWith(firstWord(title->text())))
                        << "\"" << title->shownText().toStdString() << "\" in " << title->width() << " px";
                    shownTitles << title->shownText();
                    // The message is there, cut before the title.
                    EXPECT_TRUE(row(i)->failureLabel()->isVisible());
                    EXPECT_FALSE(row(i)->failureLabel()->text().isEmpty());
                }
                shownTitles.removeDuplicates();
                EXPECT_EQ(shownTitles.size(), 4) << shownTitles.join(QStringLiteral(", ")).toStdString();
                EXPECT_EQ(XQUIWholeText::faults(view->sidebar()), QStringList());

                DetailToolbar* toolbar = view->detail()->toolbar();
                XQUIElidedLabel* title = toolbar->titleLabel();
                ASSERT_EQ(title->text(), row(0)->titleLabel()->text());
                if (title->isVisibleTo(toolbar)) {
                    EXPECT_TRUE(title->shownText().startsWith(firstWord(title->text())))
                        << "\"" << title->shownText().toStdString() << "\" in " << title->width() << " px";
                    EXPECT_TRUE(toolbar->subtitleLabel()->isVisibleTo(toolbar));
                    const QRect names(toolbar->names()->mapTo(view.get(), QPoint(0, 0)),
                                      toolbar->names()->size());
                    EXPECT_TRUE(view->rect().contains(names));
                } else {
                    EXPECT_FALSE(toolbar->names()->isVisibleTo(toolbar));
                }
                EXPECT_EQ(XQUIWholeText::faults(toolbar), QStringList());
            }
        }
        view.reset();
    }
    QApplication::setFont(desktop);
}
