#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QLocale>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class XQUICaptionMessage;
class QLineEdit;
class QSlider;
class XQUILabelColumn;

enum class XQUINumberControlSize { normal, small };

// What a text typed into a number row reads as, in the field's own terms (× 100 for a percentage):
// a number, or why it is none (one sentence to show under the row). Neither for an empty text.
struct XQUINumberEntry {
    std::optional<double> value;
    QString refusal;
};

// How a number control edits its value: the slider's closed range, the field's form and the
// widths of the title column and the field (in points).
struct XQUINumberControlOptions {
    double rangeLower = 0;
    double rangeUpper = 1;
    bool isPercentage = false;        // the field shows and takes the value × 100, the unit reads "%"
    std::optional<QString> unit = {}; // the unit text instead of the default one
    int decimals = 0;
    XQUINumberControlSize size = XQUINumberControlSize::normal;
    qreal labelWidth = 100;
    qreal fieldWidth = 60;
    // A row that counts units (a quantity): it takes whole numbers only, and its slider moves by
    // one unit a step (the arrow keys; Page Up and Page Down ten), where a range of more than
    // int's units keeps the fine slider.
    bool countsUnits = false;
    // How a typed text reads; the owner gives the reading it needs (a whole number as an amount
    // field reads it, say). Without one, a units row takes digits with an optional minus sign,
    // and any other row a number in its locale.
    std::function<XQUINumberEntry(const QString&)> readEntry = {};
};

// A labelled number row: a slider over a closed range, a number field and a unit text, all
// editing one bound double. In percentage mode the field shows and takes the value × 100.
// Nothing is clamped: a typed number outside the range is stored as typed. A typed entry is
// written on Return, when the field loses the focus and when the row goes off screen (its sheet
// or screen closing). An entry that is no number (or, in a row that counts units, no whole
// number) is refused: the bound value stays as it was, the field keeps the text as typed, and
// the reason shows under the row until the text is edited or the slider moves. An object that holds the row
// and the bound value names itself as the binding's owner (XQBinding), so nothing is written into it while it
// is taken down. The mouse wheel moves the slider only while the slider has the focus
// (XQUIWheelNeedsFocus::install).
class XQUINumberControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 10000;

    XQUINumberControl(const QString& title, XQBinding<double> value, const XQUINumberControlOptions& options,
                      QWidget* parent = nullptr);
    ~XQUINumberControl() override;

    // Re-reads the binding into the slider and (unless the user is typing in it) the field.
    void refresh();

    // The number as the field shows it, and the write of a field entry. An entry that does not
    // read (see readEntry), or reads to a number that is not finite, writes nothing and shows its
    // reason under the row (an empty one none); returns whether it wrote.
    QString shownText() const;
    bool commitText(const QString& text);
    // Writes what the user typed in the field and has not yet handed on (as Return does), then
    // shows the bound value; nothing when the field holds no typing of the user's. False when the
    // typed text was refused: the field keeps it, and the reason shows under the row.
    bool commit();
    // The line under the row that says why the typed text was refused; hidden otherwise.
    XQUICaptionMessage* refusalMessage() const { return m_refusal; }
    bool countsUnits() const { return m_countsUnits; }

    QString unitText() const;
    // Numbers are written and read in this locale; the C locale unless the application sets one,
    // so a number text never changes with the process environment.
    void setNumberLocale(const QLocale& locale);
    QLocale numberLocale() const { return m_locale; }

    QSlider* slider() const { return m_slider; }
    QLineEdit* field() const { return m_field; }
    QLabel* unitLabel() const { return m_unit; }
    XQUILabelColumn* titleColumn() const { return m_titleColumn; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void sliderMovedTo(int position);
    void updateSlider();
    bool hasUsableRange() const;
    // The field's number for this text, or why there is none.
    XQUINumberEntry readEntry(const QString& text) const;
    // Ends the field's edit: writes a typed entry; a refused one stays with its reason.
    bool finishEntry();
    // The field shows the bound value, with no refusal under it.
    void showValue(bool afterTyping = false);
    // The slider's positions: one a unit in a row that counts units (when they fit), else
    // kSliderSteps over the range.
    int sliderSteps() const;
    bool sliderCountsUnits() const;

    QString m_title;
    XQBinding<double> m_value;
    double m_lower;
    double m_upper;
    bool m_isPercentage;
    std::optional<QString> m_unitOverride;
    int m_decimals;
    XQUINumberControlSize m_size;
    bool m_countsUnits;
    std::function<XQUINumberEntry(const QString&)> m_readEntry;
    QLocale m_locale = QLocale::c();

    XQUILabelColumn* m_titleColumn = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_unit = nullptr;
    XQUICaptionMessage* m_refusal = nullptr;
};
