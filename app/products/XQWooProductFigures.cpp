/*
 * Turns orders, products and complementary records into the numbers and text lines to display,
 * keeping no state between calls. The fee rule sits in netOfTotal alone: revenue sums it over many
 * orders, netCell applies it to one total. revenue does not filter, so its input should have gone
 * through validOrders first. Percentages that no 64-bit integer can hold come back as nothing, and
 * the text is then written without its share.
 */
#include "XQWooProductFigures.h"

#include "XQEuro.h"
#include "XQWooProductComplementaryDataStore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace xq::products {

std::vector<XQWooOrder> validOrders(const std::vector<XQWooOrder>& orders) {
    std::vector<XQWooOrder> valid;
    valid.reserve(orders.size());
    for (const auto& order : orders)
        if (!order.refundedOrCancelled())
            valid.push_back(order);
    return valid;
}

double netOfTotal(double total) {
    return total == 0 ? 0.0 : total * 0.96 - 0.35;
}

Revenue revenue(const std::vector<XQWooOrder>& orders) {
    Revenue sum;
    for (const auto& order : orders) {
        const double total = order.totalN();
        sum.gross += total;
        // Taken per order, since the fixed part falls due each time: two orders of 50 net 95.30,
        // one of 100 nets 95.65.
        sum.net += netOfTotal(total);
    }
    return sum;
}

namespace {
// Within the range of int64_t: both limits as doubles, the upper one exclusive.
bool fitsInt64(double value) {
    // 2^63 is exact as a double but one too large for int64_t, and casting a value outside the
    // range is undefined behaviour.
    return std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}
} // namespace

std::optional<int64_t> roundedPercent(double percent) {
    const double rounded = std::round(percent);
    if (!fitsInt64(rounded))
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

std::optional<int64_t> truncatedPercent(double percent) {
    const double truncated = std::trunc(percent);
    if (!fitsInt64(truncated))
        return std::nullopt;
    return static_cast<int64_t>(truncated);
}

std::string netLine(const Revenue& revenue) {
    std::string line = "NET: " + formatEuro(revenue.net);
    if (revenue.gross > 0)
        if (auto percent = roundedPercent(revenue.net / revenue.gross * 100))
            line += " (" + std::to_string(*percent) + "%)";
    return line;
}

std::optional<Ring> targetRing(int64_t unitsSold, std::optional<int64_t> target) {
    if (!target || *target <= 0)
        return std::nullopt;
    const double ratio = double(unitsSold) / double(*target);
    Ring ring;
    ring.progress = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0.0;
    // Uses the unclamped ratio: 15 sold of 10 fills the ring at 1.0 but reads 150, and 2 of 3
    // reads 66.
    ring.percent = truncatedPercent(ratio * 100);
    return ring;
}

const XQWooProductComplementaryData* firstRecord(const XQWooProductComplementaryDataStore* store,
                                                 int64_t productId) {
    if (!store)
        return nullptr;
    for (const auto& record : store->dataList())
        if (record.productId == productId)
            return &record;
    return nullptr;
}

// Either pointer may be null, so a failed firstRecord lookup can be passed straight in.
std::optional<int64_t> stockFigure(const XQWooProduct* product, const XQWooProductComplementaryData* record) {
    if (product && product->stock_quantity)
        return product->stock_quantity;
    if (record && record->metadata.stockQuantity)
        return record->metadata.stockQuantity;
    return std::nullopt;
}

NetCell netCell(double total) {
    const double net = netOfTotal(total);
    NetCell cell{formatEuro(net), std::nullopt};
    // A total of 20 nets 18.85, which is 94.25 percent and shows as "(94%)".
    if (total > 0)
        if (auto share = roundedPercent(net / total * 100))
            cell.share = "(" + std::to_string(*share) + "%)";
    return cell;
}

namespace {
std::string joined(const char* prefix, std::initializer_list<const std::optional<std::string>*> fields) {
    std::string line = prefix;
    bool first = true;
    for (const auto* field : fields) {
        if (!*field || (*field)->empty())
            continue;
        // The blank goes before every written field but the first, so skipped fields leave no
        // double blanks.
        if (!first)
            line += ' ';
        line += **field;
        first = false;
    }
    return line;
}
} // namespace

std::string billingLine(const XQWooBillingAddress& a) {
    return joined("Billing: ", {&a.first_name, &a.last_name, &a.address_1, &a.address_2, &a.postcode, &a.city,
                                &a.phone, &a.email});
}

std::string shippingLine(const XQWooShippingAddress& a) {
    return joined("Shipping: ",
                  {&a.first_name, &a.last_name, &a.address_1, &a.address_2, &a.postcode, &a.city});
}

std::vector<std::string> addressLines(const XQWooOrder& order) {
    std::vector<std::string> lines;
    // An entry without any filled field still adds a line with just its prefix, while an empty
    // contact address adds none.
    for (const auto& address : order.billing_address)
        lines.push_back(billingLine(address));
    for (const auto& address : order.shipping_address)
        lines.push_back(shippingLine(address));
    if (order.billing) {
        std::string contact = order.billing->address();
        if (!contact.empty())
            lines.push_back(std::move(contact));
    }
    return lines;
}

std::string customerName(const XQWooOrder& order) {
    return order.billing ? order.billing->name() : std::string("Unknown");
}

} // namespace xq::products
