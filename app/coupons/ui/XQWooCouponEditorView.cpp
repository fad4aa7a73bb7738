#include "XQWooCouponEditorView.h"

#include "XQDateField.h"
#include "XQDeferredRefresh.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUIDivider.h"
#include "XQUIElidedComboBox.h"
#include "XQUILabelColumn.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUISegmentedBar.h"
#include "XQUISpinner.h"
#include "XQUISwitch.h"
#include "XQUITextField.h"
#include "XQUIWheelNeedsFocus.h"
#include "XQWooAmount.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <charconv>
#include <functional>

namespace {

// Calls `follow` each time the watched widget takes a new size (its Resize event; a widget
// resized while hidden is told as it is shown).
class WhenResized : public QObject {
public:
    WhenResized(std::function<void()> follow, QObject* parent)
        : QObject(parent), m_follow(std::move(follow)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_follow();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_follow;
};

constexpr qreal kLabelWidth = 100;
// The room between a text field's label column and its box.
constexpr int kFieldSpacing = 6;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string ss(const QString& text) {
    return text.toStdString();
}

} // namespace

const std::vector<std::pair<QString, QString>>& XQWooCouponEditorView::discountTypes() {
    static const std::vector<std::pair<QString, QString>> types = {
        {QStringLiteral("fixed_cart"), QStringLiteral("Cart")},
        {QStringLiteral("percent"), QStringLiteral("Percent")},
        {QStringLiteral("fixed_product"), QStringLiteral("Product")},
    };
    return types;
}

XQWooCouponEditorView::XQWooCouponEditorView(std::shared_ptr<XQWooCouponStore> couponStore,
                                             std::shared_ptr<XQWooStore> wooStore,
                                             std::optional<XQWooCoupon> editingCoupon, QWidget* parent)
    : XQUISavingSheet(parent), m_couponStore(std::move(couponStore)), m_wooStore(std::move(wooStore)),
      m_editingCoupon(std::move(editingCoupon)), m_dateExpires(QDate::currentDate()) {
    setObjectName(QStringLiteral("couponEditor"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_editingCoupon ? tr("Edit Coupon") : tr("Create Coupon"));
    setLeastSize(QSize(500, 600));

    buildHeader();

    // The seven sections, made one by one in form order (the Tab order).
    m_scroll = form();
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    addSection(column, tr("General"),
               {textField(QStringLiteral("Coupon Code"), m_code),
                textField(QStringLiteral("Description"), m_description)});
    addSection(column, tr("Discount Settings"), discountRows());
    addSection(column, tr("Expiry"), expiryRows());
    addSection(column, tr("Usage Restrictions"),
               {smallSwitch(tr("Individual Use Only"), m_individualUse),
                smallSwitch(tr("Allow Free Shipping"), m_freeShipping),
                smallSwitch(tr("Exclude Sale Items"), m_excludeSaleItems)});
    XQUILabelColumn* productTitle = nullptr;
    addSection(column, tr("Product Restrictions"), {productRow(productTitle)});
    addSection(column, tr("Spend Limits"),
               {textField(QStringLiteral("Minimum Spend"), m_minimumAmount),
                refusalMessage(TypedField::Kind::amount, QStringLiteral("Minimum Spend"), m_minimumAmount),
                textField(QStringLiteral("Maximum Spend"), m_maximumAmount),
                refusalMessage(TypedField::Kind::amount, QStringLiteral("Maximum Spend"), m_maximumAmount)});
    addSection(column, tr("Usage Limits"), usageLimitRows());
    column->addStretch(1);
    lineUpRows(productTitle);
    m_scroll->setWidget(body);

    buildFooter();

    if (m_wooStore) {
        auto* deferred = new XQDeferredRefresh(this, [this] { refreshProducts(); });
        connect(m_wooStore.get(), &XQWooStore::objectWillChange, deferred, &XQDeferredRefresh::schedule);
    }
    refreshProducts();
    refreshState();
}

void XQWooCouponEditorView::buildHeader() {
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    m_title = new XQUIPlainLabel(m_editingCoupon ? tr("Edit Coupon") : tr("Create Coupon"), header);
    m_title->setFont(XQUIStyle::font(XQUITextStyle::title2, QFont::Bold, m_title));
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    aboveForm()->addWidget(header);
    aboveForm()->addWidget(new XQUIDivider(this));
}

void XQWooCouponEditorView::addSection(QVBoxLayout* column, const QString& title,
                                       const std::vector<QWidget*>& rows) {
    column->addWidget(XQUISection::ofRows(title, XQUISectionSize::small, rows, column->parentWidget()));
}

XQUITextField* XQWooCouponEditorView::textField(const QString& label, QString& value) {
    // The code, the amounts and the limits are values, whose outer blanks are no part of them; the
    // description is a person's words.
    const XQUITextFieldKind kind =
        &value == &m_description ? XQUITextFieldKind::text : XQUITextFieldKind::value;
    auto* field =
        new XQUITextField(label, XQBinding<QString>::to(this, value),
                          {.size = XQUITextFieldSize::small, .labelWidth = kLabelWidth, .kind = kind});
    m_fields.emplace_back(label, field);
    if (&value == &m_code)
        connect(field->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshState(); });
    return field;
}

XQUISmallSwitch* XQWooCouponEditorView::smallSwitch(const QString& title, bool& value) {
    auto* control = new XQUISmallSwitch(title, XQBinding<bool>::to(this, value), XQUISwitchSize::small);
    m_switches.push_back(control);
    return control;
}

// Under an amount or limit field, why its text is refused (after a Save that it stopped).
XQUICaptionMessage* XQWooCouponEditorView::refusalMessage(TypedField::Kind kind, const QString& label,
                                                          QString& value) {
    auto* message = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), this);
    // Under the field's box: an indent, which the move into the section keeps (a frame's contents
    // margins are set anew when its parent changes).
    message->setIndent(int(kLabelWidth) + kFieldSpacing);
    message->setObjectName(kind == TypedField::Kind::amount ? QStringLiteral("amountRefusal")
                                                            : QStringLiteral("limitRefusal"));
    XQUITextField* typed = field(label);
    m_typedFields.push_back({kind, label, &value, typed, message, {}});
    // A changed text is a new entry: the old reason no longer applies to it.
    connect(typed->lineEdit(), &QLineEdit::textEdited, message, [message] { message->setMessage({}); });
    return message;
}

