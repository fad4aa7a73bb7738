#pragma once

#include "XQQueuedCredentialStore.h"
#include "XQSecretTable.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A keyring behind calls that a test scripts: it keeps what it was given (XQSecretTable, as the
// keyring's items are matched), its openings answer as told (true once the told answers run out),
// its stores may be refused, and every store is logged, refused or not. A test's own keyring adds
// what happens before a store or an opening (beforeStore, beforeOpening), under the same lock.
class ScriptedKeyring : public xq::XQCredentialCalls {
public:
    std::optional<std::string> lookup(const std::string& shopId, Kind kind) override {
        ++lookups;
        std::lock_guard lock(m_mutex);
        return m_secrets.any(shopId, kind);
    }
    bool store(const std::string& shopId, Kind kind, const std::string& value) override {
        std::unique_lock lock(m_mutex);
        if (!made(lock, shopId, value))
            return false;
        m_secrets.setUnbound(shopId, kind, value);
        return true;
    }
    bool clear(const std::string& shopId, Kind kind) override {
        std::lock_guard lock(m_mutex);
        m_secrets.eraseAll(shopId, kind);
        return true;
    }
    std::optional<xq::XQCredentialStore::Found> lookupBound(const BoundKey& key) override {
        ++lookups;
        std::lock_guard lock(m_mutex);
        return m_secrets.find(key);
    }
    bool storeBound(const BoundKey& key, const std::string& value) override {
        std::unique_lock lock(m_mutex);
        if (!made(lock, key.shopId, value))
            return false;
        m_secrets.set(key, value);
        return true;
    }
    bool clearBound(const BoundKey& key) override {
        std::lock_guard lock(m_mutex);
        m_secrets.erase(key);
        return true;
    }
    bool open() override {
        std::unique_lock lock(m_mutex);
        ++m_opens;
        beforeOpening(lock);
        if (m_openings.empty())
            return true;
        const bool opened = m_openings.front();
        m_openings.pop_front();
        return opened;
    }

    void answerOpenings(std::deque<bool> openings) {
        std::lock_guard lock(m_mutex);
        m_openings = std::move(openings);
    }
    // As an earlier run left it: unbound, as before secrets were bound to their shop.
    void seed(const std::string& shopId, Kind kind, const std::string& value) {
        std::lock_guard lock(m_mutex);
        m_secrets.setUnbound(shopId, kind, value);
    }
    // As this version keeps it: bound to its shop.
    void seed(const BoundKey& key, const std::string& value) {
        std::lock_guard lock(m_mutex);
        m_secrets.set(key, value);
    }
    // What the keyring holds for that shop, without a call through the store.
    std::optional<xq::XQCredentialStore::Found> peek(const BoundKey& key) {
        std::lock_guard lock(m_mutex);
        return m_secrets.find(key);
    }
    // Each store as "shop=value", in the order made.
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int opens() {
        std::lock_guard lock(m_mutex);
        return m_opens;
    }
    std::atomic<bool> refuseStores{false};
    // The lookups asked of it (each one a question a locked keyring puts up its prompt for).
    std::atomic<int> lookups{0};

protected:
    // Called with `lock` held, which they may wait on (m_changed).
    virtual void beforeStore(std::unique_lock<std::mutex>&, const std::string& /*shopId*/) {}
    virtual void beforeOpening(std::unique_lock<std::mutex>&) {}

    std::mutex m_mutex;
    std::condition_variable m_changed;

private:
    bool made(std::unique_lock<std::mutex>& lock, const std::string& shopId, const std::string& value) {
        beforeStore(lock, shopId);
        m_log.push_back(shopId + "=" + value);
        return !refuseStores && !closedToStores();
    }

    std::deque<bool> m_openings;
    xq::XQSecretTable m_secrets;
    std::vector<std::string> m_log;
    int m_opens = 0;
};
