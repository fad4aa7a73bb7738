#include "XQSortableList.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string id;
    std::string title;
    bool operator==(const Item&) const = default;
};

// A list held elsewhere, as a store holds it, counting the writes it receives.
class SortableListTest : public testing::Test {
protected:
    std::vector<Item> items{{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}, {"d", "Delta"}};
    int writes = 0;
    std::vector<std::string> selected;

    XQListBinding<Item> binding() {
        return {[this] { return items; },
                [this](std::vector<Item> reordered) {
                    ++writes;
                    items = std::move(reordered);
                }};
    }

    std::unique_ptr<XQSortableList> makeList(bool withoutScrollView = false) {
        auto list = std::make_unique<XQSortableList>(XQSortableListContent<Item>{
            .items = binding(),
            .row = [](const Item& item) -> QWidget* {
                auto* label = new QLabel(QString::fromStdString(item.title));
                label->setTextFormat(Qt::PlainText);
                label->setMinimumHeight(24);
                return label;
            },
            .selected = [this](const Item& item) { selected.push_back(item.title); },
            .scrolling = withoutScrollView ? XQSortableListScrolling::growsWithRows
                                           : XQSortableListScrolling::inScrollView,
        });
        list->resize(200, 300);
        return list;
    }

    static std::vector<std::string> titles(const std::vector<Item>& list) {
        std::vector<std::string> result;
        for (const auto& item : list)
            result.push_back(item.title);
        return result;
    }

    static std::vector<std::string> shownTitles(const XQSortableList& list) {
        std::vector<std::string> result;
        for (int row = 0; row < list.count(); ++row)
            result.push_back(qobject_cast<QLabel*>(list.rowWidget(row))->text().toStdString());
        return result;
    }
};

using Titles = std::vector<std::string>;

TEST_F(SortableListTest, ShowsOneRowPerItemInListOrder) {
    auto list = makeList();
    EXPECT_EQ(shownTitles(*list), titles(items));

    items.push_back({"e", "<b>Epsilon</b>"});
    list->refresh();
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(shownTitles(*list).back(), "<b>Epsilon</b>");
    EXPECT_EQ(writes, 0);
}

struct MoveCase {
    int from;
    int to; // insert-before position, in the rows as they were
    Titles expected;
};

void PrintTo(const MoveCase& c, std::ostream* out) {
    *out << c.from << "to" << c.to;
}

class SortableListMoves : public SortableListTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(SortableListMoves, AMoveWritesTheWholeListOnce) {
    auto list = makeList();
    const auto& c = GetParam();
    ASSERT_TRUE(list->listModel()->moveRow(QModelIndex(), c.from, QModelIndex(), c.to));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titles(items), c.expected);
    EXPECT_EQ(shownTitles(*list), c.expected) << "the row widgets follow their rows";
}

TEST_P(SortableListMoves, ADropWritesTheWholeListOnce) {
    auto list = makeList();
    const auto& c = GetParam();
    auto* model = list->listModel();
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(c.from)}));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, c.to, 0, QModelIndex()));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titles(items), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Moves, SortableListMoves,
                         testing::Values(MoveCase{0, 4, {"Beta", "Gamma", "Delta", "Alpha"}},
                                         MoveCase{0, 2, {"Beta", "Alpha", "Gamma", "Delta"}},
                                         MoveCase{3, 0, {"Delta", "Alpha", "Beta", "Gamma"}},
                                         MoveCase{2, 1, {"Alpha", "Gamma", "Beta", "Delta"}}));

TEST_F(SortableListTest, ADropWhereTheRowWasWritesNothing) {
    auto list = makeList();
    auto* model = list->listModel();
    for (int to : {1, 2}) {
        std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(1)}));
        EXPECT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, to, 0, QModelIndex()));
    }
    EXPECT_FALSE(model->moveRow(QModelIndex(), 1, QModelIndex(), 1));
    EXPECT_EQ(writes, 0);
}

