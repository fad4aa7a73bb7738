// The products resource: listing, and create and update with WooCommerce's field checks.

#include "ShopInternals.h"

namespace xq::testshop {

using namespace internal;

// Holds dataMutex across both calls, because sorted() returns a reference to the shared
// productOrder vector and listPage() then looks each of its ids up in products. A write between
// the two could change either one while the page is being built.
HttpReply TestShop::Impl::listProducts(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    return listPage(sorted(products, productOrder, productsDirty), products, query, "products");
}

// Creates a product when id is empty and updates one otherwise. It works on a copy and touches
// products only after every check has passed, so a refused body leaves the stored record as it
// was. The body is parsed before the lock is taken, so parsing holds up no other request.
HttpReply TestShop::Impl::writeProduct(const HttpRequest& req, std::optional<int64_t> id) {
    Json body;
    if (auto bad = parseBody(req, body))
        return *bad;
    std::lock_guard lock(dataMutex);
    Json product;
    if (id) {
        auto it = products.find(*id);
        if (it == products.end())
            return errorReply(400, "woocommerce_rest_product_invalid_id", "Invalid ID.");
        // Starting from the stored record means that fields the request leaves out keep their
        // values.
        product = it->second.json;
    } else {
        // An id of 0 counts as no id, so {"id": 0} may create a product, while {"id": 7} or the
        // text "0" is refused.
        if (auto bodyId = body.find("id");
            bodyId != body.end() && !(bodyId->is_number() && bodyId->get<double>() == 0))
            return errorReply(400, "woocommerce_rest_product_exists", "Cannot create existing product.");
        // The id 0 is a placeholder; the real one is set further down, once nothing can be refused
        // any more.
        product = detail::newProduct(0, body.value("name", ""), now(), siteUrl());
    }
    // Collects the fields that passed their checks. Keys of the body that no check below names
    // never reach the product.
    Json changes = Json::object();
    for (const char* key : {"name", "slug", "description", "short_description", "sku", "regular_price",
                            "sale_price", "purchase_note"})
        if (auto bad = takeString(body, key, changes))
            return *bad;
    // A price is an amount text or empty (no price); the shop refuses any other text, a decimal
    // comma among them, as it refuses a coupon's amount.
    for (const char* key : {"regular_price", "sale_price"})
        if (auto it = changes.find(key);
            it != changes.end() && !it->get<std::string>().empty() && !moneyText(it->get<std::string>()))
            return invalidParam(key, std::string(key) + " is not a valid amount.");
    for (const char* key :
         {"virtual", "downloadable", "manage_stock", "featured", "reviews_allowed", "sold_individually"})
        if (auto bad = takeBoolean(body, key, changes))
            return *bad;
    if (auto bad = takeInteger(body, "stock_quantity", changes, true))
        return *bad;
    if (auto bad = takeEnum(body, "status", changes, {"draft", "pending", "private", "publish", "future"}))
        return *bad;
    if (auto bad = takeEnum(body, "type", changes, {"simple", "grouped", "external", "variable"}))
        return *bad;
    if (auto bad = takeEnum(body, "stock_status", changes, {"instock", "outofstock", "onbackorder"}))
        return *bad;

    // Left empty when the body has no "images", which keeps the product's present pictures; an
    // empty array is a value of its own and removes them all.
    std::optional<Json> images;
    if (auto it = body.find("images"); it != body.end()) {
        if (!it->is_array())
            return invalidParam("images", "images is not of type array.");
        images = Json::array();
        for (const auto& img : *it) {
            if (!img.is_object())
                return invalidParam("images",
                                    "images[" + std::to_string(images->size()) + "] is not of type object.");
            const std::string date = now();
            Json entry;
            // An id that is 0, negative or not an integer counts as none, so {"id": 0, "src":
            // "a.png"} goes on to the branch that makes a new picture.
            if (img.contains("id") && asInteger(img["id"]).value_or(0) > 0) {
                const int64_t mediaId = *asInteger(img["id"]);
                auto m = media.find(mediaId);
                if (m == media.end()) {
                    // Images of seeded and generated products are attachments of the shop as well.
                    std::optional<Json> known;
                    // Goes through the products until one of them has a picture with this id. The
                    // picture is copied, so a new "alt" changes it for the product being written
                    // and not for the one it was found in.
                    for (const auto& [pid, rec] : products) {
                        auto imgs = rec.json.find("images");
                        if (imgs == rec.json.end() || !imgs->is_array())
                            continue;
                        for (const auto& existing : *imgs)
                            if (existing.is_object() && existing.contains("id") && existing["id"] == mediaId)
                                known = existing;
                        if (known)
                            break;
                    }
                    if (!known)
                        return errorReply(400, "woocommerce_product_invalid_image_id",
                                          "#" + std::to_string(mediaId) + " is an invalid image ID.");
                    if (img.contains("alt") && img["alt"].is_string())
                        (*known)["alt"] = img["alt"];
                    images->push_back(*known);
                    continue;
                }
                // Dates, address and name come from the uploaded media record; only "alt" is taken
                // from the request, and it is empty when not sent.
                entry = {{"id", mediaId},
                         {"date_created", m->second.json["date"]},
                         {"date_created_gmt", m->second.json["date_gmt"]},
                         {"date_modified", m->second.json["modified"]},
                         {"date_modified_gmt", m->second.json["modified_gmt"]},
                         {"src", m->second.json["source_url"]},
                         {"name", m->second.json["title"]["rendered"]},
                         {"alt", img.value("alt", "")}};
            } else if (img.contains("src") && img["src"].is_string()) {
                const std::string src = img["src"].get<std::string>();
                // For "img/red.mug.png" this gives "red.mug.png" and the next line "red.mug".
                // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text
                // stays; without a dot, the length npos keeps the whole name.
                std::string name = src.substr(src.rfind('/') + 1);
                name = name.substr(0, name.rfind('.'));
                // Pictures draw from the same counter as products, so a new picture and a new
                // product never get the same number from it.
                entry = {{"id", nextId++},
                         {"date_created", date},
                         {"date_created_gmt", date},
                         {"date_modified", date},
                         {"date_modified_gmt", date},
                         {"src", src},
                         {"name", img.value("name", name)},
                         {"alt", img.value("alt", "")}};
            } else {
                // An entry with neither a usable id nor a "src" text is left out without an error.
                continue;
            }
            images->push_back(entry);
        }
    }

    // Drawn after the pictures, so the product's id is higher than those of pictures made in the
    // same request.
    if (!id)
        product["id"] = nextId++;
    for (auto& [k, v] : changes.items())
        product[k] = v;
    // The list replaces the old one as a whole; nothing is merged.
    if (images)
        product["images"] = *images;
    // A new name also renews the slug and the permalink, unless the request names a slug itself.
    if (changes.contains("name") && !body.contains("slug")) {
        product["slug"] = detail::slugify(product["name"].get<std::string>());
        product["permalink"] = siteUrl() + "/product/" + product["slug"].get<std::string>() + "/";
    }
    if (!id) {
        // The self link contains the id, so it can only be written once the id is drawn. An update
        // keeps the link it has.
        const std::string self =
            siteUrl() + "/wp-json/wc/v3/products/" + std::to_string(product["id"].get<int64_t>());
        product["_links"]["self"][0]["href"] = self;
    }
    product["date_modified"] = now();
    product["date_modified_gmt"] = product["date_modified"];
    // Runs on the merged record before it is stored, so whatever it settles is also in the reply.
    detail::settleProduct(product);

    // Read before the move below, which leaves product without its contents.
    const int64_t pid = product["id"].get<int64_t>();
    // Adds an entry for a new id and finds the existing one on an update. refresh() has to follow
    // the assignment, because the reply and the listings send the dumped text and not json.
    Record& rec = products[pid];
    rec.json = std::move(product);
    rec.refresh();
    // Without this, sorted() would go on using its old id list and a new product would be missing
    // from the listings.
    productsDirty = true;
    return jsonReply(id ? 200 : 201, rec.dumped);
}

} // namespace xq::testshop
