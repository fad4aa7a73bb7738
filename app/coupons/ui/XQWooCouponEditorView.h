#pragma once

#include "XQUISavingSheet.h"
#include "XQWooAmount.h"
#include "XQWooCoupon.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class XQUILabelColumn;
class XQDateField;
class XQUICaptionMessage;
class XQUISpinner;
class XQUICapsuleButton;
class XQUISegmentedBar;
class XQUISmallSwitch;
class XQUITextField;
class XQWooCouponStore;
class XQWooStore;

// The sheet in which a coupon is created (no coupon given) or edited. It fills itself from the
// coupon when shown; Save hands the form's coupon to the coupon store and closes the sheet only
// when the shop accepted it. While a save runs, the form, Cancel, Save, Escape and Return do
// nothing.
class XQWooCouponEditorView : public XQUISavingSheet {
    Q_OBJECT
public:
    // The value and the label of each segment of the "Type" bar.
    static const std::vector<std::pair<QString, QString>>& discountTypes();

    XQWooCouponEditorView(std::shared_ptr<XQWooCouponStore> couponStore, std::shared_ptr<XQWooStore> wooStore,
                          std::optional<XQWooCoupon> editingCoupon, QWidget* parent = nullptr);

    const std::optional<XQWooCoupon>& editingCoupon() const { return m_editingCoupon; }
    bool canSave() const;

    // Fills the form from the edited coupon (nothing for a new one).
    void loadCoupon();
    // Commits the text fields, then sends the form's coupon.
    void saveCoupon();
    // The coupon the form stands for now (what Save sends).
    XQWooCoupon formCoupon() const;

    // The typed amount of the amount field with this label ("Amount", "Minimum Spend", "Maximum
    // Spend") as xq::readTypedAmount reads it: the Amount takes "%" beside it for a percentage
    // and "€" otherwise, the spend limits "€". Any of them may be empty.
    xq::TypedAmount typedAmount(const QString& label) const;
    // The line under that field that says why its text is no amount; hidden until a Save finds
    // one, and again once its text is edited.
    XQUICaptionMessage* amountMessage(const QString& label) const;
    // The usage limit of the field with this label ("Per Coupon", "Per User") as
    // xq::readTypedWholeNumber reads it: nothing for an empty field, which Save sends as no limit.
    xq::TypedWholeNumber typedLimit(const QString& label) const;
    // The line under that field that says why its text is no whole number, as amountMessage.
    XQUICaptionMessage* limitMessage(const QString& label) const;
    // The line under that field that says "0 means no limit at the shop." while its text reads as 0
    // (WooCommerce keeps a usage limit of 0 as none); hidden otherwise.
    XQUICaptionMessage* limitNote(const QString& label) const;
    // The calendar day of an expiry as the shop sends it ("2026-12-31" or "2026-12-31T00:00:00").
    static std::optional<QDate> parseExpiry(const std::string& text);