std::vector<QWidget*> XQWooCouponEditorView::discountRows() {
    QStringList labels;
    for (const auto& [value, label] : discountTypes())
        labels << label;
    m_typeBar = new XQUISegmentedBar(QStringLiteral("Type"), labels,
                                     XQBinding<QString>(
                                         this,
                                         [this] {
                                             for (const auto& [value, label] : discountTypes())
                                                 if (value == m_discountType)
                                                     return label;
                                             return discountTypes().front().second;
                                         },
                                         [this](const QString& chosen) {
                                             for (const auto& [value, label] : discountTypes())
                                                 if (label == chosen) {
                                                     m_discountType = value;
                                                     return;
                                                 }
                                         }),
                                     XQUISegmentedBarSize::small, kLabelWidth);
    return {m_typeBar, textField(QStringLiteral("Amount"), m_amount),
            refusalMessage(TypedField::Kind::amount, QStringLiteral("Amount"), m_amount)};
}

std::vector<QWidget*> XQWooCouponEditorView::expiryRows() {
    m_expirySwitch = new XQUISmallSwitch(tr("Has Expiry Date"),
                                         XQBinding<bool>(
                                             this, [this] { return m_hasExpiry; },
                                             [this](const bool& on) {
                                                 m_hasExpiry = on;
                                                 m_dateRow->setVisible(on);
                                                 // No expiry: no word on a typed one.
                                                 if (!on) {
                                                     m_datePicker->clearRefusal();
                                                     m_expiryRefused = false;
                                                 }
                                             }),
                                         XQUISwitchSize::small);
    m_switches.push_back(m_expirySwitch);
    m_dateRow = new QWidget;
    auto* dateLayout = new QHBoxLayout(m_dateRow);
    dateLayout->setContentsMargins(kLabelWidth, 0, 0, 0);
    auto* dateTitle = new XQUIPlainLabel(tr("Expiry Date"), m_dateRow);
    dateTitle->setFont(XQUIStyle::font(XQUITextStyle::caption, m_dateRow));
    // The application's date field: a typed date is read whole in the person's own form, its
    // calendar takes no typing, and the wheel never changes it.
    m_datePicker = new XQDateField(m_dateRow);
    m_datePicker->setObjectName(QStringLiteral("expiryDate"));
    m_datePicker->setFont(XQUIStyle::font(XQUITextStyle::callout, m_datePicker));
    // Only the person's own change of the date is the expiry: a typed date once its edit ends, or a
    // day picked in the calendar. The field ends an edit as it goes with the sheet, after this
    // sheet's own part is gone: that end reaches nothing (a sheet closed without Save sends nothing).
    m_datePicker->announceTo(
        this,
        [this](const QDate& date) {
            if (date.isValid())
                m_dateExpires = date;
            m_expiryRefused = !date.isValid();
        },
        [this](const QDate& date) {
            m_dateExpires = date;
            m_expiryRefused = false;
        });
    dateLayout->addWidget(dateTitle);
    dateLayout->addWidget(m_datePicker);
    dateLayout->addStretch(1);
    m_dateRow->setVisible(false);
    // Under the date, why a typed text is no date; the expiry stays as it was.
    m_dateRefusal = m_datePicker->makeRefusalLine(this);
    m_dateRefusal->setObjectName(QStringLiteral("expiryRefusal"));
    return {m_expirySwitch, m_dateRow, m_dateRefusal};
}

