/*
 * Finds a shop record's secret by kind and blanks the secrets in the list's JSON form, both by
 * walking shopSecretFields, so a pair added to that table is covered by both.
 */
#include "XQShopSecrets.h"

namespace xq {

namespace {

// The credential pair object under `key`, when the record has one.
nlohmann::ordered_json* pairOf(nlohmann::ordered_json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_object())
        return nullptr;
    return &*it;
}

} // namespace

const ShopSecretField* shopSecretField(XQCredentialStore::Kind kind) {
    for (const auto& field : shopSecretFields)
        if (field.kind == kind)
            return &field;
    return nullptr;
}

std::string* shopSecretOf(XQWoo& woo, XQCredentialStore::Kind kind) {
    const ShopSecretField* field = shopSecretField(kind);
    XQWoo::User* pair = field ? field->pairIn(woo) : nullptr;
    // Null means an unknown kind or an absent pair; an empty secret still gives a valid pointer.
    return pair ? &pair->hidden : nullptr;
}

const std::string* shopSecretOf(const XQWoo& woo, XQCredentialStore::Kind kind) {
    // The shared lookup only takes addresses and writes nothing to the record.
    return shopSecretOf(const_cast<XQWoo&>(woo), kind);
}

nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& wooList) {
    nlohmann::ordered_json list = wooList;
    if (!list.is_array())
        return list;
    for (auto& record : list) {
        if (!record.is_object())
            continue;
        // A record whose "wpUser" is missing or null passes through unchanged: no member is added.
        for (const auto& field : shopSecretFields)
            if (auto* pair = pairOf(record, field.key); pair && pair->contains("hidden"))
                (*pair)["hidden"] = "";
    }
    return list;
}

} // namespace xq
