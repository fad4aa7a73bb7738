#include "TestSupport.h"
#include "XQUIPaneWidth.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

namespace {

// A splitter filling a window: a list beside a detail whose least width a screen or an item
// changes, the list first at 280 pixels and giving way down to 100.
struct Split {
    QWidget window;
    QSplitter* splitter;
    QWidget* list;
    QWidget* detail;

    explicit Split(bool held) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        splitter = new QSplitter(Qt::Horizontal, &window);
        splitter->setChildrenCollapsible(false);
        list = new QWidget(splitter);
        list->setMinimumWidth(100);
        detail = new QWidget(splitter);
        splitter->addWidget(list);
        splitter->addWidget(detail);
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({280, 520});
        if (held)
            XQUIPaneWidth::holdSplit(splitter);
        layout->addWidget(splitter);
        window.resize(800, 400);
    }

    void settle() {
        for (int level = 0; level < 4; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
};

} // namespace

class PaneWidthTest : public ControlTest {};

// A list squeezed for the detail's needs keeps the width it was squeezed to when they shrink (the
// next screen or item finds it where it stood), where a plain splitter hands it its width back; a
// wider window goes to the detail by its stretch, and a drag of the handle sets the list's width.
TEST_F(PaneWidthTest, APaneSqueezedForItsNeighbourKeepsItsWidthWhenTheNeedsShrink) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "plain");
        Split split(held);
        split.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&split.window));
        split.settle();
        ASSERT_EQ(split.list->width(), 280);

        split.detail->setMinimumWidth(650);
        split.settle();
        const int squeezed = split.list->width();
        ASSERT_LT(squeezed, 280);
        ASSERT_EQ(split.detail->width(), 650);

        split.detail->setMinimumWidth(300);
        split.settle();
        EXPECT_EQ(split.list->width(), held ? squeezed : 280);
        if (!held)
            continue;

        split.window.resize(900, 400);
        split.settle();
        EXPECT_EQ(split.list->width(), squeezed) << "a wider window went to the list";

        // A drag of the handle: the list takes the width it was dragged to, and keeps it.
        QSplitterHandle* handle = split.splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(60, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(60, 0));
        split.settle();
        const int dragged = split.list->width();
        EXPECT_EQ(dragged, squeezed + 60);
        split.detail->setMinimumWidth(700);
        split.settle();
        split.detail->setMinimumWidth(300);
        split.settle();
        EXPECT_EQ(split.list->width(), 900 - split.splitter->handleWidth() - 700);
    }
}
