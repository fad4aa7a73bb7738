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

// A tag in the editor's row with its remove button.
class XQUITagEditorChip : public QWidget {
    Q_OBJECT
public:
    XQUITagEditorChip(const QString& tag, bool normal, QWidget* parent);
    QString tag() const { return m_tag; }
    QToolButton* removeButton() const { return m_remove; }
    QLabel* textLabel() const { return m_text; }

signals:
    void removeRequested(const QString& tag);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_tag;
    QLabel* m_text;
    QToolButton* m_remove;
};

// Edits the caller's list of tags: an "Add Tag" button that opens a popover with up to twelve
// suggestions and a field for a new tag, then a scrolling row of removable chips. Texts are
// compared exactly (case-sensitive); typed tags are trimmed; the list is never reordered.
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
    // Re-reads the list: rebuilds the chips and the suggestions' looks.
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
    QList<XQUITagEditorChip*> chips() const { return m_chips; }
    int suggestionColumns() const { return m_suggestionColumns; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPopover();
    void rebuildChips();
    bool listContains(const QStringList& list, const QString& tag) const;

    XQBinding<QStringList> m_tags;
    QStringList m_availableTags;
    XQUITagEditorSize m_size;
    bool m_showPopover = false;

    QPushButton* m_addTagButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<XQUITagEditorChip*> m_chips;
    QStringList m_shownTags;

    QFrame* m_popover = nullptr;
    QLineEdit* m_newTagField = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<XQUITagSuggestion*> m_suggestions;
    int m_suggestionColumns = 1;
};
