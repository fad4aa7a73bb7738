/*
 * Builds the JSON body of a product write, leaving unset optionals out.
 */
#include "XQWooProductDraft.h"

#include <nlohmann/json.hpp>

nlohmann::ordered_json XQWooProductDraft::toJson() const {
    nlohmann::ordered_json body;
    body["name"] = name;
    body["description"] = description;
    body["short_description"] = shortDescription;
    body["virtual"] = isVirtual;
    body["regular_price"] = price;
    // Presence decides, not the amount: a quantity of 0 still sends "manage_stock": true with
    // "stock_quantity": 0.
    body["manage_stock"] = stockQuantity.has_value();
    if (stockQuantity)
        body["stock_quantity"] = *stockQuantity;
    if (imageId)
        body["images"] = nlohmann::ordered_json::array({{{"id", *imageId}}});
    if (status)
        body["status"] = *status;
    return body;
}
