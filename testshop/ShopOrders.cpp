// The orders resource: listing with the product, status and search filters.

#include "ShopInternals.h"

#include <algorithm>

namespace xq::testshop {

using namespace internal;

namespace {

// What WooCommerce's order search looks at: the billing and shipping address fields (e-mail and
// phone included), the names of the order's items, and the order id itself.
bool orderMatchesSearch(int64_t id, const Record& order, const std::string& termLower) {
    if (auto n = parseInteger(termLower); n && *n == id)
        return true;
    return order.searchText.find(termLower) != std::string::npos;
}

} // namespace

namespace internal {

std::vector<int64_t> productIdsOf(const Json& order) {
    std::vector<int64_t> ids;
    auto it = order.find("line_items");
    if (it == order.end() || !it->is_array())
        return ids;
    for (const auto& line : *it) {
        if (!line.is_object())
            continue;
        for (const char* key : {"product_id", "variation_id"})
            if (line.contains(key) && line[key].is_number_integer() && line[key].get<int64_t>() > 0)
                ids.push_back(line[key].get<int64_t>());
    }
    return ids;
}

} // namespace internal

void TestShop::Impl::unindexOrder(int64_t id) {
    for (auto& [product, ids] : ordersByProduct)
        ids.erase(id);
}

HttpReply TestShop::Impl::listOrders(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    const auto& all = sorted(orders, orderOrder, ordersDirty);
    std::optional<int64_t> product;
    if (auto it = query.find("product"); it != query.end()) {
        product = parseInteger(it->second);
        if (!product)
            return invalidParam("product", "product is not of type integer.");
    }
    std::set<std::string> statuses;
    if (auto it = query.find("status"); it != query.end()) {
        std::string s = it->second;
        size_t pos = 0;
        while (pos <= s.size()) {
            size_t comma = s.find(',', pos);
            std::string one = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (one.rfind("wc-", 0) == 0)
                one = one.substr(3);
            if (!one.empty() && one != "any")
                statuses.insert(one);
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
    }
    std::string term;
    if (auto it = query.find("search"); it != query.end())
        term = lowerAscii(it->second);

    const bool filtered = product || !statuses.empty() || !term.empty();
    if (!filtered)
        return listPage(all, orders, query, "orders");

    std::vector<int64_t> ids;
    auto accept = [&](int64_t id) {
        const Record& o = orders.at(id);
        if (!statuses.empty() && !statuses.count(o.status))
            return false;
        return term.empty() || orderMatchesSearch(id, o, term);
    };
    if (product && *product > 0) {
        // The product index keeps a single product's orders cheap in a big shop.
        auto it = ordersByProduct.find(*product);
        if (it != ordersByProduct.end())
            for (int64_t id : it->second)
                if (accept(id))
                    ids.push_back(id);
        std::sort(ids.begin(), ids.end(), ListingOrder{&orders});
    } else {
        for (int64_t id : all)
            if (accept(id))
                ids.push_back(id);
    }
    return listPage(ids, orders, query, "orders");
}

} // namespace xq::testshop