QWidget* XQWooCouponEditorView::productRow(XQUILabelColumn*& title) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    title = XQUILabelColumn::make(tr("Limit to Product"), kLabelWidth, XQUITextStyle::caption, row);
    // The shop's product names: a long one is cut with "…" and whole in its tooltip, in the field
    // and in the list.
    m_productPicker = new XQUIElidedComboBox(row);
    // In the small fields' text, as the rows around it.
    m_productPicker->setFont(XQUIStyle::font(XQUITextStyle::caption, m_productPicker));
    XQUIWheelNeedsFocus::install(m_productPicker);
    connect(m_productPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_productPicker->itemData(index);
        if (!id.isValid())
            m_productIds.clear();
        else
            m_productIds = {id.toLongLong()};
    });
    layout->addWidget(title);
    layout->addWidget(m_productPicker, 1);
    return row;
}

// Under each usage limit, while its text reads as 0, what the shop makes of it: WooCommerce keeps
// a limit of 0 as none.
XQUICaptionMessage* XQWooCouponEditorView::zeroLimitNote(const QString& label) {
    auto* note = new XQUICaptionMessage(XQUIColor::secondary, QMargins(), this);
    note->setObjectName(QStringLiteral("limitNote"));
    XQUITextField* typed = field(label);
    m_limitNotes.emplace_back(label, note);
    const auto follow = [note](const QString& text) {
        const xq::TypedWholeNumber read = xq::readTypedWholeNumber(text.toStdString());
        note->setMessage(read.value == 0 ? tr("0 means no limit at the shop.") : QString());
    };
    connect(typed->lineEdit(), &QLineEdit::textChanged, note, follow);
    follow(typed->lineEdit()->text());
    return note;
}

std::vector<QWidget*> XQWooCouponEditorView::usageLimitRows() {
    return {textField(QStringLiteral("Per Coupon"), m_usageLimit),
            refusalMessage(TypedField::Kind::limit, QStringLiteral("Per Coupon"), m_usageLimit),
            zeroLimitNote(QStringLiteral("Per Coupon")),
            textField(QStringLiteral("Per User"), m_usageLimitPerUser),
            refusalMessage(TypedField::Kind::limit, QStringLiteral("Per User"), m_usageLimitPerUser),
            zeroLimitNote(QStringLiteral("Per User"))};
}

void XQWooCouponEditorView::lineUpRows(XQUILabelColumn* productTitle) {
    // Every row's control starts at one line after the widest label.
    QList<XQUILabelColumn*> labelColumns{m_typeBar->labelColumn(), productTitle};
    for (const auto& [label, field] : m_fields)
        labelColumns.append(field->labelColumn());
    XQUILabelColumn::lineUp(labelColumns);
    // The messages and the date row start under the fields' boxes, one line after the label
    // column; they follow it when a change of font or style makes it wider or narrower.
    const auto alignUnderFields = [this, productTitle] {
        const int labelColumn = productTitle->width();
        for (const TypedField& typed : m_typedFields)
            typed.message->setIndent(labelColumn + kFieldSpacing);
        for (const auto& [label, note] : m_limitNotes)
            note->setIndent(labelColumn + kFieldSpacing);
        m_dateRow->layout()->setContentsMargins(labelColumn, 0, 0, 0);
        m_dateRefusal->setIndent(labelColumn + kFieldSpacing);
    };
    alignUnderFields();
    productTitle->installEventFilter(new WhenResized(alignUnderFields, productTitle));
}

