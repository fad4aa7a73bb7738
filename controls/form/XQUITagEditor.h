#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QAbstractButton>
#include <QFrame>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class XQUITransitionEffect;

enum class XQUITagEditorSize { normal, small };

// A suggested tag in the add popover: highlighted and disabled while the list holds it.
class XQUITagSuggestion : public QAbstractButton {
    Q_OBJECT
public:
    XQUITagSuggestion(const QString& tag, QWidget* parent);
    QString tag() const { return m_tag; }
    bool isInList() const { return m_inList; }
    void setInList(bool inList);
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_tag; // not the button text: an '&' must not become a shortcut
    bool m_inList = false;
};

// A tag in the editor's row with its remove button, drawn on a capsule of its full size. The
// chip comes in and goes out with a presence from 0 (absent) to 1 (in place): the chip takes that
// share of its resting width (the capsule and the gap after it, clipped at the trailing side, so
// its neighbours move with it) and draws at that opacity. The tag and the list never depend on it.
class XQUITagEditorChip : public QWidget {
    Q_OBJECT
public:
    XQUITagEditorChip(const QString& tag, bool normal, int gap, bool present, QWidget* parent);
    QString tag() const { return m_tag; }
    QToolButton* removeButton() const { return m_remove; }
    QLabel* textLabel() const { return m_text; }
    QWidget* capsule() const { return m_capsule; }

    // Comes in (true) or goes out (false) from where the chip is now, with the default motion
    // when animated and animations are on, at once otherwise. A chip that goes cannot be removed.
    void setPresent(bool present, bool animated);
    bool isLeaving() const { return m_leaving; }
    qreal presence() const { return m_presence.value(); }
    qreal drawnOpacity() const;
    // The room the chip takes in place: its capsule and the gap after it.
    QSize restingSize() const;
    // The coming or going under way (tests drive its time).
    QVariantAnimation* presenceAnimation() { return m_presence.animation(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void removeRequested(const QString& tag);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void presenceChanged();
    void placeCapsule();

    QString m_tag;
    int m_gap;
    bool m_leaving = false;
    QWidget* m_capsule;
    QLabel* m_text;
    QToolButton* m_remove;
    XQUITransitionEffect* m_effect;
    XQUIAnimatedValue m_presence;
};

// Edits the caller's list of tags: an "Add Tag" button that opens a popover with up to twelve
// suggestions and a field for a new tag, then a scrolling row of removable chips. Texts are
// compared exactly (case-sensitive); typed tags are trimmed; the list is never reordered.
// Adding or removing a tag writes the list at once; only the drawing follows with the default
// motion: the new chip fades and grows in, a removed one fades and shrinks away while the others
// close the gap. A change of the list from outside (refresh) shows at once.
class XQUITagEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSuggestions = 12;
    static constexpr int kPopoverWidth = 300;

    XQUITagEditor(XQBinding<QStringList> tags, QStringList availableTags, XQUITagEditorSize size,
                  QWidget* parent = nullptr);

    void addNewTag();
    void addTag(const QString& text);
    void removeTag(const QString& tag);
    // Re-reads the list: shows its chips (at once, ending any coming or going) and the
    // suggestions' looks.
    void refresh();

    bool showPopover() const { return m_showPopover; }
    void setShowPopover(bool show);
    QString newTagText() const;

    // Trims whitespace and line breaks (Unicode separators, U+0009 to U+000D, U+0085) at both ends.
    static QString trimmedTag(const QString& text);

    QPushButton* addTagButton() const { return m_addTagButton; }
    QWidget* popover() const { return m_popover; }
    QLineEdit* newTagField() const { return m_newTagField; }
    QPushButton* addButton() const { return m_addButton; }
    QList<XQUITagSuggestion*> suggestions() const { return m_suggestions; }
    // The chips of the list's entries, in its order (not those still going out).
    QList<XQUITagEditorChip*> chips() const { return m_chips; }
    // Every chip in the row, in its order, those going out included.
    QList<XQUITagEditorChip*> rowChips() const { return m_rowChips; }
    int suggestionColumns() const { return m_suggestionColumns; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPopover();
    // Brings the row to the list: keeps the chips of the entries that stay, adds and removes
    // the others, animated or at once.
    void showList(bool animated);
    XQUITagEditorChip* makeChip(const QString& tag, bool present);
    void dropChip(XQUITagEditorChip* chip);
    void updateRowHeight();
    bool listContains(const QStringList& list, const QString& tag) const;

    XQBinding<QStringList> m_tags;
    QStringList m_availableTags;
    XQUITagEditorSize m_size;
    bool m_showPopover = false;

    QPushButton* m_addTagButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<XQUITagEditorChip*> m_chips;    // the list's entries, in order
    QList<XQUITagEditorChip*> m_rowChips; // the row as drawn: the entries and the chips going out
    QStringList m_shownTags;

    QFrame* m_popover = nullptr;
    QLineEdit* m_newTagField = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<XQUITagSuggestion*> m_suggestions;
    int m_suggestionColumns = 1;
};
