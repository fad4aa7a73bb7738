#include "XQUINumberControl.h"

#include "XQUICaptionText.h"
#include "XQUILabelColumn.h"
#include "XQUIOneLine.h"
#include "XQUIPlainLabel.h"
#include "XQUIWheelNeedsFocus.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const char* const kNotANumber = "Not a number: type digits, such as 12.";
const char* const kNotAWholeNumber = "Not a whole number: type digits only, such as 12.";
// A double holds every whole number of this many digits exactly.
constexpr int kMaxWholeDigits = 15;

} // namespace

XQUINumberControl::XQUINumberControl(const QString& title, XQBinding<double> value,
                                     const XQUINumberControlOptions& options, QWidget* parent)
    : QWidget(parent), m_title(title), m_value(std::move(value)), m_lower(options.rangeLower),
      m_upper(options.rangeUpper), m_isPercentage(options.isPercentage), m_unitOverride(options.unit),
      m_decimals(std::max(0, options.decimals)), m_size(options.size), m_countsUnits(options.countsUnits),
      m_readEntry(options.readEntry) {
    const qreal labelWidth = options.labelWidth;
    const qreal fieldWidth = options.fieldWidth;
    const bool normal = m_size == XQUINumberControlSize::normal;
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    rows->addLayout(row);

    m_titleColumn =
        new XQUILabelColumn(title, labelWidth, normal ? XQUITextStyle::body : XQUITextStyle::caption, this);
    row->addWidget(m_titleColumn, 0, Qt::AlignVCenter);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, sliderSteps());
    m_slider->setAccessibleName(title);
    // Control sizes small and mini: a thinner slider at the smaller size.
    m_slider->setFixedHeight(normal ? 20 : 16);
    // The wheel scrolls the form the row sits in; it moves the slider only once it has the focus.
    XQUIWheelNeedsFocus::install(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, &XQUINumberControl::sliderMovedTo);
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setFont(XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption, this));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setAccessibleName(title);
    // A pasted cell of a spreadsheet ("12⏎") is one line, as the field shows it.
    XQUIOneLine::keep(m_field);
    if (std::isfinite(fieldWidth) && fieldWidth > 0)
        m_field->setFixedWidth(int(std::lround(fieldWidth)));
    // Only typing is written: the text shown from the value (rounded to the shown decimals, or
    // older than the value while a refresh waits) is never written back.
    connect(m_field, &QLineEdit::editingFinished, this, [this] { finishEntry(); });
    row->addWidget(m_field, 0, Qt::AlignVCenter);

    m_unit = new XQUIPlainLabel(unitText(), this);
    m_unit->setTextFormat(Qt::PlainText);
    m_unit->setFont(XQUIStyle::font(normal ? XQUITextStyle::caption : XQUITextStyle::caption2, this));
    QPalette pal = m_unit->palette();
    pal.setColor(QPalette::WindowText, XQUIStyle::color(XQUIColor::secondary, this));
    m_unit->setPalette(pal);
    m_unit->setFixedWidth(16);
    m_unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_unit, 0, Qt::AlignVCenter);

    // Under the row, why the typed text was refused; gone once the text is edited.
    m_refusal = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), this);
    m_refusal->setObjectName(QStringLiteral("numberRefusal"));
    rows->addWidget(m_refusal);
    connect(m_field, &QLineEdit::textEdited, m_refusal, [this] { m_refusal->setMessage({}); });

    refresh();
}

QString XQUINumberControl::unitText() const {
    if (m_unitOverride)
        return *m_unitOverride;
    return m_isPercentage ? QStringLiteral("%") : QString();
}

void XQUINumberControl::setNumberLocale(const QLocale& locale) {
    m_locale = locale;
    refresh();
}

QString XQUINumberControl::shownText() const {
    const double v = m_value.get();
    const double shown = m_isPercentage ? v * 100.0 : v;
    return m_locale.toString(shown, 'f', m_decimals);
}

