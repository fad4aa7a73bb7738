#pragma once

#include "XQCredentialStore.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// The list's two credential pairs: the key of each in a shop's record and the kind its secret is
// kept under.
struct ShopSecretField {
    const char* key;
    XQCredentialStore::Kind kind;
};
inline constexpr ShopSecretField shopSecretFields[] = {
    {"user", XQCredentialStore::Kind::ConsumerSecret},
    {"wpUser", XQCredentialStore::Kind::WordPressPassword},
};
// The key of the pair whose secret is kept under `kind`; nothing for a kind no record holds.
inline const char* shopSecretFieldOf(XQCredentialStore::Kind kind) {
    for (const auto& field : shopSecretFields)
        if (field.kind == kind)
            return field.key;
    return nullptr;
}

// The saved shop list keeps the public halves of the credential pairs; the secret halves (the
// consumer secret in "user", the WordPress application password in the optional "wpUser") live
// in a credential store under the shop's id. These functions work on the list's JSON form (plain
// or key-ordered):
// records with "id", "title", "serverUrl", "user": {"user", "hidden"}, optional "wpUser".

template <class Json> struct BasicShopListForSaving {
    // The list to write: every "hidden" text empty.
    Json list;
    // False when the store refused a secret: that secret lives only in memory now.
    bool allSecretsKept = true;
};
using ShopListForSaving = BasicShopListForSaving<nlohmann::json>;
using OrderedShopListForSaving = BasicShopListForSaving<nlohmann::ordered_json>;

// Moves every non-empty secret into the store and blanks it in the returned copy. An empty
// secret is neither stored nor removed: a blank field also means "not read back", and clearing
// the store on it would lose a secret that a failed read left out of memory.
ShopListForSaving separateSecretsForSaving(const nlohmann::json& wooList, XQCredentialStore& store);
OrderedShopListForSaving separateSecretsForSaving(const nlohmann::ordered_json& wooList,
                                                  XQCredentialStore& store);

// Removes the secrets of every shop id of `before` that `after` no longer holds.
void forgetSecretsOfRemovedShops(const nlohmann::json& before, const nlohmann::json& after,
                                 XQCredentialStore& store);
void forgetSecretsOfRemovedShops(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after,
                                 XQCredentialStore& store);

// A copy of the list with every "hidden" text empty: the form that reaches the saved file.
nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& wooList);

} // namespace xq
