#pragma once

#include "XQWooAddress.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"
#include "XQWooProductComplementaryData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class XQWooProductComplementaryDataStore;

// The figures the product screens show, apart from any widget so that they can be checked alone.
namespace xq::products {

// The orders that count: all but the refunded and the cancelled ones, in the same order.
std::vector<XQWooOrder> validOrders(const std::vector<XQWooOrder>& orders);

// What one order leaves after the payment fees: 0 for a total of 0, else total × 0.96 − 0.35.
double netOfTotal(double total);

struct Revenue {
    double gross = 0;
    double net = 0;
};
// Gross and net sums over the given (valid) orders.
Revenue revenue(const std::vector<XQWooOrder>& orders);

// A quotient as a whole percent: rounded to the nearest integer, halves away from zero; nothing
// for a value that is not finite or does not fit 64 bits.
std::optional<int64_t> roundedPercent(double percent);
// The same truncated toward zero.
std::optional<int64_t> truncatedPercent(double percent);

// The net line of the revenue column: "NET: " and the net amount, then " (94%)" when the gross is
// above 0 and the share can be written.
std::string netLine(const Revenue& revenue);

// The sales-target ring: drawn only for a target above 0.
struct Ring {
    double progress = 0;            // 0 to 1
    std::optional<int64_t> percent; // units / target × 100 truncated, uncapped
};
std::optional<Ring> targetRing(int64_t unitsSold, std::optional<int64_t> target);

// The first record of the product in the store's list; never makes one.
const XQWooProductComplementaryData* firstRecord(const XQWooProductComplementaryDataStore* store,
                                                 int64_t productId);

// The stock to show: the shop's figure, else the extra record's, else nothing.
std::optional<int64_t> stockFigure(const XQWooProduct* product, const XQWooProductComplementaryData* record);

// The net cell of an order card: the net amount and, for a positive total, its share "(93%)".
struct NetCell {
    std::string net;
    std::optional<std::string> share;
};
NetCell netCell(double total);

// "Billing: " and the non-empty fields of the entry, joined by blanks.
std::string billingLine(const XQWooBillingAddress& address);
// "Shipping: " and the non-empty fields of the entry, joined by blanks.
std::string shippingLine(const XQWooShippingAddress& address);
// Every line under an order card: billing lines, shipping lines, the contact's address.
std::vector<std::string> addressLines(const XQWooOrder& order);
// The customer cell: the billing contact's name, "Unknown" without one.
std::string customerName(const XQWooOrder& order);

} // namespace xq::products
