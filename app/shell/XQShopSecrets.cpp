#include "XQShopSecrets.h"

#include <set>

namespace xq {

namespace {

using Kind = XQCredentialStore::Kind;

template <class Json> const std::string* shopId(const Json& record) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find("id");
    if (it == record.end() || !it->is_string())
        return nullptr;
    return it->template get_ptr<const std::string*>();
}

// The credential pair object under `key`, when the record has one.
template <class Json> Json* pairOf(Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_object())
        return nullptr;
    return &*it;
}

template <class Json> std::string hiddenOf(const Json& pair) {
    const auto it = pair.find("hidden");
    if (it == pair.end() || !it->is_string())
        return {};
    return it->template get<std::string>();
}

template <class Json> std::set<std::string> idsOf(const Json& list) {
    std::set<std::string> ids;
    if (list.is_array())
        for (const auto& record : list)
            if (const auto* id = shopId(record))
                ids.insert(*id);
    return ids;
}

template <class Json> BasicShopListForSaving<Json> separate(const Json& wooList, XQCredentialStore& store) {
    BasicShopListForSaving<Json> result{wooList, true};
    if (!result.list.is_array())
        return result;
    for (auto& record : result.list) {
        const std::string* id = shopId(record);
        for (const auto& field : shopSecretFields) {
            Json* pair = record.is_object() ? pairOf(record, field.key) : nullptr;
            if (!pair)
                continue;
            const std::string secret = hiddenOf(*pair);
            if (!secret.empty() && !(id && store.setSecret(*id, field.kind, secret)))
                result.allSecretsKept = false;
            // Blanked whatever happened: a secret the store refused stays in memory only.
            if (pair->contains("hidden"))
                (*pair)["hidden"] = "";
        }
    }
    return result;
}

template <class Json> void forget(const Json& before, const Json& after, XQCredentialStore& store) {
    const std::set<std::string> kept = idsOf(after);
    for (const auto& id : idsOf(before)) {
        if (kept.count(id))
            continue;
        for (const auto& field : shopSecretFields)
            store.removeSecret(id, field.kind);
    }
}

} // namespace

nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& wooList) {
    nlohmann::ordered_json list = wooList;
    if (!list.is_array())
        return list;
    for (auto& record : list) {
        if (!record.is_object())
            continue;
        for (const auto& field : shopSecretFields)
            if (auto* pair = pairOf(record, field.key); pair && pair->contains("hidden"))
                (*pair)["hidden"] = "";
    }
    return list;
}

ShopListForSaving separateSecretsForSaving(const nlohmann::json& wooList, XQCredentialStore& store) {
    return separate(wooList, store);
}

OrderedShopListForSaving separateSecretsForSaving(const nlohmann::ordered_json& wooList,
                                                  XQCredentialStore& store) {
    return separate(wooList, store);
}

void forgetSecretsOfRemovedShops(const nlohmann::json& before, const nlohmann::json& after,
                                 XQCredentialStore& store) {
    forget(before, after, store);
}

void forgetSecretsOfRemovedShops(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after,
                                 XQCredentialStore& store) {
    forget(before, after, store);
}

} // namespace xq
