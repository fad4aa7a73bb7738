#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>

class QVariantAnimation;
class XQUILabelColumn;
class XQUISegmentGroup;

enum class XQUISegmentedBarSize { normal, small };

// What the two segmented bars share: the label column, the segment group with its metrics,
// colours and hover feedback. The bars differ in what a tap writes and how the marker moves.
class XQUISegmentedBarBase : public QWidget {
    Q_OBJECT
public:
    const QStringList& options() const { return m_options; }
    XQUISegmentedBarSize sizeVariant() const { return m_size; }
    std::optional<QString> hoveredOption() const { return m_hoveredOption; }
    virtual bool isSelected(const QString& option) const = 0;

    // Symbols drawn before the options' texts, by system symbol name, one per option (an empty
    // name draws none); every symbol has the same size, the height of the segment font's capitals
    // and ascenders, and each symbol and its text are centred together in the segment.
    void setSymbols(QStringList symbols);
    const QStringList& symbols() const { return m_symbols; }
    // Gives the segment group this width, shared equally by the segments, as a picker of fixed
    // width does, or the width its titles need in equal shares where a larger text asks for more
    // (`equalShareWidth`); 0 (the default) lets each segment take the width its text needs.
    void setGroupWidth(int width);
    int groupWidth() const { return m_groupWidth; }
    // The least group width whose equal shares hold every option's title (and symbol) whole in the
    // current font.
    int equalShareWidth() const;

    // Re-reads the binding and redraws.
    virtual void refresh();

    XQUILabelColumn* labelColumn() const { return m_labelColumn; }
    QWidget* segmentGroup() const;
    // A segment's rectangle in the bar's coordinates (its whole hit area).
    QRect segmentRect(int index) const;
    // Where a segment's symbol is drawn, in the bar's coordinates; empty without one.
    QRect symbolRect(int index) const;
    QColor segmentTextColor(int index) const;
    bool showsHoverFill(int index) const;

protected:
    XQUISegmentedBarBase(std::optional<QString> label, QStringList options, XQUISegmentedBarSize size,
                         qreal labelWidth, QWidget* parent);
    virtual void tap(const QString& option) = 0;
    // The single bar's one marker glides between segments; the multiple bar fades its markers.
    virtual bool hasSlidingMarker() const = 0;

private:
    friend class XQUISegmentGroup;
    void setHoveredOption(std::optional<QString> option);

    QStringList m_options;
    XQUISegmentedBarSize m_size;
    std::optional<QString> m_hoveredOption;
    QStringList m_symbols;
    int m_groupWidth = 0;
    XQUILabelColumn* m_labelColumn = nullptr;
    XQUISegmentGroup* m_group = nullptr;
};

// Chooses exactly one of its options; every tap writes, also on the selected segment.
class XQUISegmentedBar : public XQUISegmentedBarBase {
    Q_OBJECT
public:
    XQUISegmentedBar(std::optional<QString> label, QStringList options, XQBinding<QString> selection,
                     XQUISegmentedBarSize size, qreal labelWidth, QWidget* parent = nullptr);
    bool isSelected(const QString& option) const override;
    void refresh() override;

protected:
    void tap(const QString& option) override;
    bool hasSlidingMarker() const override { return true; }

private:
    XQBinding<QString> m_selection;
};

// Toggles any number of its options; the set may become empty or hold them all.
class XQUIMultiSegmentedBar : public XQUISegmentedBarBase {
    Q_OBJECT
public:
    XQUIMultiSegmentedBar(std::optional<QString> label, QStringList options,
                          XQBinding<QSet<QString>> selection, XQUISegmentedBarSize size, qreal labelWidth,
                          QWidget* parent = nullptr);
    bool isSelected(const QString& option) const override;
    void refresh() override;

    // A segment's marker as drawn now: it scales about the segment's centre and fades in when the
    // option is chosen and out when it is dropped, with the tap's spring (0.2 s, damping 0.75).
    qreal markerScale(int index) const;
    qreal markerOpacity(int index) const;
    // The marker's running transition; none before its first change.
    QVariantAnimation* markerTransition(int index) const;

protected:
    void tap(const QString& option) override;
    bool hasSlidingMarker() const override { return false; }

private:
    XQBinding<QSet<QString>> m_selection;
};

// Set membership with the texts' canonical equality (shared by the bars and the tag controls).
bool XQUISetContains(const QSet<QString>& set, const QString& text);
// Removes every member equal to the text; returns whether one was removed.
bool XQUISetRemove(QSet<QString>& set, const QString& text);
