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
// in a credential store, bound to their shop (XQShopSecretsLedger). Records in the list's JSON
// form: "id", "title", "serverUrl", "user": {"user", "hidden"}, optional "wpUser".

// A copy of the list with every "hidden" text empty: the form that reaches the saved file.
nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& wooList);

} // namespace xq
