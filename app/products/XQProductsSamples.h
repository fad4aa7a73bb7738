#pragma once

// Shops made in memory for the gallery, the benchmark and the tests of the product screens: no
// network, no record store.

#include "Ledra.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"
#include "XQWooStore.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace xq::products::samples {

// A record store that keeps nothing and has nothing.
class NullLedra final : public xq::LedraClient {
public:
    bool newRecord(const xq::LedraRecord&, bool) override { return true; }
    std::optional<std::vector<xq::LedraRecord>> select(const xq::LedraQuery&) override {
        return std::vector<xq::LedraRecord>{};
    }
};

inline XQWooProduct product(int64_t id, std::string name, std::optional<int64_t> stock = std::nullopt,
                            std::string price = "10.00") {
    XQWooProduct p;
    p.id = id;
    p.name = std::move(name);
    p.price = std::move(price);
    p.stock_quantity = stock;
    return p;
}

inline XQWooOrder order(int64_t id, int64_t productId, const std::string& total, const std::string& status,
                        const std::string& first, const std::string& last, int64_t quantity = 1,
                        const std::string& date = "2026-11-20T10:15:00",
                        const std::string& method = "Credit Card") {
    nlohmann::json json = {
        {"id", id},
        {"date_created", date},
        {"total", total},
        {"status", status},
        {"payment_method_title", method},
        {"billing",
         {{"first_name", first},
          {"last_name", last},
          {"address_1", "Via Roma 1"},
          {"city", "Milano"},
          {"postcode", "20100"},
          {"email", first + "@example.com"}}},
        {"line_items",
         {{{"id", id * 10}, {"name", "Item"}, {"product_id", productId}, {"quantity", quantity}}}},
    };
    XQWooOrder made;
    from_json(json, made);
    return made;
}

// A store that asks no shop (its record has no address), holding the products as downloaded.
inline std::shared_ptr<XQWooStore> offlineStore(std::vector<XQWooProduct> products,
                                                XQWooStoreStatus status = XQWooStoreStatus::done) {
    auto store = XQWooStore::decode(nlohmann::json::object());
    store->setProductList(std::move(products));
    store->setStatus(status);
    return store;
}

} // namespace xq::products::samples
