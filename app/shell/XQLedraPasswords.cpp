/*
 * Derives one store key from a configuration, and reads the password under it afresh whenever the
 * returned provider is called.
 */
#include "XQLedraPasswords.h"

namespace xq {

std::string ledraCredentialKey(const LedraConfig& config) {
    return "ledra:" + config.describe();
}

Ledra::PasswordProvider ledraPasswordProvider(std::shared_ptr<XQCredentialStore> credentials) {
    // The capture shares ownership, keeping the store alive as long as the provider.
    return [credentials = std::move(credentials)](const LedraConfig& config) -> std::optional<std::string> {
        if (!credentials || config.kind != LedraConfig::Kind::PostgreSQL)
            return std::nullopt;
        return credentials->secret(ledraCredentialKey(config), XQCredentialStore::Kind::RecordStorePassword);
    };
}

} // namespace xq
