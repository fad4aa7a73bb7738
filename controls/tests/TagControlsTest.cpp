/*
 * Drives a bar of selectable tag chips and a tag editor with clicks, keys and direct calls, then
 * checks both the widgets and the caller's set or list bound to them. The bound container is the
 * truth: edits made through a widget land in it at once, while a test that assigns to it directly
 * calls refresh() before reading chips. The first tests run with animations off, as the base
 * fixture sets them. The motion tests build a MovingEditor, which turns animations on, and mostly
 * step a chip's motion by hand so that the checks do not depend on the clock. There chips()
 * follows the list, while rowChips() also holds chips still on their way out.
 */
#include "TestSupport.h"
#include "XQUIOneLine.h"
#include "XQUITagBar.h"
#include "XQUITagEditor.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <functional>
#include <memory>

class TagBarTest : public ControlTest {};

TEST_F(TagBarTest, TapsToggleMembersAndLeaveOthersAlone) {
    // No chip shows "blue", so it must survive each toggle below: the bar adds and takes out
    // single members rather than rewriting the set from its chips.
    QSet<QString> selected{QStringLiteral("blue")};
    XQUITagBar bar(
        {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("Red"), QStringLiteral("green")},
        XQBinding<QSet<QString>>::to(selected), XQUITagBarSize::small);
    bar.resize(400, bar.height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const auto chips = bar.chips();
    ASSERT_EQ(chips.size(), 4);

    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(selected, (QSet<QString>{QStringLiteral("blue"), QStringLiteral("green")}));
    // The second chip of the same text shares the one selection state.
    EXPECT_TRUE(chips[3]->isSelected());
    // Selection is kept by text, not by chip, so this click on the other "green" takes out what
    // the click on chips[1] put in.
    QTest::mouseClick(chips[3], Qt::LeftButton);
    EXPECT_EQ(selected, QSet<QString>{QStringLiteral("blue")});

    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_TRUE(chips[2]->isSelected());
    EXPECT_FALSE(chips[0]->isSelected()); // 'Red' and 'red' differ
    EXPECT_EQ(chips[2]->fillColor(), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(chips[2]->textColor(), QColor(Qt::white));
    EXPECT_EQ(chips[0]->textColor(), XQUIStyle::color(XQUIColor::primary));
    // QColor keeps its channels as 16-bit integers, so 0.3 does not come back exactly and needs a
    // tolerance.
    EXPECT_NEAR(chips[0]->fillColor().alphaF(), 0.3, 0.01);
    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_EQ(selected, QSet<QString>{QStringLiteral("blue")});
}

TEST_F(TagBarTest, SpacingAndPaddingBySize) {
    QSet<QString> selected;
    XQUITagBar small({QStringLiteral("x")}, XQBinding<QSet<QString>>::to(selected), XQUITagBarSize::small);
    XQUITagBar normal({QStringLiteral("x")}, XQBinding<QSet<QString>>::to(selected), XQUITagBarSize::normal);
    EXPECT_EQ(small.chipSpacing(), 6);
    EXPECT_EQ(normal.chipSpacing(), 8);
    // Measured from the style's own fonts rather than written as pixels, so the expected sizes
    // hold whatever fonts the machine has.
    const QFontMetrics smallFm(XQUIStyle::font(XQUITextStyle::caption));
    const QFontMetrics normalFm(XQUIStyle::font(XQUITextStyle::body));
    // The hint is the text plus a fixed total: an "x" 7 px wide in a font 14 px high would give 23
    // x 18 here, and 31 x 22 with the padding of the normal size.
    EXPECT_EQ(small.chips()[0]->sizeHint(),
              QSize(smallFm.horizontalAdvance(QStringLiteral("x")) + 16, smallFm.height() + 4));
    EXPECT_EQ(normal.chips()[0]->sizeHint(),
              QSize(normalFm.horizontalAdvance(QStringLiteral("x")) + 24, normalFm.height() + 8));
}

// An editor over an empty list, with its popover already open and more suggestions on offer than
// the grid shows.
class TagEditorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        QStringList available;
        for (int i = 1; i <= 20; ++i)
            available << QStringLiteral("tag%1").arg(i);
        // Replaces "tag3" with a text that differs from its trimmed form. The entries around it
        // keep their places, so index 11 is still "tag12".
        available[2] = QStringLiteral(" a ");
        editor = std::make_unique<XQUITagEditor>(XQBinding<QStringList>::to(tags), available,
                                                 XQUITagEditorSize::small);
        editor->resize(500, 40);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->setShowPopover(true);
    }
    // Replaces what the field holds and leaves it unsubmitted; the test then adds it with Return
    // or addNewTag(). Without the clear, the keys would go into the text left by an earlier call.
    void type(const QString& text) {
        editor->newTagField()->clear();
        editor->newTagField()->setFocus();
        QTest::keyClicks(editor->newTagField(), text);
    }

    // Declared before the editor so that it is destroyed after it: the editor reads and writes
    // this list through its binding.
    QStringList tags;
    std::unique_ptr<XQUITagEditor> editor;
};

