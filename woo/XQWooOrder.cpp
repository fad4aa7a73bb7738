/*
 * Reads an order from JSON, writes it back, and answers questions about its money, units, date and
 * serial numbers. The helpers at the top turn a member that does not fit into an absent or empty
 * field, so one odd key does not cost the whole order. The money methods look at the status before
 * they parse the total. Nothing is cached, so each call works from the fields as they are at that
 * moment.
 */
#include "XQWooOrder.h"

#include "XQWooAmount.h"
#include "XQWooCoding.h"
#include "XQWooDateText.h"
#include "XQWooText.h"

using namespace xq::coding;

namespace {

// A number sent where the shop normally sends a text keeps its value as the usual double text
// ("12.0", "12.5").
std::optional<std::string> amountText(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number())
        return xq::doubleText(value->get<double>());
    // Null, booleans, arrays and objects count as no total, which totalN() and netTotal() then
    // treat as 0.
    return std::nullopt;
}

// Serves the fields that are plain vectors: an absent list and one that does not fit both become
// an empty vector, and the difference is lost.
template <class T> std::vector<T> listOrEmpty(const Json& object, std::string_view key) {
    auto list = lenientList<T>(object, key);
    return list ? std::move(*list) : std::vector<T>{};
}

// Needs a T that can be default-built and has its own from_json. An exception from there is caught
// here and loses only this record.
template <class T> std::optional<T> lenientRecord(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        T record;
        from_json(*value, record);
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The fields without a parameter, such as shipping_address, number and meta_data, keep their
// defaults. In the initializers the name in parentheses is the parameter, which has been moved
// from afterwards, so code added to the body must read the member through this->.
XQWooOrder::XQWooOrder(int64_t id, std::optional<std::string> date_created, std::optional<std::string> total,
                       std::optional<std::string> payment_method_title, std::optional<XQWooBilling> billing,
                       std::vector<XQWooBillingAddress> billing_address, std::optional<std::string> status,
                       std::optional<std::vector<XQWooLineItem>> line_items, bool new_)
    : id(id), date_created(std::move(date_created)), total(std::move(total)),
      payment_method_title(std::move(payment_method_title)), billing(std::move(billing)),
      billing_address(std::move(billing_address)), status(std::move(status)),
      line_items(std::move(line_items)), new_(new_) {}

// A billing record without an e-mail gives nothing, the same as no billing record at all.
std::optional<std::string> XQWooOrder::email() const {
    if (!billing || !billing->email)
        return std::nullopt;
    return xq::lowercased(*billing->email);
}

// The comparison is case-sensitive, so "Refunded" does not match and such an order's total still
// counts in totalN().
bool XQWooOrder::refunded() const {
    return status && *status == "refunded";
}
bool XQWooOrder::cancelled() const {
    return status && *status == "cancelled";
}
bool XQWooOrder::refundedOrCancelled() const {
    return refunded() || cancelled();
}

// Lines for product 7 with quantity 2, product 8 with quantity 5 and product 7 without a quantity
// give units(7) == 2. A line without a product_id matches no product, not even 0, and a negative
// quantity lowers the sum.
int64_t XQWooOrder::units(int64_t productId) const {
    int64_t sum = 0;
    if (line_items)
        for (const auto& item : *line_items)
            if (item.product_id && *item.product_id == productId)
                sum = xq::addUnits(sum, item.quantity.value_or(0));
    return sum;
}

double XQWooOrder::totalN() const {
    if (refundedOrCancelled())
        return 0;
    // The two defaults cover different cases: "0" stands in for an absent total, and value_or(0)
    // for a text that cannot be read.
    return xq::readSalesAmount(total.value_or("0")).value_or(0);
}

double XQWooOrder::netTotal() const {
    if (refundedOrCancelled())
        return 0;
    const auto amount = xq::readSalesAmount(total.value_or("0"));
    // Zero returns before the fee rule is applied; a negative amount does reach netAfterFees.
    if (!amount || *amount == 0)
        return 0;
    return xq::netAfterFees(*amount);
}

std::optional<xq::Date> XQWooOrder::dateCreated() const {
    if (!date_created)
        return std::nullopt;
    return xq::parseShopDateTime(*date_created);
}

std::string XQWooOrder::dateCreatedText(std::string_view pattern) const {
    // dateCreated() reads the shop's text as UTC, so writing it in UTC gives the shop's text back.
    const auto date = dateCreated();
    // A date text that cannot be parsed gives the same empty string as an absent one.
    return date ? date->formatUTC(pattern) : std::string();
}

// Returns copies, so changing the result does not touch the order. A serial number without a
// product_id appears only in the unfiltered list.
std::vector<XQWooSerialNumber> XQWooOrder::serialNumbers(std::optional<int64_t> forProduct) const {
    if (!xq_serial_numbers)
        return {};
    if (!forProduct)
        return *xq_serial_numbers;
    std::vector<XQWooSerialNumber> matching;
    for (const auto& serial : *xq_serial_numbers)
        if (serial.product_id && *serial.product_id == *forProduct)
            matching.push_back(serial);
    return matching;
}

void from_json(const nlohmann::json& json, XQWooOrder& order) {
    requireObject(json, "order");
    // Filled apart and moved over at the end: a throw for a bad "id" leaves the caller's order
    // unchanged, and on success no field of its earlier content remains.
    XQWooOrder decoded;
    decoded.id = requiredInteger(json, "id");
    decoded.date_created = lenientString(json, "date_created");
    decoded.total = amountText(json, "total");
    decoded.payment_method_title = lenientString(json, "payment_method_title");
    decoded.billing = lenientRecord<XQWooBilling>(json, "billing");
    decoded.billing_address = listOrEmpty<XQWooBillingAddress>(json, "billing_address");
    decoded.shipping_address = listOrEmpty<XQWooShippingAddress>(json, "shipping_address");
    decoded.status = lenientString(json, "status");
    decoded.line_items = lenientList<XQWooLineItem>(json, "line_items");
    decoded.number = lenientString(json, "number");
    decoded.currency = lenientString(json, "currency");
    decoded.payment_method = lenientString(json, "payment_method");
    decoded.transaction_id = lenientString(json, "transaction_id");
    decoded.date_paid = lenientString(json, "date_paid");
    decoded.customer_note = lenientString(json, "customer_note");
    decoded.customer_ip_address = lenientString(json, "customer_ip_address");
    decoded.meta_data = lenientList<XQWooMetaData>(json, "meta_data");
    decoded.xq_serial_numbers = lenientList<XQWooSerialNumber>(json, "xq_serial_numbers");
    // Without these two keys an order starts as new and not expanded. to_json always writes both,
    // so an order saved and read again keeps its flags.
    decoded.new_ = lenientBool(json, "new").value_or(true);
    decoded.expanded = lenientBool(json, "expanded").value_or(false);
    order = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooOrder& order) {
    json = nlohmann::ordered_json::object();
    json["id"] = order.id;
    putIfPresent(json, "date_created", order.date_created);
    putIfPresent(json, "total", order.total);
    putIfPresent(json, "payment_method_title", order.payment_method_title);
    putIfPresent(json, "billing", order.billing);
    // The address lists are not optional, so they are written even when empty. Starting from
    // array() makes that [] and not null.
    auto billingAddresses = nlohmann::ordered_json::array();
    for (const auto& address : order.billing_address)
        billingAddresses.push_back(address);
    json["billing_address"] = std::move(billingAddresses);
    auto shippingAddresses = nlohmann::ordered_json::array();
    for (const auto& address : order.shipping_address)
        shippingAddresses.push_back(address);
    json["shipping_address"] = std::move(shippingAddresses);
    putIfPresent(json, "status", order.status);
    putIfPresent(json, "line_items", order.line_items);
    putIfPresent(json, "number", order.number);
    putIfPresent(json, "currency", order.currency);
    putIfPresent(json, "payment_method", order.payment_method);
    putIfPresent(json, "transaction_id", order.transaction_id);
    putIfPresent(json, "date_paid", order.date_paid);
    putIfPresent(json, "customer_note", order.customer_note);
    putIfPresent(json, "customer_ip_address", order.customer_ip_address);
    putIfPresent(json, "meta_data", order.meta_data);
    putIfPresent(json, "xq_serial_numbers", order.xq_serial_numbers);
    json["new"] = order.new_;
    json["expanded"] = order.expanded;
}