    // For tests and the gallery.
    XQUITextField* field(const QString& label) const;
    XQUISegmentedBar* typeBar() const { return m_typeBar; }
    XQUISmallSwitch* expirySwitch() const { return m_expirySwitch; }
    // The expiry date's field (objectName "expiryDate") and the line under it that says why a typed
    // text is no date.
    XQDateField* datePicker() const { return m_datePicker; }
    XQUICaptionMessage* dateRefusal() const { return m_dateRefusal; }
    QComboBox* productPicker() const { return m_productPicker; }
    XQUICapsuleButton* cancelButton() const { return m_cancel; }
    XQUICapsuleButton* saveButton() const { return m_save; }
    QLabel* titleLabel() const { return m_title; }
    // Why the last Save failed; hidden until one fails and again when the next one starts.
    QLabel* failureLabel() const { return m_failure; }
    QWidget* progressIndicator() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    QDate dateExpires() const { return m_dateExpires; }
    bool hasExpiry() const { return m_hasExpiry; }
    const std::vector<int64_t>& productIds() const { return m_productIds; }
    QString discountType() const { return m_discountType; }

protected:
    void showEvent(QShowEvent* event) override;
    void submit() override { saveCoupon(); }
    void saveAbandoned() override { refreshState(); }

private:
    // The form's parts, made in form order: the header, a section of rows in the form's column, the
    // rows of the sections, the lines under the fields lined up with the labels, the button row.
    void buildHeader();
    void addSection(QVBoxLayout* column, const QString& title, const std::vector<QWidget*>& rows);
    XQUITextField* textField(const QString& label, QString& value);
    XQUISmallSwitch* smallSwitch(const QString& title, bool& value);
    std::vector<QWidget*> discountRows();
    std::vector<QWidget*> expiryRows();
    // The "Limit to Product" row; `title` is its label column.
    QWidget* productRow(XQUILabelColumn*& title);
    std::vector<QWidget*> usageLimitRows();
    XQUICaptionMessage* zeroLimitNote(const QString& label);
    void lineUpRows(XQUILabelColumn* productTitle);
    void buildFooter();

    void refreshControls();
    void refreshProducts();
    void refreshState();
    void setSaving(bool saving);
    QString amountUnit(const QString& label) const;
    // Fills the field with this label from the shop's record, and records that text: a field
    // that still holds it is the shop's own writing (xq::readTypedAmount's `shopText`).
    void fill(const QString& label, const std::optional<std::string>& shopText);
    // Shows under each amount and limit field why its text is refused; true when none is. The
    // first refused field takes the focus.
    bool checkTypedFields();

    std::shared_ptr<XQWooCouponStore> m_couponStore;
    std::shared_ptr<XQWooStore> m_wooStore;
    std::optional<XQWooCoupon> m_editingCoupon;

    QString m_code;
    QString m_amount;
    QString m_discountType = QStringLiteral("fixed_cart");
    QString m_description;
    QDate m_dateExpires;
    bool m_hasExpiry = false;
    bool m_individualUse = false;
    bool m_freeShipping = false;
    bool m_excludeSaleItems = false;
    QString m_usageLimit;
    QString m_usageLimitPerUser;
    QString m_minimumAmount;
    QString m_maximumAmount;
    std::vector<int64_t> m_productIds;

    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::vector<std::pair<QString, XQUITextField*>> m_fields;
    XQUISegmentedBar* m_typeBar = nullptr;
    XQUISmallSwitch* m_expirySwitch = nullptr;
    std::vector<XQUISmallSwitch*> m_switches;
    QWidget* m_dateRow = nullptr;
    XQDateField* m_datePicker = nullptr;
    XQUICaptionMessage* m_dateRefusal = nullptr;
    // The last edit of the expiry's text was no date, and no Save has stopped for it yet.
    bool m_expiryRefused = false;
    QComboBox* m_productPicker = nullptr;
    XQUISpinner* m_spinner = nullptr;
    XQUICapsuleButton* m_cancel = nullptr;
    XQUICapsuleButton* m_save = nullptr;
    QLabel* m_failure = nullptr;
    // The fields whose text is read before a Save (the amounts and the usage limits), each with
    // the line under it that says why its text was refused.
    struct TypedField {
        enum class Kind { amount, limit };
        Kind kind;
        QString label;
        QString* value;
        XQUITextField* field;
        XQUICaptionMessage* message;
        // The text the field was filled with from the shop's record; empty when none.
        std::string filledWith;
    };
    const TypedField* typedField(const QString& label) const;
    // The line under an amount or limit field that says why its text is refused.
    XQUICaptionMessage* refusalMessage(TypedField::Kind kind, const QString& label, QString& value);
    std::vector<TypedField> m_typedFields;
    // The usage limits' lines that tell what a limit of 0 means, by the field's label.
    std::vector<std::pair<QString, XQUICaptionMessage*>> m_limitNotes;
};
