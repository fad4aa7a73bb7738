#include "XQUINumberControl.h"

#include "XQUILabelColumn.h"
#include "XQUIPlainLabel.h"
#include "XQUIWheelNeedsFocus.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

XQUINumberControl::XQUINumberControl(const QString& title, XQBinding<double> value,
                                     const XQUINumberControlOptions& options, QWidget* parent)
    : QWidget(parent), m_title(title), m_value(std::move(value)), m_lower(options.rangeLower),
      m_upper(options.rangeUpper), m_isPercentage(options.isPercentage), m_unitOverride(options.unit),
      m_decimals(std::max(0, options.decimals)), m_size(options.size) {
    const qreal labelWidth = options.labelWidth;
    const qreal fieldWidth = options.fieldWidth;
    const bool normal = m_size == XQUINumberControlSize::normal;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_titleColumn =
        new XQUILabelColumn(title, labelWidth, normal ? XQUITextStyle::body : XQUITextStyle::caption, this);
    row->addWidget(m_titleColumn, 0, Qt::AlignVCenter);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kSliderSteps);
    m_slider->setAccessibleName(title);
    // Control sizes small and mini: a thinner slider at the smaller size.
    m_slider->setFixedHeight(normal ? 20 : 16);
    // The wheel scrolls the form the row sits in; it moves the slider only once it has the focus.
    XQUIWheelNeedsFocus(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, &XQUINumberControl::sliderMovedTo);
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setFont(XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption, this));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setAccessibleName(title);
    if (std::isfinite(fieldWidth) && fieldWidth > 0)
        m_field->setFixedWidth(int(std::lround(fieldWidth)));
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        // Only typing is written: the text shown from the value (rounded to the shown decimals,
        // or older than the value while a refresh waits) is never written back.
        if (m_field->isModified())
            commitText(m_field->text());
        // Whatever was typed, the field then shows the bound value in the format.
        m_field->setText(shownText());
        m_field->setModified(false);
    });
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

bool XQUINumberControl::commitText(const QString& text) {
    bool ok = false;
    const double entry = m_locale.toDouble(text.trimmed(), &ok);
    // "nan", "inf" and overflowing entries parse, but no bound value may become non-finite.
    if (!ok || !std::isfinite(entry))
        return false;
    m_value.set(m_isPercentage ? entry / 100.0 : entry);
    updateSlider();
    return true;
}

void XQUINumberControl::commit() {
    if (!m_field->isModified())
        return;
    commitText(m_field->text());
    m_field->setText(shownText());
    m_field->setModified(false);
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

void XQUINumberControl::updateSlider() {
    const QSignalBlocker block(m_slider);
    m_slider->setEnabled(hasUsableRange());
    if (!hasUsableRange())
        return;
    const double v = m_value.get();
    if (!std::isfinite(v))
        return;
    const double fraction = std::clamp((v - m_lower) / (m_upper - m_lower), 0.0, 1.0);
    m_slider->setValue(int(std::lround(fraction * kSliderSteps)));
}

void XQUINumberControl::sliderMovedTo(int position) {
    if (!hasUsableRange())
        return;
    const double v = m_lower + (m_upper - m_lower) * (double(position) / kSliderSteps);
    m_value.set(v);
    if (!(m_field->hasFocus() && m_field->isModified()))
        m_field->setText(shownText());
}

void XQUINumberControl::refresh() {
    updateSlider();
    if (!(m_field->hasFocus() && m_field->isModified()))
        m_field->setText(shownText());
}

XQUINumberControl::~XQUINumberControl() {
    // Closing the window while the field has focus ends its edit from inside the base class's
    // destructor, after this object's part is gone: no edit may reach it then.
    if (m_field)
        m_field->disconnect(this);
}