TEST_F(TagEditorTest, FixedTitles) {
    EXPECT_EQ(editor->addTagButton()->text(), QStringLiteral("Add Tag"));
    EXPECT_EQ(editor->addButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(editor->newTagField()->placeholderText(), QStringLiteral("New Tag"));
    // The heading is looked for among the popover's labels by its text, so its place in the
    // popover does not matter.
    const auto labels = editor->popover()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("Popular Tags"); }));
    // Assigning to the list goes past the editor, so refresh() is needed before the chips show it.
    tags = {QStringLiteral("x")};
    editor->refresh();
    ASSERT_EQ(editor->chips().size(), 1);
    EXPECT_EQ(editor->chips()[0]->removeButton()->toolTip(), QStringLiteral("Remove"));
}

TEST_F(TagEditorTest, TypedTagIsTrimmedAndTheFieldCleared) {
    type(QStringLiteral(" sale "));
    QTest::keyClick(editor->newTagField(), Qt::Key_Return);
    EXPECT_EQ(tags, QStringList{QStringLiteral("sale")});
    EXPECT_EQ(editor->newTagText(), QString());
    // Adding a tag leaves the popover open, ready for the next one.
    EXPECT_TRUE(editor->showPopover());
    EXPECT_TRUE(editor->popover()->isVisible());
    ASSERT_EQ(editor->chips().size(), 1);
    EXPECT_EQ(editor->chips()[0]->tag(), QStringLiteral("sale"));
}

TEST_F(TagEditorTest, BlankTextEnablesAddButChangesNothing) {
    for (const QString& blank :
         {QStringLiteral("   "), QStringLiteral("\n\t"), QStringLiteral("\u00A0\u2028\u0085")}) {
        editor->newTagField()->setText(blank);
        // The button goes by whether the field is empty, not by the trimmed text. Blanks therefore
        // enable it, and it is the add itself that turns them down.
        EXPECT_TRUE(editor->addButton()->isEnabled());
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        EXPECT_TRUE(tags.isEmpty());
        // The field holds one line: its line breaks and tabs are a blank each run.
        EXPECT_EQ(editor->newTagText(), XQUIOneLine::of(blank));
    }
    editor->newTagField()->clear();
    EXPECT_FALSE(editor->addButton()->isEnabled());
}

