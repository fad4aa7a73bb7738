#include "TestSupport.h"
#include "XQUITagBar.h"
#include "XQUITagEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

class TagBarTest : public ControlTest {};

TEST_F(TagBarTest, TapsToggleMembersAndLeaveOthersAlone) {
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
    QTest::mouseClick(chips[3], Qt::LeftButton);
    EXPECT_EQ(selected, QSet<QString>{QStringLiteral("blue")});

    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_TRUE(chips[2]->isSelected());
    EXPECT_FALSE(chips[0]->isSelected()); // 'Red' and 'red' differ
    EXPECT_EQ(chips[2]->fillColor(), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(chips[2]->textColor(), QColor(Qt::white));
    EXPECT_EQ(chips[0]->textColor(), XQUIStyle::color(XQUIColor::primary));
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
    const QFontMetrics smallFm(XQUIStyle::font(XQUITextStyle::caption));
    const QFontMetrics normalFm(XQUIStyle::font(XQUITextStyle::body));
    EXPECT_EQ(small.chips()[0]->sizeHint(),
              QSize(smallFm.horizontalAdvance(QStringLiteral("x")) + 16, smallFm.height() + 4));
    EXPECT_EQ(normal.chips()[0]->sizeHint(),
              QSize(normalFm.horizontalAdvance(QStringLiteral("x")) + 24, normalFm.height() + 8));
}

class TagEditorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        QStringList available;
        for (int i = 1; i <= 20; ++i)
            available << QStringLiteral("tag%1").arg(i);
        available[2] = QStringLiteral(" a ");
        editor = std::make_unique<XQUITagEditor>(XQBinding<QStringList>::to(tags), available,
                                                 XQUITagEditorSize::small);
        editor->resize(500, 40);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->setShowPopover(true);
    }
    void type(const QString& text) {
        editor->newTagField()->clear();
        editor->newTagField()->setFocus();
        QTest::keyClicks(editor->newTagField(), text);
    }

    QStringList tags;
    std::unique_ptr<XQUITagEditor> editor;
};

TEST_F(TagEditorTest, FixedTitles) {
    EXPECT_EQ(editor->addTagButton()->text(), QStringLiteral("Add Tag"));
    EXPECT_EQ(editor->addButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(editor->newTagField()->placeholderText(), QStringLiteral("New Tag"));
    const auto labels = editor->popover()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("Popular Tags"); }));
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
    EXPECT_TRUE(editor->showPopover());
    EXPECT_TRUE(editor->popover()->isVisible());
    ASSERT_EQ(editor->chips().size(), 1);
    EXPECT_EQ(editor->chips()[0]->tag(), QStringLiteral("sale"));
}

TEST_F(TagEditorTest, BlankTextEnablesAddButChangesNothing) {
    for (const QString& blank :
         {QStringLiteral("   "), QStringLiteral("\n\t"), QStringLiteral("\u00A0\u2028\u0085")}) {
        editor->newTagField()->setText(blank);
        EXPECT_TRUE(editor->addButton()->isEnabled());
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        EXPECT_TRUE(tags.isEmpty());
        EXPECT_EQ(editor->newTagText(), blank);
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
    EXPECT_EQ(tags.size(), 2);
    EXPECT_EQ(editor->newTagText(), QStringLiteral("sale"));
    tags = {QStringLiteral("caf\u00E9")};
    editor->addTag(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(tags.size(), 1);
}

TEST_F(TagEditorTest, GridShowsTheFirstTwelveSuggestionsInOrder) {
    const auto suggestions = editor->suggestions();
    ASSERT_EQ(suggestions.size(), 12);
    EXPECT_EQ(suggestions[0]->tag(), QStringLiteral("tag1"));
    EXPECT_EQ(suggestions[11]->tag(), QStringLiteral("tag12"));
    EXPECT_EQ(editor->popover()->width(), 300);
    EXPECT_EQ(editor->suggestionColumns(), 3);
}

TEST_F(TagEditorTest, SuggestionInTheListIsHighlightedAndDisabledUntilRemoved) {
    XQUITagSuggestion* tag2 = editor->suggestions()[1];
    QTest::mouseClick(tag2, Qt::LeftButton);
    EXPECT_EQ(tags, QStringList{QStringLiteral("tag2")});
    EXPECT_TRUE(tag2->isInList());
    EXPECT_FALSE(tag2->isEnabled());
    EXPECT_EQ(tag2->fillColor(), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(tag2->textColor(), QColor(Qt::white));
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
    EXPECT_TRUE(spaced->isEnabled());
    QTest::mouseClick(spaced, Qt::LeftButton);
    EXPECT_EQ(tags, QStringList{QStringLiteral("a")});

    type(QStringLiteral("typed"));
    QTest::mouseClick(editor->suggestions()[0], Qt::LeftButton);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("a"), QStringLiteral("tag1")}));
    EXPECT_EQ(editor->newTagText(), QString());
}

TEST_F(TagEditorTest, RemoveTakesEveryEqualEntryAndKeepsTheOrder) {
    tags = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral(" c ")};
    editor->refresh();
    ASSERT_EQ(editor->chips().size(), 4);
    EXPECT_EQ(editor->chips()[3]->textLabel()->text(), QStringLiteral(" c "));
    QTest::mouseClick(editor->chips()[0]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("b"), QStringLiteral(" c ")}));
    editor->removeTag(QStringLiteral("c"));
    EXPECT_EQ(tags.size(), 2);
}

TEST_F(TagEditorTest, AddTagButtonTogglesThePopover) {
    editor->setShowPopover(false);
    EXPECT_FALSE(editor->popover()->isVisible());
    QTest::mouseClick(editor->addTagButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->showPopover());
    EXPECT_TRUE(editor->popover()->isVisible());
    editor->popover()->hide(); // dismissed by the system
    EXPECT_FALSE(editor->showPopover());
}