TEST_F(SortableListTest, RowsOfAnotherListAreRefused) {
    auto list = makeList();
    auto other = makeList();
    std::unique_ptr<QMimeData> foreign(other->listModel()->mimeData({other->listModel()->index(0)}));
    EXPECT_FALSE(list->listModel()->canDropMimeData(foreign.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(list->listModel()->dropMimeData(foreign.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    QMimeData text;
    text.setText("0");
    EXPECT_FALSE(list->listModel()->dropMimeData(&text, Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_EQ(writes, 0);
}

// Items that share an id are told apart by position.
TEST_F(SortableListTest, ItemsWithTheSameIdKeepTheirPlaces) {
    items = {{"x", "First x"}, {"y", "Y"}, {"x", "Second x"}};
    auto list = makeList();
    ASSERT_TRUE(list->listModel()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
    EXPECT_EQ(titles(items), (Titles{"Second x", "First x", "Y"}));
}

// An edit of an item since the last refresh survives a reorder; a list that grew or shrank is
// not overwritten.
TEST_F(SortableListTest, AReorderAppliesToTheListAsItIsNow) {
    auto list = makeList();
    items[0].title = "Alpha renamed";
    ASSERT_TRUE(list->listModel()->moveRow(QModelIndex(), 0, QModelIndex(), 2));
    EXPECT_EQ(titles(items), (Titles{"Beta", "Alpha renamed", "Gamma", "Delta"}));

    items.pop_back();
    list->listModel()->moveRow(QModelIndex(), 0, QModelIndex(), 2);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titles(items), (Titles{"Beta", "Alpha renamed", "Gamma"}));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->count(), 3) << "the list shows what it holds now";
}

TEST_F(SortableListTest, AClickOnARowSelectsItsItem) {
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    // On the row's own widget: the click passes through it to the list.
    QWidget* row = list->rowWidget(2);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, row->height() / 2));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], "Gamma");
}

TEST_F(SortableListTest, WithoutAScrollViewTheListIsAsTallAsItsRows) {
    auto list = makeList(true);
    const int fourRows = list->sizeHint().height();
    items.pop_back();
    list->refresh();
    const int threeRows = list->sizeHint().height();
    EXPECT_GE(threeRows, 3 * 24);
    EXPECT_EQ(fourRows - threeRows, list->rowWidget(0)->sizeHint().height() + 2 * list->spacing());
}

// A row partly shown: part of its height, the rows below moved up by the rest, its widget drawn
// at that opacity; shown wholly again it is drawn straight, and a refresh shows every row wholly.
// A widget's own effect is left alone.
TEST_F(SortableListTest, ARowShowsPartlyWhileItComesIn) {
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    const auto rect = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
    const int natural = list->rowWidget(1)->sizeHint().height();
    const int below = rect(2).top();

    struct Case {
        qreal amount;
        int height;
        qreal opacity;
    };
    const Case cases[] = {{0.0, 0, 0.0},
                          {0.5, int(std::lround(natural * 0.5)), 0.5},
                          {-1.0, 0, 0.0},
                          {2.0, natural, 1.0},
                          {1.0, natural, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        list->setRowReveal(1, c.amount);
        EXPECT_EQ(rect(1).height(), c.height);
        EXPECT_EQ(rect(2).top(), below - (natural - c.height));
        EXPECT_EQ(list->rowOpacity(1), c.opacity);
        EXPECT_EQ(list->rowWidget(1)->graphicsEffect() == nullptr, c.opacity == 1.0);
        if (c.height > 0) {
            EXPECT_EQ(list->rowWidget(1)->geometry().top(), rect(1).top());
        }
    }

    list->setRowReveal(1, 0.25);
    list->setRowReveal(7, 0.25); // no such row: nothing happens
    list->refresh();
    EXPECT_EQ(rect(1).height(), natural);
    EXPECT_EQ(list->rowOpacity(1), 1.0);

    auto* own = new QGraphicsBlurEffect;
    list->rowWidget(0)->setGraphicsEffect(own);
    list->setRowReveal(0, 0.5);
    EXPECT_EQ(list->rowWidget(0)->graphicsEffect(), own);
    EXPECT_EQ(rect(0).height(), int(std::lround(list->rowWidget(0)->sizeHint().height() * 0.5)));
    list->setRowReveal(0, 1.0);
    EXPECT_EQ(list->rowWidget(0)->graphicsEffect(), own);
}

// A row whose item leaves: kept where it stood as a picture that closes and fades as the exit
// goes, the rows below moving up; it takes no click, no selection, no drag and no drop, counts for
// no item, keeps its place through a refresh, and is gone at the exit's end.
TEST_F(SortableListTest, ALeavingRowClosesWhereItStoodAndTakesNothing) {
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    const int natural = list->rowWidget(1)->sizeHint().height();
    const int gammaTop = list->visualRect(list->indexOfRow(2)).top();
    QPointer<QWidget> beta = list->rowWidget(1);

    const int exit = list->beginExit({1});
    ASSERT_NE(exit, 0);
    items.erase(items.begin() + 1);
    EXPECT_EQ(shownTitles(*list), (Titles{"Alpha", "Gamma", "Delta"})) << "before the refresh too";
    list->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(beta.isNull()) << "the item's widget went";
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(shownTitles(*list), (Titles{"Alpha", "Gamma", "Delta"}));
    ASSERT_EQ(list->leavingRows().size(), 1u);
    const QModelIndex leaving = list->leavingRows()[0].index;
    EXPECT_EQ(leaving.row(), 1) << "where Beta stood";
    EXPECT_EQ(list->visualRect(leaving).height(), natural);
    EXPECT_EQ(list->leavingRows()[0].opacity, 1.0);
    EXPECT_EQ(list->visualRect(list->indexOfRow(1)).top(), gammaTop);
    EXPECT_EQ(list->listModel()->flags(leaving), Qt::NoItemFlags);

    struct Case {
        qreal amount;
        int height;
    };
    for (const Case& c : {Case{0.5, int(std::lround(natural * 0.5))},
                          Case{0.25, int(std::lround(natural * 0.25))}, Case{0.0, 0}}) {
        SCOPED_TRACE(c.amount);
        list->setExitAmount(exit, c.amount);
        EXPECT_EQ(list->visualRect(list->leavingRows()[0].index).height(), c.height);
        EXPECT_EQ(list->leavingRows()[0].opacity, c.amount);
        EXPECT_EQ(list->visualRect(list->indexOfRow(1)).top(), gammaTop - (natural - c.height));
    }
    list->setExitAmount(exit, 0.5);
    const QRect shown = list->visualRect(list->leavingRows()[0].index);

    // A click on it selects nothing; it cannot be dragged, and a drop beside it moves the items.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, shown.center());
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().empty());
    auto* model = list->listModel();
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(1)}));
    EXPECT_FALSE(model->canDropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model->moveRow(QModelIndex(), 1, QModelIndex(), 0));
    // Delta (the model's fourth row) to the top.
    ASSERT_TRUE(model->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(titles(items), (Titles{"Delta", "Alpha", "Gamma"}));
    EXPECT_EQ(shownTitles(*list), (Titles{"Delta", "Alpha", "Gamma"}));
    // Gamma past the leaving row only: the order stays and nothing is written.
    EXPECT_TRUE(model->moveRow(QModelIndex(), 3, QModelIndex(), 2));
    EXPECT_EQ(writes, 1);

    // A refresh keeps it after as many items as stood above it.
    list->refresh();
    ASSERT_EQ(list->leavingRows().size(), 1u);
    EXPECT_EQ(list->leavingRows()[0].index.row(), 2);
    EXPECT_EQ(list->leavingRows()[0].opacity, 0.5);
    EXPECT_EQ(list->visualRect(list->leavingRows()[0].index).height(), shown.height());

    list->endExit(exit);
    EXPECT_TRUE(list->leavingRows().empty());
    EXPECT_EQ(list->listModel()->rowCount(), 3);
    EXPECT_EQ(shownTitles(*list), (Titles{"Delta", "Alpha", "Gamma"}));
    QTest::mouseClick(list->rowWidget(1), Qt::LeftButton, {}, QPoint(5, list->rowWidget(1)->height() / 2));
    EXPECT_EQ(selected, (Titles{"Alpha"}));
}