TEST_F(TagEditorTest, EqualityIsExactCaseSensitiveAndCanonical) {
    tags = {QStringLiteral("sale")};
    editor->refresh();
    type(QStringLiteral("Sale"));
    editor->addNewTag();
    EXPECT_EQ(tags, (QStringList{QStringLiteral("sale"), QStringLiteral("Sale")}));
    type(QStringLiteral("sale"));
    editor->addNewTag();
    // A duplicate is refused and its text stays in the field, unlike a tag that was added, which
    // clears it.
    EXPECT_EQ(tags.size(), 2);
    EXPECT_EQ(editor->newTagText(), QStringLiteral("sale"));
    // The same word in two spellings: one composed letter here, a plain "e" with a combining
    // accent below. They count as equal, so nothing is added. There is no refresh() between, so
    // the comparison has to be with the list as it is now.
    tags = {QStringLiteral("caf\u00E9")};
    editor->addTag(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(tags.size(), 1);
}

TEST_F(TagEditorTest, GridShowsTheFirstTwelveSuggestionsInOrder) {
    const auto suggestions = editor->suggestions();
    // Twelve of the twenty available tags are shown, in the order given and unsorted: " a " keeps
    // its place at index 2.
    ASSERT_EQ(suggestions.size(), 12);
    EXPECT_EQ(suggestions[0]->tag(), QStringLiteral("tag1"));
    EXPECT_EQ(suggestions[11]->tag(), QStringLiteral("tag12"));
    EXPECT_EQ(editor->popover()->width(), 300);
    EXPECT_EQ(editor->suggestionColumns(), 3);
}

TEST_F(TagEditorTest, SuggestionInTheListIsHighlightedAndDisabledUntilRemoved) {
    // This pointer is used across an add and a removal, so the test also relies on suggestions
    // being updated in place rather than rebuilt when the list changes.
    XQUITagSuggestion* tag2 = editor->suggestions()[1];
    QTest::mouseClick(tag2, Qt::LeftButton);
    EXPECT_EQ(tags, QStringList{QStringLiteral("tag2")});
    EXPECT_TRUE(tag2->isInList());
    EXPECT_FALSE(tag2->isEnabled());
    EXPECT_EQ(tag2->fillColor(), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(tag2->textColor(), QColor(Qt::white));
    // A second click on the disabled suggestion neither adds a duplicate nor takes the tag out;
    // removal goes through the chip.
    QTest::mouseClick(tag2, Qt::LeftButton);
    EXPECT_EQ(tags.size(), 1);

    QTest::mouseClick(editor->chips()[0]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_TRUE(tag2->isEnabled());
    EXPECT_EQ(tag2->textColor(), XQUIStyle::color(XQUIColor::primary));
}

TEST_F(TagEditorTest, SuggestionTapClearsTheFieldAndAddsTheTrimmedText) {
    tags = {QStringLiteral("a")};
    editor->refresh();
    XQUITagSuggestion* spaced = editor->suggestions()[2];
    ASSERT_EQ(spaced->tag(), QStringLiteral(" a "));
    // Whether a suggestion is in the list is judged by its exact text, so " a " stays enabled
    // beside "a". The click then adds the trimmed text, which is already there, and the list stays
    // as it was.
    EXPECT_TRUE(spaced->isEnabled());
    QTest::mouseClick(spaced, Qt::LeftButton);
    EXPECT_EQ(tags, QStringList{QStringLiteral("a")});

    type(QStringLiteral("typed"));
    // The suggestion's tag is added and the half-typed text is dropped, not added along with it.
    QTest::mouseClick(editor->suggestions()[0], Qt::LeftButton);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("a"), QStringLiteral("tag1")}));
    EXPECT_EQ(editor->newTagText(), QString());
}

TEST_F(TagEditorTest, RemoveTakesEveryEqualEntryAndKeepsTheOrder) {
    // Equal entries put in from outside are kept, one chip for each, and " c " is shown with its
    // blanks: trimming belongs to adding, not to showing.
    tags = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral(" c ")};
    editor->refresh();
    ASSERT_EQ(editor->chips().size(), 4);
    EXPECT_EQ(editor->chips()[3]->textLabel()->text(), QStringLiteral(" c "));
    // Removal goes by text, so the first chip's button takes out both "a" entries.
    QTest::mouseClick(editor->chips()[0]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("b"), QStringLiteral(" c ")}));
    // The text to remove is not trimmed and neither are the entries, so "c" does not match " c "
    // and both remaining tags stay.
    editor->removeTag(QStringLiteral("c"));
    EXPECT_EQ(tags.size(), 2);
}