void XQWooCouponEditorView::buildFooter() {
    belowForm()->addWidget(new XQUIDivider(this));
    // Why the last Save did not go through; the sheet stays open with the form as typed.
    m_failure = new XQUICaptionMessage(XQUIColor::destructive, QMargins(16, 8, 16, 0), this);
    m_failure->setObjectName(QStringLiteral("saveFailure"));
    belowForm()->addWidget(m_failure);

    QWidget* footer = buttonRow();
    QHBoxLayout* footerRow = buttonLayout();
    footerRow->setContentsMargins(16, 12, 16, 12);
    m_spinner = new XQUISpinner(16, footer);
    m_spinner->setVisible(false);
    footerRow->addWidget(m_spinner);
    footerRow->addSpacing(8);
    footerRow->addStretch(1);
    m_cancel = new XQUICapsuleButton(
        QStringLiteral("Cancel"), XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
        [this] { reject(); }, footer);
    m_save = new XQUICapsuleButton(
        QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small,
        [this] { saveCoupon(); }, footer);
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_save);
}

XQUITextField* XQWooCouponEditorView::field(const QString& label) const {
    for (const auto& [name, field] : m_fields)
        if (name == label)
            return field;
    return nullptr;
}

QWidget* XQWooCouponEditorView::progressIndicator() const {
    return m_spinner;
}

bool XQWooCouponEditorView::canSave() const {
    // The code as typed counts, before the field has handed it over; blanks around it are no code.
    const XQUITextField* codeField = field(QStringLiteral("Coupon Code"));
    const bool hasCode =
        !m_code.isEmpty() || (codeField && !codeField->storedText(codeField->localText()).isEmpty());
    return !m_isSaving && hasCode;
}

void XQWooCouponEditorView::refreshState() {
    m_save->setEnabled(canSave());
    m_cancel->setEnabled(!m_isSaving);
    m_scroll->setEnabled(!m_isSaving);
    m_spinner->setVisible(m_isSaving);
}

void XQWooCouponEditorView::refreshControls() {
    for (const auto& [name, field] : m_fields)
        field->refresh();
    m_typeBar->refresh();
    for (XQUISmallSwitch* control : m_switches)
        control->refresh();
    m_dateRow->setVisible(m_hasExpiry);
    // Shown only: showing a date announces nothing.
    if (!m_datePicker->isEditing())
        m_datePicker->setDate(m_dateExpires);
    refreshProducts();
    refreshState();
}

void XQWooCouponEditorView::refreshProducts() {
    const QSignalBlocker block(m_productPicker);
    m_productPicker->clear();
    m_productPicker->addItem(tr("All Products"));
    std::optional<int64_t> chosen;
    if (!m_productIds.empty())
        chosen = m_productIds.front();
    int chosenIndex = chosen ? -1 : 0;
    if (m_wooStore) {
        for (const XQWooProduct& product : m_wooStore->productList()) {
            m_productPicker->addItem(qs(product.name), QVariant::fromValue<qlonglong>(product.id));
            if (chosen && chosenIndex < 0 && product.id == *chosen)
                chosenIndex = m_productPicker->count() - 1;
        }
    }
    if (chosenIndex < 0) {
        // A restricted product the shop's list does not hold (yet): shown by its id.
        m_productPicker->addItem(QStringLiteral("ID: ") + QString::number(*chosen),
                                 QVariant::fromValue<qlonglong>(*chosen));
        chosenIndex = m_productPicker->count() - 1;
    }
    m_productPicker->setCurrentIndex(chosenIndex);
}