XQUINumberEntry XQUINumberControl::readEntry(const QString& text) const {
    XQUINumberEntry entry;
    if (m_readEntry) {
        entry = m_readEntry(text);
    } else {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return entry;
        if (m_countsUnits) {
            const QString digits = trimmed.startsWith(u'-') ? trimmed.mid(1) : trimmed;
            const bool plain =
                !digits.isEmpty() && digits.size() <= kMaxWholeDigits &&
                std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            if (plain)
                entry.value = trimmed.toDouble();
            else
                entry.refusal = QString::fromLatin1(kNotAWholeNumber);
        } else {
            bool ok = false;
            const double value = m_locale.toDouble(trimmed, &ok);
            if (ok)
                entry.value = value;
            else
                entry.refusal = QString::fromLatin1(kNotANumber);
        }
    }
    // "nan", "inf" and overflowing entries parse, but no bound value may become non-finite; a
    // row that counts units takes no fraction, whatever reads it.
    if (entry.value && !std::isfinite(*entry.value)) {
        entry.value.reset();
        entry.refusal = QString::fromLatin1(kNotANumber);
    } else if (entry.value && m_countsUnits && std::trunc(*entry.value) != *entry.value) {
        entry.value.reset();
        entry.refusal = QString::fromLatin1(kNotAWholeNumber);
    }
    return entry;
}

bool XQUINumberControl::commitText(const QString& text) {
    const XQUINumberEntry entry = readEntry(text);
    if (!entry.value) {
        // Under the slider and the field, past the title column.
        m_refusal->setIndent(m_slider->x());
        m_refusal->setMessage(entry.refusal);
        return false;
    }
    m_refusal->setMessage({});
    m_value.set(m_isPercentage ? *entry.value / 100.0 : *entry.value);
    updateSlider();
    return true;
}

void XQUINumberControl::showValue(bool afterTyping) {
    // After typing, the value's own writing replaces the typed text as one step of the field's
    // undo, which Ctrl+Z takes back as it takes back typing.
    if (afterTyping)
        XQUIOneLine::replace(m_field, shownText());
    else
        m_field->setText(shownText());
    m_field->setModified(false);
    m_refusal->setMessage({});
}

bool XQUINumberControl::finishEntry() {
    const bool typed = m_field->isModified();
    if (typed && !commitText(m_field->text()) && !m_refusal->text().isEmpty()) {
        // Refused: the text stays as typed, to be corrected, with its reason under the row.
        return false;
    }
    // Written, or nothing typed (an emptied field writes nothing): the field shows the bound
    // value in the format.
    showValue(typed);
    return true;
}

bool XQUINumberControl::commit() {
    if (!m_field->isModified())
        return true;
    return finishEntry();
}

void XQUINumberControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The row goes off screen with its sheet or screen: a typed entry is not lost (a window only
    // minimised keeps the entry as it is).
    if (!event->spontaneous())
        commit();
}

bool XQUINumberControl::hasUsableRange() const {
    return std::isfinite(m_lower) && std::isfinite(m_upper) && m_upper > m_lower;
}

bool XQUINumberControl::sliderCountsUnits() const {
    if (!m_countsUnits || !hasUsableRange() || std::trunc(m_lower) != m_lower)
        return false;
    const double units = (m_upper - m_lower) * (m_isPercentage ? 100.0 : 1.0);
    return units >= 1 && units <= double(INT_MAX);
}

int XQUINumberControl::sliderSteps() const {
    return sliderCountsUnits() ? int(std::lround((m_upper - m_lower) * (m_isPercentage ? 100.0 : 1.0)))
                               : kSliderSteps;
}

void XQUINumberControl::updateSlider() {
    const QSignalBlocker block(m_slider);
    m_slider->setEnabled(hasUsableRange());
    if (!hasUsableRange())
        return;
    const double v = m_value.get();
    if (!std::isfinite(v))
        return;
    const double fraction = std::clamp((v - m_lower) / (m_upper - m_lower), 0.0, 1.0);
    m_slider->setValue(int(std::lround(fraction * m_slider->maximum())));
}

void XQUINumberControl::sliderMovedTo(int position) {
    if (!hasUsableRange())
        return;
    // A step of one unit lands on the unit itself, never a hair below it.
    const double v = sliderCountsUnits()
                         ? m_lower + double(position) / (m_isPercentage ? 100.0 : 1.0)
                         : m_lower + (m_upper - m_lower) * (double(position) / m_slider->maximum());
    m_value.set(v);
    if (!(m_field->hasFocus() && m_field->isModified()))
        showValue();
}

void XQUINumberControl::refresh() {
    updateSlider();
    // A refused text stays, with its reason, until it is edited or the slider moves.
    if (!m_field->isModified())
        m_field->setText(shownText());
}

XQUINumberControl::~XQUINumberControl() {
    // Closing the window while the field has focus ends its edit from inside the base class's
    // destructor, after this object's part is gone: no edit may reach it then.
    if (m_field)
        m_field->disconnect(this);
}
