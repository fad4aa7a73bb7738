#include "XQWooProductHeader.h"

#include "ChartsPanelSlot.h"
#include "XQProductsMetrics.h"
#include "XQProductsWidgets.h"
#include "XQSymbol.h"
#include "XQUIDivider.h"
#include "XQUIFlowLayout.h"
#include "XQUIFocusRing.h"
#include "XQUIOneLine.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
#include "XQWooAmount.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using namespace xq::products;
using XQUIStyle::setTextColor;

namespace {

// A widget filled with a colour and clipped to a capsule.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, XQUIStyle::color(XQUIColor::primary, 0.03, this));
    }
};

QLabel* symbolLabel(const QString& symbol, const QColor& color, int side, QWidget* parent) {
    auto* label = new XQUIPlainLabel(parent);
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(false);
    label->setPixmap(XQSymbol::icon(symbol, color).pixmap(side / 2 + 1, side / 2 + 1));
    const QColor backing = XQUIStyle::withOpacity(color, 0.1);
    label->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: %5px;")
                             .arg(backing.red())
                             .arg(backing.green())
                             .arg(backing.blue())
                             .arg(backing.alphaF())
                             .arg(side / 2));
    return label;
}

// One counter pill: a round symbol and the value over the title in capitals.
QWidget* counterPill(const QString& symbol, const QColor& color, const QString& title, QLabel** value,
                     QLabel** icon, QWidget* parent) {
    auto* pill = new Capsule(parent);
    auto* line = new QHBoxLayout(pill);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(4);
    // The symbol's circle is 18 points of a 13-point body: it grows with the figures beside it.
    *icon = symbolLabel(symbol, color, designPixels(18, pill), pill);
    line->addWidget(*icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    *value = new XQUIPlainLabel(QStringLiteral("0"), pill);
    (*value)->setFont(XQUIStyle::font(XQUIFixedTextStyle::figure, pill));
    XQUIWholeText::mark(*value);
    column->addWidget(*value);
    auto* caption = new XQUIPlainLabel(title.toUpper(), pill);
    caption->setFont(XQUIStyle::font(XQUIFixedTextStyle::counterCaption, pill));
    setTextColor(caption, XQUIStyle::color(XQUIColor::secondary));
    XQUIWholeText::mark(caption);
    column->addWidget(caption);
    line->addLayout(column);
    return pill;
}

// A round button 24 points of a 13-point body across with a symbol of 11: both grow with the text.
QToolButton* roundButton(const QString& symbol, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    const int side = designPixels(24, parent);
    button->setFixedSize(side, side);
    const int symbolSide = designPixels(11, parent);
    button->setIconSize(QSize(symbolSide, symbolSide));
    button->setProperty("symbol", symbol);
    return button;
}

// `filled` from 0, a faint accent circle under an accent symbol, to 1, an accent circle under a
// white symbol; in between the colours lie between.
void paintRoundButton(QToolButton* button, qreal filled) {
    filled = std::clamp<qreal>(filled, 0.0, 1.0);
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent);
    QColor fill = XQUIStyle::withOpacity(accent, 0.1);
    QColor symbol = accent;
    if (filled >= 1.0) {
        fill = accent;
        symbol = onAccent;
    } else if (filled > 0.0) {
        fill = XQUIStyle::withOpacity(accent, 0.1 + 0.9 * filled);
        const auto part = [filled](float a, float b) { return a + (b - a) * float(filled); };
        symbol = QColor::fromRgbF(
            part(accent.redF(), onAccent.redF()), part(accent.greenF(), onAccent.greenF()),
            part(accent.blueF(), onAccent.blueF()), part(accent.alphaF(), onAccent.alphaF()));
    }
    button->setIcon(XQSymbol::icon(button->property("symbol").toString(), symbol));
    const int radius = button->width() / 2;
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(%1,%2,%3,%4); border: none; "
                                         "border-radius: %5px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alphaF())
                              .arg(radius));
    // The style sheet drops the platform's focus frame: a ring instead, light on the accent fill
    // (on the fill past half of its way).
    XQUIFocusRing::attach(button, radius, filled >= 0.5 ? onAccent : QColor());
}

// A group of widgets side by side, vertically centred.
QWidget* group(QWidget* parent, int spacing, QHBoxLayout** line) {
    auto* widget = new QWidget(parent);
    *line = new QHBoxLayout(widget);
    (*line)->setContentsMargins(0, 0, 0, 0);
    (*line)->setSpacing(spacing);
    return widget;
}

} // namespace