TEST_F(TagEditorTest, AddTagButtonTogglesThePopover) {
    editor->setShowPopover(false);
    EXPECT_FALSE(editor->popover()->isVisible());
    QTest::mouseClick(editor->addTagButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->showPopover());
    EXPECT_TRUE(editor->popover()->isVisible());
    // Hides the popover without going through the editor. Its flag has to follow, or the next
    // click on the button would toggle from a stale state.
    editor->popover()->hide(); // dismissed by the system
    EXPECT_FALSE(editor->showPopover());
}

namespace {

// An editor whose chips come and go with their motion, in a window wide enough for every chip.
struct MovingEditor {
    // Must outlive the editor bound to it, hence declared first.
    QStringList tags;
    std::unique_ptr<XQUITagEditor> editor;

    explicit MovingEditor(QStringList initial) : tags(std::move(initial)) {
        // The fixture's SetUp turned animations off. A test that wants them off with this editor
        // has to switch them off again after constructing it.
        XQUIStyle::setAnimationsEnabled(true);
        editor = std::make_unique<XQUITagEditor>(
            XQBinding<QStringList>::to(tags), QStringList{QStringLiteral("tag1")}, XQUITagEditorSize::normal);
        editor->resize(700, 60);
        editor->show();
    }
    // Gives the first chip in the row with this text and state, or null. A text can be there
    // twice, once going out and once newly added, so the text alone would not tell them apart.
    XQUITagEditorChip* rowChip(const QString& tag, bool leaving = false) const {
        for (XQUITagEditorChip* chip : editor->rowChips())
            if (chip->tag() == tag && chip->isLeaving() == leaving)
                return chip;
        return nullptr;
    }
    // The row as text, a chip going out marked with "-": {"a", "b-", "c"} while "b" leaves.
    QStringList rowTags() const {
        QStringList out;
        for (XQUITagEditorChip* chip : editor->rowChips())
            out << chip->tag() + (chip->isLeaving() ? QStringLiteral("-") : QString());
        return out;
    }
    // Waits until the row is laid out as the chips ask now.
    bool settled() const {
        // Waiting runs the event loop, which lets the layout catch up. Tests pause a motion before
        // stepping it, so that the widths asked for hold still meanwhile.
        return QTest::qWaitFor([&] {
            const auto chips = editor->rowChips();
            return std::all_of(chips.begin(), chips.end(),
                               [](XQUITagEditorChip* c) { return c->width() == c->sizeHint().width(); });
        });
    }
    // Waits up to ten seconds, reading the row anew at each poll because chips leave it meanwhile.
    // A paused motion is not Running and so counts as ended.
    bool motionsEnded() const {
        return QTest::qWaitFor(
            [&] {
                const auto chips = editor->rowChips();
                return std::none_of(chips.begin(), chips.end(), [](XQUITagEditorChip* c) {
                    return c->presenceAnimation()->state() == QAbstractAnimation::Running;
                });
            },
            10000);
    }
};

} // namespace

class TagEditorMotionTest : public ControlTest {};

