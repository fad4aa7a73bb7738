#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <functional>

enum class XQUITagBarSize { normal, small };

// A capsule chip with a text: accent with white text when selected, grey with the primary text
// colour otherwise. The selection is asked for at every paint.
class XQUITagChip : public QAbstractButton {
    Q_OBJECT
public:
    XQUITagChip(const QString& tag, bool normal, std::function<bool()> isSelected, QWidget* parent);
    QString tag() const { return m_tag; }
    bool isSelected() const { return m_isSelected(); }
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_tag; // not the button text: an '&' in a tag must not become a shortcut
    bool m_normal;
    std::function<bool()> m_isSelected;
};

// A horizontally scrolling row of chips, one per tag; a tap adds the tag to the caller's set of
// selected tags or removes it. Members of the set that are not among the tags stay untouched.
class XQUITagBar : public QScrollArea {
    Q_OBJECT
public:
    XQUITagBar(QStringList tags, XQBinding<QSet<QString>> selectedTags, XQUITagBarSize size,
               QWidget* parent = nullptr);

    void toggleTag(const QString& tag);
    bool isSelected(const QString& tag) const;
    void refresh();

    const QStringList& tags() const { return m_tags; }
    XQUITagBarSize sizeVariant() const { return m_size; }
    QList<XQUITagChip*> chips() const { return m_chips; }
    int chipSpacing() const;

private:
    QStringList m_tags;
    XQBinding<QSet<QString>> m_selectedTags;
    XQUITagBarSize m_size;
    QList<XQUITagChip*> m_chips;
};