XQWooProductHeader::XQWooProductHeader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // Made in the order Tab visits them: the target field, the analytics toggle, the edit button.
    QHBoxLayout* line = nullptr;
    QLabel* icon = nullptr;
    QWidget* pillGroup = group(this, 8, &line);
    line->addWidget(counterPill(QStringLiteral("shippingbox.fill"), XQUIStyle::color(XQUIColor::blue),
                                QStringLiteral("Orders"), &m_ordersValue, &icon, pillGroup));
    line->addWidget(counterPill(QStringLiteral("cart.fill"), XQUIStyle::color(XQUIColor::purple),
                                QStringLiteral("Items"), &m_itemsValue, &icon, pillGroup));
    m_stockPill = counterPill(QStringLiteral("box.truck.fill"), XQUIStyle::color(XQUIColor::orange),
                              QStringLiteral("Stock"), &m_stockValue, &m_stockIcon, pillGroup);
    line->addWidget(m_stockPill);

    auto* divider = new XQUIDivider(Qt::Vertical, this);
    divider->setFixedHeight(designPixels(30, this));

    QWidget* targetGroup = group(this, 6, &line);
    auto* targetCaption = new XQUIPlainLabel(QStringLiteral("SALES TARGET"), targetGroup);
    targetCaption->setFont(XQUIStyle::font(XQUIFixedTextStyle::fieldCaption, targetGroup));
    setTextColor(targetCaption, XQUIStyle::color(XQUIColor::secondary));
    XQUIWholeText::mark(targetCaption);
    line->addWidget(targetCaption);
    m_targetField = new QLineEdit(targetGroup);
    m_targetField->setPlaceholderText(QStringLiteral("Target"));
    m_targetField->setFrame(false);
    const QColor fieldFill = XQUIStyle::color(XQUIColor::white, 0.07);
    m_targetField->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); border-radius: 9px; padding: 2px 6px; }")
            .arg(fieldFill.red())
            .arg(fieldFill.green())
            .arg(fieldFill.blue())
            .arg(fieldFill.alphaF()));
    XQUIFocusRing::attach(m_targetField, 9);
    fitTargetField();
    connect(m_targetField, &QLineEdit::textChanged, this, &XQWooProductHeader::fitTargetField);
    connect(m_targetField, &QLineEdit::editingFinished, this, &XQWooProductHeader::commitTarget);
    // A pasted or dropped line is one line; Escape and a drop are the header's (eventFilter).
    XQUIOneLine::keep(m_targetField);
    m_targetField->installEventFilter(this);
    line->addWidget(m_targetField);
    m_ring = new RingView(designPixels(28, targetGroup), 3, targetGroup);
    line->addWidget(m_ring);

    QWidget* revenueGroup = group(this, 12, &line);
    auto* revenue = new QVBoxLayout;
    revenue->setSpacing(0);
    m_gross = new XQUIPlainLabel(revenueGroup);
    m_gross->setFont(XQUIStyle::font(XQUIFixedTextStyle::largeFigure, revenueGroup));
    m_gross->setAlignment(Qt::AlignRight);
    XQUIWholeText::mark(m_gross);
    revenue->addWidget(m_gross);
    m_net = new XQUIPlainLabel(revenueGroup);
    m_net->setFont(XQUIStyle::font(XQUIFixedTextStyle::secondaryFigure, revenueGroup));
    m_net->setAlignment(Qt::AlignRight);
    XQUIWholeText::mark(m_net);
    setTextColor(m_net, XQUIStyle::color(XQUIColor::secondary));
    revenue->addWidget(m_net);
    line->addLayout(revenue);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_chartsToggle =
        roundButton(QStringLiteral("chart.bar.fill"), QStringLiteral("Show Analytics"), revenueGroup);
    connect(m_chartsToggle, &QToolButton::clicked, this, &XQWooProductHeader::chartsToggled);
    paintRoundButton(m_chartsToggle, 0.0);
    m_chartsFill = new XQUIAnimatedValue(
        0.0, [this] { paintRoundButton(m_chartsToggle, m_chartsFill->value()); }, this);
    buttons->addWidget(m_chartsToggle);
    m_editButton = roundButton(QStringLiteral("pencil"), QStringLiteral("Edit Product"), revenueGroup);
    paintRoundButton(m_editButton, 0.0);
    connect(m_editButton, &QToolButton::clicked, this, &XQWooProductHeader::editRequested);
    buttons->addWidget(m_editButton);
    line->addLayout(buttons);

    // The groups flow: pills | target ... revenue and buttons on one line where they fit, else
    // the revenue and buttons under the pills and target, at the narrowest the target under the
    // pills too; the revenue and buttons keep to the trailing edge, the divider stands only
    // between the pills and the target on one line.
    m_layout = new XQUIFlowLayout(this, 12, 8, true);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->addWidget(pillGroup);
    m_layout->addSeparator(divider);
    m_layout->addWidget(targetGroup);
    m_layout->addWidget(revenueGroup);
}

XQWooProductHeader::~XQWooProductHeader() {
    // Closing the window while the field has focus ends its edit from inside the base class's
    // destructor, after this object's part is gone: no edit may reach it then.
    m_targetField->disconnect(this);
}

int XQWooProductHeader::lineCount() const {
    return m_layout->lineCount(width());
}

