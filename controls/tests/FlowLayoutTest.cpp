#include "TestSupport.h"
#include "XQUIFlowLayout.h"

#include <QTest>
#include <memory>

namespace {

// A widget of a fixed size, or one that takes what is left of its line (at least `width`).
QWidget* box(QWidget* parent, int width, int height, bool expands = false) {
    auto* w = new QWidget(parent);
    if (expands) {
        w->setMinimumSize(width, height);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        w->setFixedSize(width, height);
    }
    return w;
}

} // namespace

class FlowLayoutTest : public ControlTest {};

// Items go on one line where they fit, else on the next; the last keeps to the trailing edge;
// the separator shows only between two items of a line; the height follows the width.
TEST_F(FlowLayoutTest, ItemsWrapWhereTheyDoNotFitAndTheLastKeepsToTheEnd) {
    QWidget host;
    auto* flow = new XQUIFlowLayout(&host, 10, 5, true);
    flow->setContentsMargins(0, 0, 0, 0);
    QWidget* a = box(&host, 100, 20);
    QWidget* separator = box(&host, 1, 10);
    QWidget* b = box(&host, 80, 30);
    QWidget* c = box(&host, 120, 20);
    flow->addWidget(a);
    flow->addSeparator(separator);
    flow->addWidget(b);
    flow->addWidget(c);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const struct {
        int width;
        int lines;
        QPoint a, b, c;
        bool separatorShown;
        int height;
    } cases[] = {
        // 100 + 10 + 1 + 10 + 80 + 10 + 120 = 331 on one line, c at the end.
        {400, 1, {0, 5}, {121, 0}, {280, 5}, true, 30},
        {331, 1, {0, 5}, {121, 0}, {211, 5}, true, 30},
        // c goes under, to the trailing edge.
        {330, 2, {0, 5}, {121, 0}, {210, 35}, true, 30 + 5 + 20},
        {220, 2, {0, 5}, {121, 0}, {100, 35}, true, 30 + 5 + 20},
        // Each on a line of its own, the separator gone with the line it stood on.
        {150, 3, {0, 0}, {0, 25}, {30, 60}, false, 20 + 5 + 30 + 5 + 20},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.width);
        flow->setGeometry(QRect(0, 0, t.width, flow->heightForWidth(t.width)));
        EXPECT_EQ(flow->lineCount(t.width), t.lines);
        EXPECT_EQ(flow->heightForWidth(t.width), t.height);
        EXPECT_EQ(a->pos(), t.a);
        EXPECT_EQ(b->pos(), t.b);
        EXPECT_EQ(c->pos(), t.c);
        EXPECT_EQ(separator->isVisible(), t.separatorShown);
    }
    // Never narrower than the widest item; as wide as one line at its ease.
    EXPECT_EQ(flow->minimumSize().width(), 120);
    EXPECT_EQ(flow->sizeHint().width(), 331);
    // A hidden item takes no room.
    b->hide();
    EXPECT_EQ(flow->lineCount(241), 1);
}

// An item that expands takes what is left of its line, the whole line when alone on it; it asks
// only for its least width, so the line holds it down to that.
TEST_F(FlowLayoutTest, AnExpandingItemTakesWhatIsLeftOfItsLine) {
    QWidget host;
    auto* flow = new XQUIFlowLayout(&host, 12, 8);
    flow->setContentsMargins(4, 4, 4, 4);
    QWidget* title = box(&host, 90, 20);
    QWidget* field = box(&host, 60, 24, true);
    flow->addWidget(title);
    flow->addWidget(field);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(flow->expandingDirections(), Qt::Horizontal);
    const struct {
        int width;
        QRect field;
    } cases[] = {
        {400, {4 + 90 + 12, 4, 400 - 8 - 90 - 12, 24}},
        {8 + 90 + 12 + 60, {4 + 90 + 12, 4, 60, 24}},
        {8 + 90 + 12 + 59, {4, 4 + 20 + 8, 90 + 12 + 59, 24}},
        {100, {4, 4 + 20 + 8, 92, 24}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.width);
        flow->setGeometry(QRect(0, 0, t.width, flow->heightForWidth(t.width)));
        EXPECT_EQ(field->geometry(), t.field);
    }
    EXPECT_EQ(flow->minimumSize().width(), 8 + 90);
}