// A new chip fades and grows in with the default motion, the list holding it from the start;
// the Return key adds it with the popover staying open and the focus in its field.
TEST_F(TagEditorMotionTest, AddedChipFadesAndGrowsInWhileTheListHoldsItAtOnce) {
    MovingEditor e({QStringLiteral("a")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e.editor.get()));
    e.editor->setShowPopover(true);
    QTest::keyClicks(e.editor->newTagField(), QStringLiteral(" summer "));
    QTest::keyClick(e.editor->newTagField(), Qt::Key_Return);

    EXPECT_EQ(e.tags, (QStringList{QStringLiteral("a"), QStringLiteral("summer")}));
    EXPECT_EQ(e.editor->newTagText(), QString());
    EXPECT_TRUE(e.editor->popover()->isVisible());
    EXPECT_TRUE(e.editor->newTagField()->hasFocus());
    ASSERT_EQ(e.editor->chips().size(), 2);
    XQUITagEditorChip* chip = e.editor->chips()[1];
    EXPECT_EQ(chip->tag(), QStringLiteral("summer"));
    QVariantAnimation* motion = chip->presenceAnimation();
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    // Paused so that the test sets the time itself; a running motion would move on whenever
    // settled() turns the event loop.
    motion->pause();
    EXPECT_EQ(motion->duration(), XQUIStyle::defaultAnimation().durationMs);
    EXPECT_EQ(motion->easingCurve(), XQUIStyle::defaultAnimation().curve);
    // The width the chip has once in place, whatever point its motion has reached.
    const int resting = chip->restingSize().width();
    ASSERT_GT(resting, 0);

    motion->setCurrentTime(0);
    ASSERT_TRUE(e.settled());
    EXPECT_DOUBLE_EQ(chip->drawnOpacity(), 0.0);
    EXPECT_EQ(chip->width(), 0);
    EXPECT_TRUE(chip->graphicsEffect()->isEnabled());

    // The value halfway depends on the easing curve, so the checks ask for something strictly
    // between the ends rather than for one half.
    motion->setCurrentTime(motion->duration() / 2);
    ASSERT_TRUE(e.settled());
    EXPECT_GT(chip->drawnOpacity(), 0.0);
    EXPECT_LT(chip->drawnOpacity(), 1.0);
    EXPECT_GT(chip->width(), 0);
    EXPECT_LT(chip->width(), resting);
    // The chip is 4 px wider than its capsule. With a resting width of 60 the capsule stays 56
    // wide even while the chip is narrower than that.
    EXPECT_EQ(chip->capsule()->width(), resting - 4) << "the capsule keeps its size, clipped";
    EXPECT_EQ(e.tags.size(), 2) << "the motion writes nothing back";

    // Reaching the full duration ends the motion, even one that was paused.
    motion->setCurrentTime(motion->duration());
    ASSERT_TRUE(e.settled());
    EXPECT_DOUBLE_EQ(chip->drawnOpacity(), 1.0);
    EXPECT_EQ(chip->width(), resting);
    EXPECT_FALSE(chip->graphicsEffect()->isEnabled()) << "in place the chip draws as it is";
    EXPECT_EQ(e.editor->chips()[1], chip);
    EXPECT_TRUE(e.editor->popover()->isVisible());
}

