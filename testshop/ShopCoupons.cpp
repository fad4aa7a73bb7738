// The coupons resource: listing (with the code filter), create, update and delete.

#include "ShopInternals.h"

#include <limits>

namespace xq::testshop {

using namespace internal;

namespace {

// How WooCommerce clears coupon fields: it skips every member sent as null, so a field is
// cleared by an empty expiry date (read back as null), a usage limit of 0 (read back as null) or
// an empty spend limit (read back as "0.00"). An expiry date is read back as the date-time of
// that day's start.
void dropNullMembers(Json& body) {
    // erase returns the iterator after the removed member, so only kept members are stepped over.
    // Nulls nested inside a member's own value are not looked at.
    for (auto it = body.begin(); it != body.end();)
        it = it->is_null() ? body.erase(it) : std::next(it);
}

// Works on the collected changes, not on the stored coupon, so fields the request did not send are
// left alone.
void settleCouponClearing(Json& changes) {
    if (auto it = changes.find("date_expires"); it != changes.end() && it->is_string()) {
        const std::string date = it->get<std::string>();
        // An empty text becomes null and a bare date such as "2030-03-01" becomes
        // "2030-03-01T00:00:00". Text of another length is kept as sent.
        if (date.empty())
            *it = nullptr;
        else if (date.size() == 10)
            *it = date + "T00:00:00";
    }
    // A limit is kept as its absolute value (WooCommerce's absint), so -3 is read back as 3.
    for (const char* key : {"usage_limit", "usage_limit_per_user", "limit_usage_to_x_items"})
        if (auto it = changes.find(key); it != changes.end() && it->is_number_integer()) {
            const int64_t limit = it->get<int64_t>();
            // The smallest int64_t has no positive counterpart, and negating it would overflow, so
            // it is excluded from the sign change.
            if (limit == 0)
                *it = nullptr;
            else if (limit < 0 && limit != std::numeric_limits<int64_t>::min())
                *it = -limit;
        }
}

} // namespace

// The lock is held until the page is built, because the order list and the records behind it are
// both read by reference.
HttpReply TestShop::Impl::listCoupons(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    const auto& all = sorted(coupons, couponOrder, couponsDirty);
    // The filter compares the whole code without regard to ASCII case: "SAVE10" finds "save10" but
    // not "save100". Matches keep the order of the full list, and with no match an empty id list
    // is paged.
    if (auto it = query.find("code"); it != query.end()) {
        std::vector<int64_t> ids;
        const std::string code = lowerAscii(it->second);
        for (int64_t id : all)
            if (lowerAscii(coupons.at(id).json.value("code", "")) == code)
                ids.push_back(id);
        return listPage(ids, coupons, query, "coupons");
    }
    return listPage(all, coupons, query, "coupons");
}

// Creates a coupon when id is empty and updates the one with that id otherwise. Accepted fields
// are gathered in a separate object and checked first; the coupon map is written only at the end,
// so an error reply leaves the shop's coupons as they were.
HttpReply TestShop::Impl::writeCoupon(const HttpRequest& req, std::optional<int64_t> id) {
    Json body;
    if (auto bad = parseBody(req, body))
        return *bad;
    // Must come before the field checks: a null code on create then counts as missing, and a null
    // field on update leaves the stored value in place.
    if (body.is_object())
        dropNullMembers(body);
    // Held to the end, so that no other writer can take the same code between the duplicate check
    // and the insertion.
    std::lock_guard lock(dataMutex);
    Json coupon;
    if (id) {
        auto it = coupons.find(*id);
        if (it == coupons.end())
            return errorReply(400, "woocommerce_rest_shop_coupon_invalid_id", "Invalid ID.");
        // A copy is edited, so a later failed check cannot leave the stored record half changed.
        coupon = it->second.json;
    } else {
        // On create an id of 0 is accepted like an absent one, while 17 or "0" is refused.
        if (auto bodyId = body.find("id");
            bodyId != body.end() && !(bodyId->is_number() && bodyId->get<double>() == 0))
            return errorReply(400, "woocommerce_rest_shop_coupon_exists",
                              "Cannot create existing shop_coupon.");
        if (!body.contains("code"))
            return errorReply(400, "rest_missing_callback_param", "Missing parameter(s): code",
                              Json{{"params", {"code"}}});
        // The id 0 and the empty code are placeholders. Both are replaced below, since a create
        // must carry a non-empty code.
        coupon = detail::newCoupon(0, "", now());
    }
    // Each take helper yields a reply only when the field is unacceptable, and the first such
    // reply ends the request.
    Json changes = Json::object();
    for (const char* key : {"code", "amount", "description", "minimum_amount", "maximum_amount"})
        if (auto bad = takeString(body, key, changes))
            return *bad;
    for (const char* key : {"individual_use", "free_shipping", "exclude_sale_items"})
        if (auto bad = takeBoolean(body, key, changes))
            return *bad;
    for (const char* key : {"usage_limit", "usage_limit_per_user", "limit_usage_to_x_items"})
        if (auto bad = takeInteger(body, key, changes, true))
            return *bad;
    for (const char* key :
         {"product_ids", "excluded_product_ids", "product_categories", "excluded_product_categories"})
        if (auto bad = takeIntegerList(body, key, changes))
            return *bad;
    if (auto bad = takeEnum(body, "discount_type", changes, {"percent", "fixed_cart", "fixed_product"}))
        return *bad;
    if (auto it = body.find("email_restrictions"); it != body.end()) {
        if (!it->is_array() ||
            std::any_of(it->begin(), it->end(), [](const Json& v) { return !v.is_string(); }))
            return invalidParam("email_restrictions", "email_restrictions is not of type array of strings.");
        changes["email_restrictions"] = *it;
    }
    if (auto it = body.find("date_expires"); it != body.end()) {
        if (!it->is_null() && !it->is_string())
            return invalidParam("date_expires", "date_expires is not of type string,null.");
        changes["date_expires"] = *it;
    }
    // Runs after takeString because the amounts are read here as strings. The stored value is the
    // formatted text, not the one sent.
    for (const char* key : {"amount", "minimum_amount", "maximum_amount"}) {
        if (!changes.contains(key))
            continue;
        auto formatted = moneyText(changes[key].get<std::string>());
        if (!formatted)
            return invalidParam(key, std::string(key) + " is not a valid amount.");
        changes[key] = *formatted;
    }
    // Codes are stored in lower case and are unique in that form, so "Save10" collides with
    // "save10". An update skips its own record, which lets a client send the unchanged code back.
    if (changes.contains("code")) {
        const std::string code = lowerAscii(changes["code"].get<std::string>());
        if (code.empty())
            return errorReply(400, "woocommerce_rest_empty_coupon_code", "The coupon code cannot be empty.");
        for (const auto& [otherId, rec] : coupons)
            if ((!id || otherId != *id) && lowerAscii(rec.json.value("code", "")) == code)
                return errorReply(400, "woocommerce_rest_coupon_code_already_exists",
                                  "The coupon code already exists");
        changes["code"] = code;
    }
    // Comes after the type checks and before the merge, so the nulls it writes reach the coupon as
    // cleared values.
    settleCouponClearing(changes);
    // The id is drawn only after the last check that can refuse the request, so a refused create
    // uses up no number.
    if (!id)
        coupon["id"] = nextId++;
    // Values are replaced whole, lists included: product_ids [1,2] updated with [3] becomes [3].
    for (auto& [k, v] : changes.items())
        coupon[k] = v;
    // Both fields carry the same value; no time zone offset is applied between them.
    if (changes.contains("date_expires"))
        coupon["date_expires_gmt"] = coupon["date_expires"];
    coupon["date_modified"] = now();
    coupon["date_modified_gmt"] = coupon["date_modified"];
    // Needs the final id, so it must follow the numbering above.
    const std::string self =
        siteUrl() + "/wp-json/wc/v3/coupons/" + std::to_string(coupon["id"].get<int64_t>());
    coupon["_links"] = {{"self", Json::array({Json{{"href", self}}})},
                        {"collection", Json::array({Json{{"href", siteUrl() + "/wp-json/wc/v3/coupons"}}})}};

    // Inserts an empty record on create and finds the existing one on update. The id has to be
    // read before coupon is moved from on the next line.
    Record& rec = coupons[coupon["id"].get<int64_t>()];
    rec.json = std::move(coupon);
    // Must follow the assignment of json, since the reply below is sent from the record's dumped
    // text.
    rec.refresh();
    couponsDirty = true;
    return jsonReply(id ? 200 : 201, rec.dumped);
}

// Checks run in a fixed order: a malformed force value is reported first, then an unknown id with
// 404, then a missing force with 501. Only a forced delete removes the coupon.
HttpReply TestShop::Impl::deleteCoupon(int64_t id, const std::map<std::string, std::string>& query) {
    bool force = false;
    if (auto it = query.find("force"); it != query.end()) {
        auto b = asBoolean(Json(it->second));
        if (!b)
            return invalidParam("force", "force is not of type boolean.");
        force = *b;
    }
    std::lock_guard lock(dataMutex);
    auto it = coupons.find(id);
    if (it == coupons.end())
        return errorReply(404, "woocommerce_rest_shop_coupon_invalid_id", "Invalid ID.");
    if (!force)
        return errorReply(501, "woocommerce_rest_trash_not_supported",
                          "The coupon does not support trashing.");
    // Copied before the erase, which destroys the record; the reply shows the coupon as it last
    // was.
    std::string previous = it->second.dumped;
    coupons.erase(it);
    couponsDirty = true;
    return jsonReply(200, previous);
}

} // namespace xq::testshop
