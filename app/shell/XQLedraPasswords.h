#pragma once

#include "Ledra.h"
#include "XQCredentialStore.h"

#include <memory>
#include <string>

namespace xq {

// The key under which the credential store keeps the password of a record store:
// "ledra:" followed by the store's place without any password ("ledra:postgresql://user@host:5432/db").
// With the desktop keyring it can be stored by hand with secret-tool: store, with the label of
// one's choice, the attributes xdg:schema org.xqwootest.Credential, shop-id <that key> and kind
// record-store-password.
std::string ledraCredentialKey(const LedraConfig& config);

// Looks the record store's password up in the credential store; when it holds none, libpq reads
// the standard password file (~/.pgpass or $PGPASSFILE).
Ledra::PasswordProvider ledraPasswordProvider(std::shared_ptr<XQCredentialStore> credentials);

} // namespace xq
