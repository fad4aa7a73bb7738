#include "XQCredentialStore.h"

#include <condition_variable>
#include <cstdio>
#include <thread>

namespace xq {

const char* credentialKindName(XQCredentialStore::Kind kind) {
    switch (kind) {
    case XQCredentialStore::Kind::ConsumerSecret:
        return "consumer-secret";
    case XQCredentialStore::Kind::WordPressPassword:
        return "wordpress-password";
    case XQCredentialStore::Kind::RecordStorePassword:
        return "record-store-password";
    }
    return "unknown";
}

std::optional<std::string> MemoryCredentialStore::secret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    const auto it = m_secrets.find({shopId, kind});
    if (it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

bool MemoryCredentialStore::setSecret(const std::string& shopId, Kind kind, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_secrets[{shopId, kind}] = value;
    return true;
}

bool MemoryCredentialStore::removeSecret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    m_secrets.erase({shopId, kind});
    return true;
}

namespace detail {

bool probeWithin(std::function<bool()> probe, std::function<void()> cancel,
                 std::chrono::milliseconds timeout) {
    // Shared with the probe's thread, which may outlive this call when the service hangs.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> answer;
    };
    auto state = std::make_shared<State>();
    std::thread([state, probe = std::move(probe)] {
        const bool answer = probe();
        std::lock_guard lock(state->mutex);
        state->answer = answer;
        state->done.notify_all();
    }).detach();

    std::unique_lock lock(state->mutex);
    if (state->done.wait_for(lock, timeout, [&] { return state->answer.has_value(); }))
        return *state->answer;
    lock.unlock();
    if (cancel)
        cancel();
    return false;
}

} // namespace detail

std::unique_ptr<XQCredentialStore> makeCredentialStore(std::chrono::milliseconds probeTimeout) {
    if (SecretServiceCredentialStore::sessionBusConfigured() &&
        SecretServiceCredentialStore::probe(probeTimeout))
        return std::make_unique<SecretServiceCredentialStore>(
            SecretServiceCredentialStore::collectionFromEnvironment());
    std::printf("No Secret Service answered: shop credentials are kept for this run only\n");
    std::fflush(stdout);
    return std::make_unique<MemoryCredentialStore>();
}

} // namespace xq
