// The REST operations of the shop record: paged reads of products and orders, the aggregates
// over one product's orders, and the writes (media upload, product create and update). Every
// operation blocks and is meant for a worker thread; each reads only the record it is called
// on and reports failure by its result.

#include "XQNet.h"
#include "XQText.h"
#include "XQWoo.h"
#include "XQWooOrder.h"
#include "XQWooPaging.h"
#include "XQWooProduct.h"

#include <cmath>
#include <nlohmann/json.hpp>

using xq::XQNet;

namespace {

constexpr int64_t readTimeout = 180;
constexpr int64_t writeTimeout = 60;

XQNet::User netUser(const XQWoo::User& pair) {
    return XQNet::User{pair.user, pair.hidden};
}

bool holdsControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The file name as a quoted-string (RFC 9110): a quote or a backslash in the name must not end
// or bend the parameter, so each is sent as a quoted pair.
std::string quotedFilename(const std::string& filename) {
    std::string quoted = "\"";
    for (char c : filename) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> productBody(const std::string& name, const std::string& description,
                                       const std::string& shortDescription, bool isVirtual,
                                       const std::string& price, std::optional<int64_t> stockQuantity,
                                       std::optional<int64_t> imageId,
                                       const std::optional<std::string>& status) {
    nlohmann::ordered_json body;
    body["name"] = name;
    body["description"] = description;
    body["short_description"] = shortDescription;
    body["virtual"] = isVirtual;
    body["regular_price"] = price;
    body["manage_stock"] = stockQuantity.has_value();
    if (stockQuantity)
        body["stock_quantity"] = *stockQuantity;
    if (imageId)
        body["images"] = nlohmann::ordered_json::array({{{"id", *imageId}}});
    if (status)
        body["status"] = *status;
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        // A text that is not valid UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
}

// The "id" of the media answer when it is an integral number.
std::optional<int64_t> mediaId(const std::string& body) {
    try {
        auto answer = nlohmann::json::parse(body);
        if (!answer.is_object())
            return std::nullopt;
        auto id = answer.find("id");
        if (id == answer.end())
            return std::nullopt;
        if (id->is_number_integer())
            return id->get<int64_t>();
        if (id->is_number_float()) {
            double value = id->get<double>();
            if (std::isfinite(value) && value == std::trunc(value) && value >= -9.2e18 && value <= 9.2e18)
                return static_cast<int64_t>(value);
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> XQWoo::orderPage(int64_t page, std::optional<int64_t> forProduct) const {
    if (!netUser(user).fieldValue())
        return std::nullopt;
    std::string url = serverUrl + "/wp-json/wc/v3/orders?&page=" + std::to_string(page);
    if (forProduct)
        url += "&product=" + std::to_string(*forProduct);
    return XQNet::source(url, netUser(user), readTimeout, std::nullopt);
}

std::optional<std::vector<XQWooProduct>> XQWoo::productList() const {
    return xq::detail::downloadPages<XQWooProduct>([this](int64_t page) -> std::optional<std::string> {
        if (!netUser(user).fieldValue())
            return std::nullopt;
        std::string url = serverUrl + "/wp-json/wc/v3/products?page=" + std::to_string(page) + "&per_page=25";
        return XQNet::source(url, netUser(user), readTimeout, std::nullopt);
    });
}

std::optional<std::vector<XQWooOrder>> XQWoo::orderList(std::optional<int64_t> forProduct) const {
    return xq::detail::downloadPages<XQWooOrder>(
        [this, forProduct](int64_t page) { return orderPage(page, forProduct); });
}

int64_t XQWoo::orderCount(int64_t productId) const {
    auto orders = orderList(productId);
    if (!orders)
        return 0;
    int64_t units = 0;
    for (const auto& order : *orders) {
        if (!order.line_items)
            continue;
        for (const auto& item : *order.line_items)
            if (item.product_id && *item.product_id == productId)
                units += item.quantity.value_or(0);
    }
    return units;
}

std::vector<std::string> XQWoo::email(int64_t forProduct) const {
    auto orders = orderList(forProduct);
    if (!orders)
        return {};
    std::vector<std::string> emails;
    for (const auto& order : *orders)
        if (auto email = order.email()) // lower-cased, from the billing contact
            emails.push_back(std::move(*email));
    return xq::removingDuplicates(emails);
}

std::optional<int64_t> XQWoo::uploadMedia(const std::string& imageData, const std::string& filename,
                                          const std::string& mimeType) const {
    std::optional<XQNet::User> credential;
    if (wpUser && netUser(*wpUser).fieldValue())
        credential = netUser(*wpUser);
    else if (netUser(user).fieldValue())
        credential = netUser(user);
    if (!credential)
        return std::nullopt;
    // A line break in a header value would end the header and start another one.
    if (holdsControlCharacter(filename) || holdsControlCharacter(mimeType))
        return std::nullopt;

    XQNet::Request request;
    request.method = "POST";
    request.url = serverUrl + "/wp-json/wp/v2/media";
    request.headers = {{"Content-Disposition", "attachment; filename=" + quotedFilename(filename)},
                       {"Content-Type", mimeType}};
    request.body = imageData;
    request.user = credential;
    request.requestTimeout = writeTimeout;
    auto response = XQNet::perform(request);
    if (!response || !response->ok())
        return std::nullopt;
    return mediaId(response->body);
}

namespace {

std::optional<XQWooProduct> sendProduct(const XQWoo& woo, const std::string& method, const std::string& path,
                                        std::optional<std::string> body) {
    XQNet::User credential = netUser(woo.user);
    if (!credential.fieldValue() || !body)
        return std::nullopt;
    XQNet::Request request;
    request.method = method;
    request.url = woo.serverUrl + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.user = credential;
    request.requestTimeout = writeTimeout;
    auto response = XQNet::perform(request);
    if (!response || !response->ok())
        return std::nullopt;
    return xq::decode<XQWooProduct>(response->body);
}

} // namespace

std::optional<XQWooProduct> XQWoo::createProduct(const std::string& name, const std::string& description,
                                                 const std::string& shortDescription, bool isVirtual,
                                                 const std::string& price,
                                                 std::optional<int64_t> stockQuantity,
                                                 std::optional<int64_t> imageId,
                                                 const std::optional<std::string>& status) const {
    return sendProduct(
        *this, "POST", "/wp-json/wc/v3/products",
        productBody(name, description, shortDescription, isVirtual, price, stockQuantity, imageId, status));
}

std::optional<XQWooProduct>
XQWoo::updateProduct(int64_t id, const std::string& name, const std::string& description,
                     const std::string& shortDescription, bool isVirtual, const std::string& price,
                     std::optional<int64_t> stockQuantity, std::optional<int64_t> imageId,
                     const std::optional<std::string>& status) const {
    return sendProduct(
        *this, "PUT", "/wp-json/wc/v3/products/" + std::to_string(id),
        productBody(name, description, shortDescription, isVirtual, price, stockQuantity, imageId, status));
}
