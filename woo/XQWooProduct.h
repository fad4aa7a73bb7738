#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// One product of a shop. Told apart from others by id alone: no equality of its own.
struct XQWooProduct {
    struct Image {
        int64_t id = 0;
        std::optional<std::string> src;
    };

    int64_t id = 0;
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> price;
    std::optional<std::string> regular_price;
    std::optional<std::string> permalink;
    std::optional<std::string> description;
    std::optional<std::string> short_description;
    std::optional<bool> virtual_; // JSON key "virtual"
    std::optional<bool> manage_stock;
    std::optional<int64_t> stock_quantity;
    std::vector<Image> images;

    // price as a number; 0 when absent or unreadable (xq::readSalesAmount: also at a magnitude of
    // 1e15 or more). regular_price never counts.
    double priceValue() const;
};

// Strict: "id", "name" and "images" required; one failing image fails the product.
void from_json(const nlohmann::json& json, XQWooProduct::Image& image);
void to_json(nlohmann::ordered_json& json, const XQWooProduct::Image& image);
void from_json(const nlohmann::json& json, XQWooProduct& product);
void to_json(nlohmann::ordered_json& json, const XQWooProduct& product);
