#pragma once

#include "XQCredentialStore.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace xq {

// Secrets in memory, each under its shop id and kind and, when bound, the shop it is bound to:
// the rules of XQCredentialStore's bound and unbound calls, for the stores that keep secrets in
// memory. Not locked: its owner locks.
class XQSecretTable {
public:
    using Kind = XQCredentialStore::Kind;
    using BoundKey = XQCredentialStore::BoundKey;
    using Found = XQCredentialStore::Found;

    // The unbound secret under the id and kind, else any bound one.
    std::optional<std::string> any(const std::string& shopId, Kind kind) const {
        const auto first = m_items.lower_bound({shopId, kind, std::nullopt});
        if (first == m_items.end() || std::get<0>(first->first) != shopId ||
            std::get<1>(first->first) != kind)
            return std::nullopt;
        return first->second;
    }
    void setUnbound(const std::string& shopId, Kind kind, const std::string& value) {
        m_items[{shopId, kind, std::nullopt}] = value;
    }
    // Every secret under the id and kind, bound or not: the unbound one first.
    std::vector<std::pair<std::optional<XQCredentialStore::Binding>, std::string>>
    under(const std::string& shopId, Kind kind) const {
        std::vector<std::pair<std::optional<XQCredentialStore::Binding>, std::string>> found;
        for (auto at = m_items.lower_bound({shopId, kind, std::nullopt});
             at != m_items.end() && std::get<0>(at->first) == shopId && std::get<1>(at->first) == kind; ++at)
            found.emplace_back(std::get<2>(at->first), at->second);
        return found;
    }
    // Every secret under the id and kind, bound or not.
    void eraseAll(const std::string& shopId, Kind kind) {
        auto at = m_items.lower_bound({shopId, kind, std::nullopt});
        while (at != m_items.end() && std::get<0>(at->first) == shopId && std::get<1>(at->first) == kind)
            at = m_items.erase(at);
    }
    std::optional<Found> find(const BoundKey& key) const {
        if (const auto bound = m_items.find({key.shopId, key.kind, key.binding}); bound != m_items.end())
            return Found{bound->second, false};
        if (const auto unbound = m_items.find({key.shopId, key.kind, std::nullopt}); unbound != m_items.end())
            return Found{unbound->second, true};
        return std::nullopt;
    }
    void set(const BoundKey& key, const std::string& value) {
        m_items.erase({key.shopId, key.kind, std::nullopt});
        m_items[{key.shopId, key.kind, key.binding}] = value;
    }
    void erase(const BoundKey& key) {
        m_items.erase({key.shopId, key.kind, std::nullopt});
        m_items.erase({key.shopId, key.kind, key.binding});
    }

private:
    std::map<std::tuple<std::string, Kind, std::optional<XQCredentialStore::Binding>>, std::string> m_items;
};

} // namespace xq
