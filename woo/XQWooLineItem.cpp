/*
 * Converts one order line between JSON and its struct, and reads its text total as an amount.
 * Reading fills a temporary and assigns it last, so a misfit that throws leaves the caller's item
 * unchanged. Both amount methods parse the text again on each call.
 */
#include "XQWooLineItem.h"

#include "XQWooAmount.h"
#include "XQWooCoding.h"

using namespace xq::coding;

double XQWooLineItem::totalN() const {
    return xq::readSalesAmount(total.value_or("0")).value_or(0);
}

double XQWooLineItem::netTotal() const {
    const auto amount = xq::readSalesAmount(total.value_or("0"));
    // Zero returns before the fee rule is applied, while a negative amount still goes on to
    // netAfterFees.
    if (!amount || *amount == 0)
        return 0;
    return xq::netAfterFees(*amount);
}

void from_json(const nlohmann::json& json, XQWooLineItem& item) {
    requireObject(json, "line item");
    XQWooLineItem decoded;
    decoded.id = requiredInteger(json, "id");
    decoded.name = requiredString(json, "name");
    decoded.product_id = optionalInteger(json, "product_id");
    decoded.quantity = optionalInteger(json, "quantity");
    decoded.total = optionalString(json, "total");
    decoded.meta_data = optionalList<XQWooMetaData>(json, "meta_data");
    item = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooLineItem& item) {
    json = nlohmann::ordered_json::object();
    json["id"] = item.id;
    json["name"] = item.name;
    putIfPresent(json, "product_id", item.product_id);
    putIfPresent(json, "quantity", item.quantity);
    putIfPresent(json, "total", item.total);
    putIfPresent(json, "meta_data", item.meta_data);
}
