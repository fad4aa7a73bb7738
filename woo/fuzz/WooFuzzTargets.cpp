/*
 * Decodes arbitrary bytes as orders, products or a shop record and tests the properties of
 * whatever decodes. Bytes that do not decode are no failure: the check moves on to the next type.
 * Both entry points give the same bytes to several decoders in turn, and the first broken property
 * ends the run with false. Results cast to void are computed only so that a crash or sanitizer
 * report inside them can surface.
 */
#include "WooFuzzTargets.h"

#include "XQDecode.h"
#include "XQWoo.h"
#include "XQWooAmount.h"
#include "XQWooCoding.h"
#include "XQWooJSONValue.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace xq::fuzz {

namespace {

// Borrows the bytes without copying, so the view is valid only as long as data; the size bounds
// it, not a terminating zero.
std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// What decodes must encode, and the encoding must decode to itself.
template <class T> bool encodingIsStable(const T& value) {
    // Compares the first encoding with the second, not with the input, whose spacing or dropped
    // fields may rightly differ.
    const std::string once = coding::encodeText(value);
    const auto again = decode<T>(once);
    return again && coding::encodeText(*again) == once;
}

bool checkMetaData(const std::optional<std::vector<XQWooMetaData>>& list) {
    if (!list)
        return true;
    for (const auto& entry : *list) {
        // A present display_value wins even when empty: "" with value "a" must give "", and
        // neither present gives "".
        const std::string expected = entry.display_value ? *entry.display_value : entry.value.value_or("");
        if (entry.text() != expected)
            return false;
        (void)entry.label();
    }
    return true;
}

bool checkOrder(const XQWooOrder& order) {
    // The limit test below is negated, !(x < limit), so that NaN fails too; x >= limit would let
    // it through.
    const double totalN = order.totalN();
    const double net = order.netTotal();
    // An amount is a sale's amount or 0: never beyond the limit, never infinite.
    if (!(std::fabs(totalN) < xq::kSalesAmountLimit) || !std::isfinite(net))
        return false;
    if (order.refundedOrCancelled() && (totalN != 0 || net != 0))
        return false;
    if (totalN == 0 && net != 0)
        return false;
    (void)order.dateCreated();
    (void)order.email();
    if (order.billing) {
        (void)order.billing->name();
        (void)order.billing->address();
        // The hash is compared with a copy's, so it must depend on the content and not on where
        // the strings lie.
        if (!(*order.billing == *order.billing) ||
            order.billing->hash() != XQWooBilling(*order.billing).hash())
            return false;
    }
    for (const auto& address : order.billing_address)
        if (!(address == address))
            return false;
    for (const auto& address : order.shipping_address)
        if (!(address == address))
            return false;
    const auto all = order.serialNumbers(std::nullopt);
    // A serial number listed without a filter must also be found when filtering by its own
    // product.
    for (const auto& serial : all)
        if (serial.product_id && order.serialNumbers(serial.product_id).empty())
            return false;
    if (order.line_items)
        for (const auto& item : *order.line_items) {
            if (!(std::fabs(item.totalN()) < xq::kSalesAmountLimit) || !std::isfinite(item.netTotal()))
                return false;
            if (item.product_id) // the units add up without overflow, whatever the quantities
                (void)order.units(*item.product_id);
            if (!checkMetaData(item.meta_data))
                return false;
        }
    return checkMetaData(order.meta_data);
}

} // namespace

bool checkOrderList(const uint8_t* data, size_t size) {
    const auto text = textOf(data, size);
    if (auto orders = decode<std::vector<XQWooOrder>>(text)) {
        for (const auto& order : *orders)
            if (!checkOrder(order))
                return false;
        if (!encodingIsStable(*orders))
            return false;
    }
    if (auto order = decode<XQWooOrder>(text))
        if (!checkOrder(*order) || !encodingIsStable(*order))
            return false;
    if (auto value = decode<XQWooJSONValue>(text))
        (void)value->flattened();
    return true;
}

bool checkProductList(const uint8_t* data, size_t size) {
    const auto text = textOf(data, size);
    if (auto products = decode<std::vector<XQWooProduct>>(text)) {
        for (const auto& product : *products)
            if (!(std::fabs(product.priceValue()) < xq::kSalesAmountLimit))
                return false;
        if (!encodingIsStable(*products))
            return false;
    }
    if (auto woo = decode<XQWoo>(text)) {
        (void)woo->user.value();
        if (!encodingIsStable(*woo))
            return false;
    }
    return true;
}

} // namespace xq::fuzz