std::optional<QDate> XQWooCouponEditorView::parseExpiry(const std::string& text) {
    // The shop sends the day's start in its own time zone ("2026-12-31T00:00:00"); a bare date is
    // what this form sends. Either way the calendar day is the first ten characters, and it is
    // never moved through the machine's time zone.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})(T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]+)?)?)?$"));
    const QRegularExpressionMatch match = form.match(qs(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void XQWooCouponEditorView::loadCoupon() {
    if (!m_editingCoupon)
        return;
    const XQWooCoupon& c = *m_editingCoupon;
    m_code = qs(c.code);
    fill(QStringLiteral("Amount"), c.amount);
    m_discountType = qs(c.discount_type.value_or("fixed_cart"));
    m_description = qs(c.description.value_or(""));
    m_individualUse = c.individual_use.value_or(false);
    m_freeShipping = c.free_shipping.value_or(false);
    m_excludeSaleItems = c.exclude_sale_items.value_or(false);
    const auto limitText = [](const std::optional<int64_t>& limit) {
        return limit ? std::optional<std::string>(std::to_string(*limit)) : std::nullopt;
    };
    fill(QStringLiteral("Per Coupon"), limitText(c.usage_limit));
    fill(QStringLiteral("Per User"), limitText(c.usage_limit_per_user));
    fill(QStringLiteral("Minimum Spend"), c.minimum_amount);
    fill(QStringLiteral("Maximum Spend"), c.maximum_amount);
    m_productIds = c.product_ids.value_or(std::vector<int64_t>{});
    if (c.date_expires) {
        if (const std::optional<QDate> date = parseExpiry(*c.date_expires)) {
            m_dateExpires = *date;
            m_hasExpiry = true;
        }
    }
}

QString XQWooCouponEditorView::amountUnit(const QString& label) const {
    // The sign the window shows beside the amount: "10%" for a percentage, "7,50 €" otherwise.
    return label == QStringLiteral("Amount") && m_discountType == QStringLiteral("percent")
               ? QStringLiteral("%")
               : QStringLiteral("\u20AC");
}

const XQWooCouponEditorView::TypedField* XQWooCouponEditorView::typedField(const QString& label) const {
    for (const TypedField& typed : m_typedFields)
        if (typed.label == label)
            return &typed;
    return nullptr;
}

void XQWooCouponEditorView::fill(const QString& label, const std::optional<std::string>& shopText) {
    for (TypedField& typed : m_typedFields)
        if (typed.label == label) {
            *typed.value = qs(shopText.value_or(std::string()));
            typed.filledWith = shopText.value_or(std::string());
        }
}

xq::TypedAmount XQWooCouponEditorView::typedAmount(const QString& label) const {
    // The amount the field was filled with, as the shop wrote it, goes back unchanged in value.
    const TypedField* typed = typedField(label);
    if (!typed || typed->kind != TypedField::Kind::amount)
        return {};
    return xq::readTypedAmount(ss(*typed->value), ss(amountUnit(label)), typed->filledWith);
}

xq::TypedWholeNumber XQWooCouponEditorView::typedLimit(const QString& label) const {
    const TypedField* typed = typedField(label);
    if (!typed || typed->kind != TypedField::Kind::limit)
        return {};
    // The limit the field was filled with goes back as the shop sent it, whatever its size.
    const std::string text = ss(*typed->value);
    if (!typed->filledWith.empty() && text == typed->filledWith) {
        xq::TypedWholeNumber shops;
        int64_t value = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
            shops.value = value;
        return shops;
    }
    return xq::readTypedWholeNumber(text);
}

XQUICaptionMessage* XQWooCouponEditorView::amountMessage(const QString& label) const {
    const TypedField* typed = typedField(label);
    return typed && typed->kind == TypedField::Kind::amount ? typed->message : nullptr;
}

XQUICaptionMessage* XQWooCouponEditorView::limitNote(const QString& label) const {
    for (const auto& [noted, note] : m_limitNotes)
        if (noted == label)
            return note;
    return nullptr;
}

XQUICaptionMessage* XQWooCouponEditorView::limitMessage(const QString& label) const {
    const TypedField* typed = typedField(label);
    return typed && typed->kind == TypedField::Kind::limit ? typed->message : nullptr;
}

bool XQWooCouponEditorView::checkTypedFields() {
    XQUITextField* firstRefused = nullptr;
    for (const TypedField& typed : m_typedFields) {
        const std::string refusal = typed.kind == TypedField::Kind::amount ? typedAmount(typed.label).refusal
                                                                           : typedLimit(typed.label).refusal;
        typed.message->setMessage(QString::fromStdString(refusal));
        if (!refusal.empty() && !firstRefused)
            firstRefused = typed.field;
    }
    if (firstRefused)
        firstRefused->lineEdit()->setFocus(Qt::OtherFocusReason);
    return !firstRefused;
}

XQWooCoupon XQWooCouponEditorView::formCoupon() const {
    XQWooCoupon c;
    if (m_editingCoupon) {
        c = *m_editingCoupon;
    } else {
        // A new coupon: the lists the form has no field for are sent empty. Every other field is
        // set from the form below.
        c.excluded_product_ids = std::vector<int64_t>{};
        c.product_categories = std::vector<int64_t>{};
        c.excluded_product_categories = std::vector<int64_t>{};
        c.email_restrictions = std::vector<std::string>{};
    }
    // An amount goes out as the shop writes it ("7,5" as "7.5"); a text that is no amount, which
    // Save never sends, stands as typed. An empty (or blank) Amount is sent empty, which the shop
    // takes as 0 (a free-shipping coupon has none); an empty spend limit is no limit, left out.
    const auto amountText = [this](const QString& label, const QString& typed) -> std::optional<std::string> {
        const xq::TypedAmount read = typedAmount(label);
        if (read.shopText)
            return read.shopText;
        if (read.isRefused())
            return ss(typed);
        return std::nullopt;
    };
    c.code = ss(m_code);
    c.amount = amountText(QStringLiteral("Amount"), m_amount).value_or(std::string());
    c.discount_type = ss(m_discountType);
    c.description = ss(m_description);
    c.individual_use = m_individualUse;
    c.free_shipping = m_freeShipping;
    c.exclude_sale_items = m_excludeSaleItems;
    // A usage limit as typed ("50 " is 50); an empty field is no limit, which an update sends as
    // a cleared one. A text that is no whole number, which Save never sends, leaves the limit
    // as it was.
    const auto limit = [this](const QString& label, std::optional<int64_t>& value) {
        const xq::TypedWholeNumber read = typedLimit(label);
        if (!read.isRefused())
            value = read.value;
    };
    limit(QStringLiteral("Per Coupon"), c.usage_limit);
    limit(QStringLiteral("Per User"), c.usage_limit_per_user);
    c.minimum_amount = amountText(QStringLiteral("Minimum Spend"), m_minimumAmount);
    c.maximum_amount = amountText(QStringLiteral("Maximum Spend"), m_maximumAmount);
    c.product_ids = m_productIds;
    c.date_expires =
        m_hasExpiry ? std::optional<std::string>(ss(m_dateExpires.toString(Qt::ISODate))) : std::nullopt;
    return c;
}

void XQWooCouponEditorView::setSaving(bool saving) {
    m_isSaving = saving;
    refreshState();
}

void XQWooCouponEditorView::saveCoupon() {
    if (m_isSaving)
        return;
    // A field hands its text over 0.3 s after the last keystroke; Save takes what is typed now.
    for (const auto& [name, field] : m_fields)
        field->commit();
    if (m_hasExpiry)
        m_datePicker->commitEdit();
    if (!canSave())
        return;
    // Each Save is a new attempt: the shop's word on the last one goes. A text that is no amount
    // (or, for a usage limit, no whole number) is refused here, under its field: nothing is sent,
    // and the sheet keeps every value.
    m_failure->setVisible(false);
    if (!checkTypedFields())
        return;
    // A typed expiry that is no date stops this Save, with its reason under the field, which shows
    // the expiry that stays: the next Save sends that one.
    if (m_hasExpiry && m_expiryRefused) {
        m_expiryRefused = false;
        m_datePicker->setFocus(Qt::OtherFocusReason);
        return;
    }
    setSaving(true);
    const XQWooCoupon coupon = formCoupon();
    QPointer<XQWooCouponEditorView> self(this);
    auto done = [self, run = saveRun()](bool ok) {
        // A save the application's quit abandoned changes nothing of the sheet.
        if (!self || self->saveRun() != run)
            return;
        self->setSaving(false);
        if (ok) {
            self->accept();
            return;
        }
        const std::optional<std::string> reason =
            self->m_couponStore ? self->m_couponStore->lastError() : std::nullopt;
        self->m_failure->setText(reason ? QString::fromStdString(*reason)
                                        : QStringLiteral("The coupon could not be saved."));
        self->m_failure->setVisible(true);
    };
    if (!m_couponStore) {
        done(false);
        return;
    }
    if (m_editingCoupon)
        m_couponStore->updateCoupon(coupon, done);
    else
        m_couponStore->createCoupon(coupon, done);
}

void XQWooCouponEditorView::showEvent(QShowEvent* event) {
    XQUISavingSheet::showEvent(event);
    if (!event->spontaneous()) {
        loadCoupon();
        refreshControls();
    }
}
