#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// What the product editor sends to create or update a product.
struct XQWooProductDraft {
    std::string name;
    std::string description;
    std::string shortDescription;
    bool isVirtual = false;
    // Sent as "regular_price", as typed.
    std::string price;
    // With a quantity the shop manages the stock; without one it does not.
    std::optional<int64_t> stockQuantity;
    // The media item shown as the product's image; none leaves "images" out.
    std::optional<int64_t> imageId;
    // "publish", "draft", ...; none leaves "status" out.
    std::optional<std::string> status;

    // {"name", "description", "short_description", "virtual", "regular_price", "manage_stock",
    //  "stock_quantity"?, "images"?: [{"id"}], "status"?} in that order.
    nlohmann::ordered_json toJson() const;
};
