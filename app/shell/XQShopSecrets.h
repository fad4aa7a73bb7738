#pragma once

#include "XQCredentialStore.h"
#include "XQWoo.h"

#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// A shop's two credential pairs, the one place that says where each one's secret is: the kind it is
// kept under, the member of the record's saved form, and the pair in the record itself (none
// when the record has no such pair: a shop without WordPress access).
struct ShopSecretField {
    XQCredentialStore::Kind kind;
    const char* key;
    XQWoo::User* (*pairIn)(XQWoo& woo);
};
inline constexpr ShopSecretField shopSecretFields[] = {
    {XQCredentialStore::Kind::ConsumerSecret, "user", [](XQWoo& woo) -> XQWoo::User* { return &woo.user; }},
    {XQCredentialStore::Kind::WordPressPassword, "wpUser",
     [](XQWoo& woo) -> XQWoo::User* { return woo.wpUser ? &*woo.wpUser : nullptr; }},
};
// The kinds of a shop's secrets, in the order of shopSecretFields.
inline constexpr auto shopSecretKinds = [] {
    std::array<XQCredentialStore::Kind, std::size(shopSecretFields)> kinds{};
    for (size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = shopSecretFields[i].kind;
    return kinds;
}();
// The pair whose secret is kept under `kind`; nothing for a kind no record holds.
const ShopSecretField* shopSecretField(XQCredentialStore::Kind kind);
// The secret a record holds of that kind; nothing when it has no such pair.
std::string* shopSecretOf(XQWoo& woo, XQCredentialStore::Kind kind);
const std::string* shopSecretOf(const XQWoo& woo, XQCredentialStore::Kind kind);

// The saved shop list keeps the public halves of the credential pairs; the secret halves (the
// consumer secret in "user", the WordPress application password in the optional "wpUser") live
// in a credential store, bound to their shop (XQShopSecretsLedger). Records in the list's JSON
// form: "id", "title", "serverUrl", "user": {"user", "hidden"}, optional "wpUser".

// A copy of the list with every "hidden" text empty: the form that reaches the saved file.
nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& wooList);

} // namespace xq
