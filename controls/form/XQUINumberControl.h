#pragma once

#include "XQBinding.h"
#include "XQUIStyle.h"

#include <QLocale>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QSlider;
class XQUILabelColumn;

enum class XQUINumberControlSize { normal, small };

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
};

// A labelled number row: a slider over a closed range, a number field and a unit text, all
// editing one bound double. In percentage mode the field shows and takes the value × 100.
// Nothing is clamped: a typed number outside the range is stored as typed. A typed entry is
// written on Return, when the field loses the focus and when the row goes off screen (its sheet
// or screen closing). An object that holds the row and the bound value names itself as the
// binding's owner (XQBinding), so nothing is written into it while it is taken down. The mouse
// wheel moves the slider only while the slider has the focus (XQUIWheelNeedsFocus).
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
    // parse, or parses to a number that is not finite, writes nothing; returns whether it wrote.
    QString shownText() const;
    bool commitText(const QString& text);
    // Writes what the user typed in the field and has not yet handed on (as Return does), then
    // shows the bound value; nothing when the field holds no typing of the user's.
    void commit();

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

    QString m_title;
    XQBinding<double> m_value;
    double m_lower;
    double m_upper;
    bool m_isPercentage;
    std::optional<QString> m_unitOverride;
    int m_decimals;
    XQUINumberControlSize m_size;
    QLocale m_locale = QLocale::c();

    XQUILabelColumn* m_titleColumn = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_unit = nullptr;
};
