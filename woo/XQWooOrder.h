#pragma once

#include "XQDate.h"
#include "XQWooAddress.h"
#include "XQWooBilling.h"
#include "XQWooLineItem.h"
#include "XQWooMetaData.h"
#include "XQWooSerialNumber.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

// a + b for counts of units, held at the limits of int64_t instead of overflowing: quantities
// come from outside, and a sum past 2^63 must neither wrap to a negative count nor be undefined.
inline int64_t addUnits(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

} // namespace xq

// One order as the shop's order JSON gives it, reduced to the keys the system uses, plus two
// client-side flags. Amounts and dates stay texts; the member functions turn them into numbers
// and dates on every call.
struct XQWooOrder {
    int64_t id = 0;
    std::optional<std::string> date_created;
    std::optional<std::string> total;
    std::optional<std::string> payment_method_title;
    std::optional<XQWooBilling> billing;
    std::vector<XQWooBillingAddress> billing_address;
    std::vector<XQWooShippingAddress> shipping_address;
    std::optional<std::string> status;
    std::optional<std::vector<XQWooLineItem>> line_items;
    std::optional<std::string> number;
    std::optional<std::string> currency;
    std::optional<std::string> payment_method;
    std::optional<std::string> transaction_id;
    std::optional<std::string> date_paid;
    std::optional<std::string> customer_note;
    std::optional<std::string> customer_ip_address;
    std::optional<std::vector<XQWooMetaData>> meta_data;
    std::optional<std::vector<XQWooSerialNumber>> xq_serial_numbers;
    bool new_ = true; // JSON key "new"
    bool expanded = false;

    XQWooOrder() = default;
    XQWooOrder(int64_t id, std::optional<std::string> date_created, std::optional<std::string> total,
               std::optional<std::string> payment_method_title, std::optional<XQWooBilling> billing,
               std::vector<XQWooBillingAddress> billing_address, std::optional<std::string> status,
               std::optional<std::vector<XQWooLineItem>> line_items, bool new_);

    // The billing e-mail in lower case (full Unicode mapping); nothing without one.
    std::optional<std::string> email() const;
    // The status is exactly "refunded" / "cancelled".
    bool refunded() const;
    bool cancelled() const;
    bool refundedOrCancelled() const;
    // The units of the product on this order, whatever its status: the sum of `quantity` (absent
    // counts 0) over the line items whose product_id is the product (xq::addUnits).
    int64_t units(int64_t productId) const;
    // The total as a number; 0 when refunded or cancelled, absent or unreadable (xq::readSalesAmount:
    // also at a magnitude of 1e15 or more).
    double totalN() const;
    // totalN after the fee rule (xq::netAfterFees); 0 when refunded or cancelled, or when the
    // total is absent, unreadable or 0.
    double netTotal() const;
    // date_created read as UTC; nothing when it matches none of the shop's date patterns.
    std::optional<xq::Date> dateCreated() const;
    // The creation time as the shop wrote it, by a date pattern ("dd MMM yyyy HH:mm"): the shop's
    // own wall-clock time, whatever the zone of the machine that shows it; empty without a date.
    // Every text and export of an order's time goes through here.
    std::string dateCreatedText(std::string_view pattern) const;
    // The serial numbers of one product in list order, or all of them for no product.
    std::vector<XQWooSerialNumber> serialNumbers(std::optional<int64_t> forProduct) const;
};

// Lenient: only a value that is not an object, or an "id" that is not an integer, fails; any
// other key that does not fit leaves its own field at its default.
void from_json(const nlohmann::json& json, XQWooOrder& order);
void to_json(nlohmann::ordered_json& json, const XQWooOrder& order);