// A removed chip fades and shrinks away while the chip after it closes the gap with the same
// motion; the list is without it from the start and the chip leaves the row at the end.
TEST_F(TagEditorMotionTest, RemovedChipFadesAndShrinksAsTheNextOneClosesTheGap) {
    MovingEditor e({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e.editor.get()));
    ASSERT_TRUE(e.settled());
    // Guarded because this chip is deleted once its motion ends, while the chip after it lives on
    // and can be held plainly.
    QPointer<XQUITagEditorChip> b = e.editor->chips()[1];
    XQUITagEditorChip* c = e.editor->chips()[2];
    const int bx = b->x();
    const int cx = c->x();
    // The chips stand edge to edge, the gap being part of a chip's own width. That lets a chip
    // shrinking to nothing close its gap completely.
    ASSERT_EQ(cx - bx, b->restingSize().width());

    QTest::mouseClick(b->removeButton(), Qt::LeftButton);
    EXPECT_EQ(e.tags, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // The list and chips() drop "b" at once; the row still holds it for its motion.
    ASSERT_EQ(e.editor->chips().size(), 2);
    EXPECT_EQ(e.editor->chips()[1], c);
    EXPECT_EQ(e.rowTags(), (QStringList{QStringLiteral("a"), QStringLiteral("b-"), QStringLiteral("c")}));
    EXPECT_FALSE(b->removeButton()->isEnabled()) << "a chip going out takes no click";
    QVariantAnimation* motion = b->presenceAnimation();
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    motion->pause();
    EXPECT_EQ(motion->duration(), XQUIStyle::defaultAnimation().durationMs);

    motion->setCurrentTime(0);
    ASSERT_TRUE(e.settled());
    EXPECT_DOUBLE_EQ(b->drawnOpacity(), 1.0);
    EXPECT_EQ(c->x(), cx);

    motion->setCurrentTime(motion->duration() / 2);
    ASSERT_TRUE(e.settled());
    EXPECT_GT(b->drawnOpacity(), 0.0);
    EXPECT_LT(b->drawnOpacity(), 1.0);
    EXPECT_TRUE(b->graphicsEffect()->isEnabled());
    EXPECT_GT(c->x(), bx);
    EXPECT_LT(c->x(), cx);
    // The next chip sits right at the shrinking one's edge: with bx at 40 and "b" down to 15 px,
    // "c" stands at 55.
    EXPECT_EQ(c->x() - bx, b->width());

    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(e.rowTags(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // The chip is out of the row as soon as the motion ends, but its deletion may come later
    // through the event loop, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.isNull(); }));
    ASSERT_TRUE(e.settled());
    EXPECT_EQ(c->x(), bx);
    EXPECT_EQ(e.tags, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// With animations off a chip is in place, or gone, at once.
TEST_F(TagEditorMotionTest, WithAnimationsOffChipsComeAndGoAtOnce) {
    MovingEditor e({QStringLiteral("a")});
    // Has to come after the constructor, which turns animations on.
    XQUIStyle::setAnimationsEnabled(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e.editor.get()));
    e.editor->addTag(QStringLiteral("b"));
    ASSERT_EQ(e.editor->rowChips().size(), 2);
    XQUITagEditorChip* b = e.editor->chips()[1];
    EXPECT_NE(b->presenceAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(b->drawnOpacity(), 1.0);
    EXPECT_EQ(b->sizeHint().width(), b->restingSize().width());
    EXPECT_FALSE(b->graphicsEffect()->isEnabled());

    QPointer<XQUITagEditorChip> a = e.editor->chips()[0];
    e.editor->removeTag(QStringLiteral("a"));
    EXPECT_EQ(e.rowTags(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(e.editor->chips()[0], b);
    // The removed chip may still await deletion here, but then it must already be hidden.
    EXPECT_TRUE(a.isNull() || a->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isNull(); }));
    ASSERT_TRUE(e.settled());
    EXPECT_EQ(b->x(), 0);
}

// Changes while chips move: the row ends as the list is, each chip once, with nothing left over.
TEST_F(TagEditorMotionTest, ChangesWhileChipsMoveEndAsTheListIs) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // One change made while "b" is halfway out, with the list and the row expected right after it.
    // The list is also what the row must come to in the end.
    struct Case {
        const char* name;
        QStringList initial;
        std::function<void(MovingEditor&)> change;
        QStringList tags;
        QStringList rowDuring; // "-" marks a chip going out
        bool sameChipReturns;  // the chip going out of "b" comes back rather than a new one
    };
    // A tag added again goes to the end of the list. In {a, b} that is where "b" was, so its
    // leaving chip turns back. In {a, b, c} it comes after "c", so the old chip keeps going out
    // and another "b" stands at the end. In {a, b, c, b} both chips are leaving, and the second is
    // already at the end: the row shows no second "b-", so that one comes back while the first
    // goes on.
    const Case cases[] = {
        {"removed again",
         {a, b, c},
         [&](MovingEditor& e) {
             // Neither a click on the leaving chip's button nor removing a tag the list no longer
             // has may change the list or the row.
             XQUITagEditorChip* going = e.rowChip(b, true);
             QTest::mouseClick(going->removeButton(), Qt::LeftButton);
             e.editor->removeTag(b);
         },
         {a, c},
         {a, b + "-", c},
         false},
        {"re-added at its place",
         {a, b},
         [&](MovingEditor& e) { e.editor->addTag(b); },
         {a, b},
         {a, b},
         true},
        {"re-added after another",
         {a, b, c},
         [&](MovingEditor& e) { e.editor->addTag(b); },
         {a, c, b},
         {a, b + "-", c, b},
         false},
        {"re-added after another where its second chip goes",
         {a, b, c, b},
         [&](MovingEditor& e) { e.editor->addTag(b); },
         {a, c, b},
         {a, b + "-", c, b},
         false},
        {"changed from outside",
         {a, b, c},
         [&](MovingEditor& e) {
             // The list is replaced under the editor. After refresh() the row matches it at once:
             // "a" and the leaving "b" are gone without a motion of their own.
             e.tags = QStringList{c, QStringLiteral("d")};
             e.editor->refresh();
         },
         {c, QStringLiteral("d")},
         {c, QStringLiteral("d")},
         false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        MovingEditor e(t.initial);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(e.editor.get()));
        // The first "b" in the row, which matters in the case that has two. Guarded because in
        // most cases it is deleted.
        QPointer<XQUITagEditorChip> removed = e.rowChip(b);
        e.editor->removeTag(b);
        ASSERT_EQ(removed->presenceAnimation()->state(), QAbstractAnimation::Running);
        // Halfway out.
        removed->presenceAnimation()->setCurrentTime(removed->presenceAnimation()->duration() / 2);
        // The motion is left running, but the test does not turn the event loop before comparing
        // with this value, so it cannot advance in between.
        const qreal halfway = removed->presence();
        t.change(e);
        EXPECT_EQ(e.tags, t.tags);
        EXPECT_EQ(e.rowTags(), t.rowDuring);
        if (t.sameChipReturns) {
            ASSERT_FALSE(removed.isNull());
            EXPECT_FALSE(removed->isLeaving());
            EXPECT_TRUE(removed->removeButton()->isEnabled());
            EXPECT_DOUBLE_EQ(removed->presence(), halfway) << "it comes back from where it is";
        }
        ASSERT_TRUE(e.motionsEnded());
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.editor->rowChips().size() == t.tags.size(); }, 10000));
        EXPECT_EQ(e.rowTags(), t.tags);
        // The same chips in the same order, so no leaving chip is left in the row.
        EXPECT_EQ(e.editor->chips(), e.editor->rowChips());
        for (XQUITagEditorChip* chip : e.editor->chips())
            EXPECT_DOUBLE_EQ(chip->presence(), 1.0) << chip->tag().toStdString();
        // Where the chip returns this holds at once, as it is still alive; otherwise it waits
        // until the old chip has been deleted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return removed.isNull() != t.sameChipReturns; }));
        ASSERT_TRUE(e.settled());
    }
}

// The editor can go while its chips move.
TEST_F(TagEditorMotionTest, DestroyedWhileChipsMove) {
    MovingEditor e({QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e.editor.get()));
    e.editor->removeTag(QStringLiteral("a"));
    e.editor->addTag(QStringLiteral("c"));
    // One chip is going out and another was just added when the editor is destroyed.
    QPointer<XQUITagEditorChip> going = e.rowChip(QStringLiteral("a"), true);
    ASSERT_TRUE(going);
    ASSERT_EQ(going->presenceAnimation()->state(), QAbstractAnimation::Running);
    e.editor.reset();
    // A leaving chip still belongs to the editor and goes with it, although the list no longer has
    // its tag.
    EXPECT_TRUE(going.isNull());
    // Runs deletions and events still queued, so that one reaching for a destroyed chip would show
    // up in this test rather than in a later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Destroying the editor in the middle of its motions writes nothing back to the list.
    EXPECT_EQ(e.tags, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}
