#pragma once

#include "XQWooMetaData.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// One line of an order: the product sold, how many, and the line's total as the shop wrote it.
struct XQWooLineItem {
    int64_t id = 0;
    std::string name;
    std::optional<int64_t> product_id;
    std::optional<int64_t> quantity;
    std::optional<std::string> total;
    std::optional<std::vector<XQWooMetaData>> meta_data;

    // The total as a number; 0 when absent or unreadable (xq::readSalesAmount: also at a magnitude
    // of 1e15 or more).
    double totalN() const;
    // totalN after the fee rule (xq::netAfterFees); 0 when the total is absent, unreadable or 0.
    double netTotal() const;
};

// Strict: "id" and "name" required, every present key of its own JSON type.
void from_json(const nlohmann::json& json, XQWooLineItem& item);
void to_json(nlohmann::ordered_json& json, const XQWooLineItem& item);