// A row still coming in leaves from as far as it had come; rows given twice or out of range count
// once or not at all, and an exit of no row is none.
TEST_F(SortableListTest, ARowComingInLeavesFromWhereItHadCome) {
    auto list = makeList(true);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    const int natural = list->rowWidget(3)->sizeHint().height();
    const int fourRows = list->sizeHint().height();
    list->setRowReveal(3, 0.4);
    EXPECT_EQ(list->beginExit({}), 0);
    EXPECT_EQ(list->beginExit({9}), 0);
    const int exit = list->beginExit({3, 3, 9});
    items.pop_back();
    list->refresh();
    ASSERT_EQ(list->leavingRows().size(), 1u);
    EXPECT_EQ(list->leavingRows()[0].index.row(), 3);
    EXPECT_NEAR(list->leavingRows()[0].opacity, 0.4, 1e-9);
    EXPECT_EQ(list->visualRect(list->leavingRows()[0].index).height(), int(std::lround(natural * 0.4)));
    list->setExitAmount(exit, 0.5);
    EXPECT_NEAR(list->leavingRows()[0].opacity, 0.2, 1e-9);
    EXPECT_EQ(list->visualRect(list->leavingRows()[0].index).height(), int(std::lround(natural * 0.2)));
    EXPECT_EQ(list->sizeHint().height(), fourRows - natural + int(std::lround(natural * 0.2)))
        << "a list without a scroll view closes with it";
    list->endExit(exit);
    EXPECT_EQ(list->sizeHint().height(), fourRows - natural - 2 * list->spacing());
    EXPECT_EQ(list->count(), 3);
}

} // namespace