void XQWooProductHeader::setCounters(int64_t orders, int64_t items, std::optional<int64_t> stock) {
    m_ordersValue->setText(QString::number(orders));
    m_itemsValue->setText(QString::number(items));
    m_stockPill->setVisible(stock.has_value());
    if (!stock)
        return;
    const QColor color = XQUIStyle::color(*stock > 0 ? XQUIColor::orange : XQUIColor::red, this);
    m_stockValue->setText(QString::number(*stock));
    const int side = m_stockIcon->width();
    m_stockIcon->setPixmap(
        XQSymbol::icon(QStringLiteral("box.truck.fill"), color).pixmap(side / 2 + 1, side / 2 + 1));
    m_stockIcon->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,0.1); border-radius: %4px;")
                                   .arg(color.red())
                                   .arg(color.green())
                                   .arg(color.blue())
                                   .arg(side / 2));
    m_stockIcon->setProperty("stockColor", color);
}

void XQWooProductHeader::setTarget(std::optional<int64_t> target,
                                   std::optional<std::pair<double, QString>> ring) {
    // What the user is typing stays until they end the edit, and a refused text until it is
    // corrected or dropped.
    m_targetText = QString::number(target.value_or(0));
    if (!m_targetField->isModified()) {
        m_targetField->setText(m_targetText);
        m_targetField->setModified(false);
    }
    if (ring) {
        m_ring->setProgress(ring->first, ring->second);
        m_ring->show();
    } else {
        m_ring->hide();
    }
}

void XQWooProductHeader::fitTargetField() {
    // 50 points of a 13-point body, or wider where the number typed or stored needs it in the
    // field's font, with its padding of 6 pixels a side and the line edit's own margins.
    const QFontMetrics metrics(m_targetField->font());
    const int text = metrics.horizontalAdvance(m_targetField->text());
    const int width = std::max(designPixels(50, this), text + 2 * 6 + 2 * 2 + 2);
    if (m_targetField->width() != width || m_targetField->minimumWidth() != width)
        m_targetField->setFixedWidth(width);
}

void XQWooProductHeader::setRevenue(const QString& gross, const QString& net) {
    m_gross->setText(gross);
    m_net->setText(net);
}

void XQWooProductHeader::setChartsShown(bool shown) {
    const qreal target = shown ? 1.0 : 0.0;
    // Every render tells the state again: only a change moves the colours.
    if (target == m_chartsFill->target())
        return;
    m_chartsFill->animateTo(target, ChartsPanelSlot::motion());
}

qreal XQWooProductHeader::chartsToggleFill() const {
    return std::clamp<qreal>(m_chartsFill->value(), 0.0, 1.0);
}

QVariantAnimation* XQWooProductHeader::chartsToggleTransition() const {
    return m_chartsFill->animation();
}

XQWooProductHeader::TypedTarget XQWooProductHeader::readTarget(const QString& text) {
    // Read as every whole-number field is: a mark that could group thousands as well as stand for
    // the decimal point is refused with both readings.
    // 0 and a target below zero are stored as they are.
    const xq::TypedWholeNumber read =
        xq::readTypedWholeNumber(text.toStdString(), xq::WholeNumberSign::mayBeBelowZero);
    if (read.isRefused())
        return {std::nullopt, QString::fromStdString(read.refusal)};
    if (!read.value)
        return {};
    return {qlonglong(*read.value), {}};
}

void XQWooProductHeader::commitTarget() {
    if (!m_targetField->isModified())
        return;
    const TypedTarget read = readTarget(m_targetField->text());
    if (!read.refusal.isEmpty()) {
        // Kept as typed, with its reason: nothing typed is cleared.
        emit targetRefused(m_targetField->text(), read.refusal);
        return;
    }
    m_targetField->setModified(false);
    emit targetCommitted(read.value);
}

void XQWooProductHeader::dropTargetEdit() {
    m_targetField->setText(m_targetText);
    m_targetField->setModified(false);
}

void XQWooProductHeader::showTypedTarget(const QString& text) {
    m_targetField->setText(text);
    m_targetField->setModified(true);
}

bool XQWooProductHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_targetField)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape drops a typed target, as it drops a typed launch date; with nothing typed it goes
        // on to what holds the field.
        if (!m_targetField->isModified())
            return false;
        dropTargetEdit();
        emit targetEditDropped();
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        // A text dropped from elsewhere replaces the field's text, as a paste over a selection
        // does; a drag within the field moves its text as a line edit's drag does.
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == m_targetField || !drop->mimeData() || !drop->mimeData()->hasText())
            return false;
        m_targetField->setFocus(Qt::OtherFocusReason);
        m_targetField->selectAll();
        m_targetField->insert(drop->mimeData()->text());
        drop->acceptProposedAction();
        return true;
    }
    return false;
}

void XQWooProductHeader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The screen goes (another tab, the window's close, the quit) with the target still being
    // typed: it is stored as if the focus had left the field.
    if (!event->spontaneous())
        commitTarget();
}

void XQWooProductHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), XQUIStyle::color(XQUIColor::primary, 0.03, this));
}
