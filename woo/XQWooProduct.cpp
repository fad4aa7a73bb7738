/*
 * Converts a shop product and its images between JSON and the structs. Each reader fills a local
 * value and moves it into the target as its last step, so a decode that throws leaves the caller's
 * object unchanged. The writers go the other way and keep their keys in the order of the
 * statements, as ordered_json does.
 */
#include "XQWooProduct.h"

#include "XQWooAmount.h"
#include "XQWooCoding.h"

using namespace xq::coding;

double XQWooProduct::priceValue() const {
    // An absent price and an unreadable one both give 0, so a caller cannot tell either from a
    // price of "0"; check price itself where that matters.
    if (!price)
        return 0;
    return xq::readSalesAmount(*price).value_or(0);
}

void from_json(const nlohmann::json& json, XQWooProduct::Image& image) {
    requireObject(json, "image");
    XQWooProduct::Image decoded;
    decoded.id = requiredInteger(json, "id");
    decoded.src = optionalString(json, "src");
    image = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooProduct::Image& image) {
    json = nlohmann::ordered_json::object();
    json["id"] = image.id;
    putIfPresent(json, "src", image.src);
}

void from_json(const nlohmann::json& json, XQWooProduct& product) {
    requireObject(json, "product");
    XQWooProduct decoded;
    decoded.id = requiredInteger(json, "id");
    decoded.name = requiredString(json, "name");
    decoded.status = optionalString(json, "status");
    decoded.price = optionalString(json, "price");
    decoded.regular_price = optionalString(json, "regular_price");
    decoded.permalink = optionalString(json, "permalink");
    decoded.description = optionalString(json, "description");
    decoded.short_description = optionalString(json, "short_description");
    decoded.virtual_ = optionalBool(json, "virtual");
    decoded.manage_stock = optionalBool(json, "manage_stock");
    decoded.stock_quantity = optionalInteger(json, "stock_quantity");
    decoded.images = requiredList<XQWooProduct::Image>(json, "images");
    product = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const XQWooProduct& product) {
    // Drops whatever the target held before, so no stale key survives.
    json = nlohmann::ordered_json::object();
    json["id"] = product.id;
    json["name"] = product.name;
    putIfPresent(json, "status", product.status);
    putIfPresent(json, "price", product.price);
    putIfPresent(json, "regular_price", product.regular_price);
    putIfPresent(json, "permalink", product.permalink);
    putIfPresent(json, "description", product.description);
    putIfPresent(json, "short_description", product.short_description);
    putIfPresent(json, "virtual", product.virtual_);
    putIfPresent(json, "manage_stock", product.manage_stock);
    putIfPresent(json, "stock_quantity", product.stock_quantity);
    auto images = nlohmann::ordered_json::array();
    // Each push_back converts through the Image to_json above. The key is written even for a
    // product without images, as [], because from_json requires "images".
    for (const auto& image : product.images)
        images.push_back(image);
    json["images"] = std::move(images);
}
