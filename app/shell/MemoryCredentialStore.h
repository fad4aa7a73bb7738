#pragma once

#include "XQCredentialStore.h"
#include "XQSecretTable.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace xq {

// Secrets kept in memory only: for the run when no Secret Service answers, and for tests. One
// made `standingForAKeyring` says it keeps them for good, as a keyring would: the gallery's
// screens show a shop as it looks with a keyring.
class MemoryCredentialStore final : public XQCredentialStore {
public:
    MemoryCredentialStore() = default;
    explicit MemoryCredentialStore(bool standingForAKeyring) : m_standsForAKeyring(standingForAKeyring) {}
    std::optional<std::string> secret(const std::string& shopId, Kind kind) override;
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override;
    bool removeSecret(const std::string& shopId, Kind kind) override;
    bool persistent() const override { return m_standsForAKeyring; }
    // No keyring in the run, unless it stands for one.
    Availability availability() const override {
        return m_standsForAKeyring ? Availability::answering : Availability::none;
    }
    std::optional<Found> boundSecret(const BoundKey& key) override;
    bool setBoundSecret(const BoundKey& key, const std::string& value) override;
    bool removeBoundSecret(const BoundKey& key) override;

private:
    const bool m_standsForAKeyring = false;
    std::mutex m_mutex;
    XQSecretTable m_secrets;
};

} // namespace xq
