#include "XQShopSecretsLedger.h"

#include "XQFolders.h"
#include "XQHandOff.h"
#include "XQMain.h"
#include "XQQuit.h"
#include "XQShopSecrets.h"
#include "XQText.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <mutex>

namespace {

using Kind = xq::XQCredentialStore::Kind;
using Binding = xq::XQCredentialStore::Binding;
using BoundKey = xq::XQCredentialStore::BoundKey;

const char* kindName(Kind kind) {
    return xq::credentialKindName(kind);
}

std::optional<Kind> kindNamed(const std::string& name) {
    for (const Kind kind : xq::shopSecretKinds)
        if (name == kindName(kind))
            return kind;
    return std::nullopt;
}

// The shops' secrets a saved list names ({"id", "kind", "serverUrl", "consumerKey"} each); what
// does not read so is passed over.
std::vector<BoundKey> boundKeysIn(const nlohmann::json& entries) {
    std::vector<BoundKey> keys;
    if (!entries.is_array())
        return keys;
    for (const auto& entry : entries) {
        if (!entry.is_object())
            continue;
        const auto text = [&](const char* name) -> std::optional<std::string> {
            const auto it = entry.find(name);
            if (it == entry.end() || !it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        const auto id = text("id"), kind = text("kind"), address = text("serverUrl"),
                   key = text("consumerKey");
        if (id && kind && address && key && kindNamed(*kind))
            keys.push_back({*id, *kindNamed(*kind), {*address, *key}});
    }
    return keys;
}

} // namespace

// What the credential store's thread notes of the removals it was handed: those made, and those it
// did not make (refused, not answering).
struct XQShopSecretsLedger::Removals {
    std::mutex mutex;
    std::set<BoundKey> settled;
    std::set<BoundKey> notMade;

    void settle(const BoundKey& key) {
        std::lock_guard lock(mutex);
        settled.insert(key);
        notMade.erase(key);
    }
    // The file is to remember the removal: the ledger's owner saves (removalsNotMade), told later
    // on the ledger's thread, unless the ledger is gone by then (nothing is queued once it is).
    void leave(const BoundKey& key, QPointer<XQShopSecretsLedger> ledger) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = notMade.insert(key).second;
        }
        if (first && ledger)
            xq::XMain::execute([ledger] {
                if (ledger)
                    emit ledger->removalsNotMade();
            });
    }
};

// What the credential store's thread notes of the secrets it was handed for a keyring: those it
// said it keeps.
struct XQShopSecretsLedger::Confirmations {
    std::mutex mutex;
    std::vector<std::pair<BoundKey, uint64_t>> kept;

    // Told later on the ledger's thread, unless the ledger is gone by then.
    void keep(const BoundKey& key, uint64_t write, QPointer<XQShopSecretsLedger> ledger) {
        {
            std::lock_guard lock(mutex);
            kept.emplace_back(key, write);
        }
        xq::XMain::execute([ledger] {
            if (ledger && ledger->takeConfirmations())
                emit ledger->secretsConfirmed();
        });
    }
};

Binding XQShopSecretsLedger::bindingOf(const XQWoo& woo) {
    return {woo.serverUrl, woo.user.user};
}

XQShopSecretsLedger::XQShopSecretsLedger(std::shared_ptr<xq::XQCredentialStore> credentials, QObject* parent)
    : QObject(parent), m_credentials(std::move(credentials)),
      m_confirmations(std::make_shared<Confirmations>()), m_removalBooks(std::make_shared<Removals>()) {}

XQShopSecretsLedger::~XQShopSecretsLedger() = default;

std::optional<XQShopSecretsLedger::Arrived> XQShopSecretsLedger::read(const std::vector<XQWoo>& records) {
    std::set<std::string> ids;
    for (const XQWoo& woo : records)
        ids.insert(woo.id);
    // This read is the shops' latest: an answer to an earlier one that comes later is not theirs.
    const uint64_t reading = ++m_reads;
    for (const auto& id : ids) {
        forget(id);
        m_readOf[id] = reading;
    }
    std::erase_if(m_inline, [&](const auto& entry) { return ids.count(entry.first.first) > 0; });
    std::erase_if(m_keptUnbound, [&](const auto& entry) { return ids.count(entry.first.first) > 0; });

    std::vector<BoundKey> asked;
    std::vector<BoundKey> carried;
    std::set<std::string> seen;
    for (const XQWoo& woo : records) {
        // The first record of an id counts, as everywhere in the list.
        if (!seen.insert(woo.id).second)
            continue;
        const Binding binding = bindingOf(woo);
        m_shops[woo.id] = binding;
        for (const Kind kind : xq::shopSecretKinds) {
            const std::string* secret = xq::shopSecretOf(woo, kind);
            if (!secret)
                continue;
            const BoundKey key{woo.id, kind, binding};
            if (secret->empty()) {
                asked.push_back(key);
                continue;
            }
            // Found inline: copied into the credential store, which keeps it from now on; the file
            // keeps it too until the store is known to keep it for good.
            m_credentials->writeBoundLater(key, *secret);
            m_held[{woo.id, kind}] = {*secret, binding};
            m_inline[{woo.id, kind}] = {*secret, binding};
            carried.push_back(key);
        }
    }
    // A store that answers at once answers inside readBoundLater, on this thread: the answer is
    // used at once, while this call still holds its place. A slow one answers on its own thread,
    // later: the answer is handed to this thread and goes to the ledger unless it is gone by then.
    auto atOnce = std::make_shared<std::optional<Arrived>>();
    const QPointer<XQShopSecretsLedger> self(this);
    const auto deliver = [place = std::weak_ptr(atOnce), self, reading](Arrived arrived) {
        if (const auto open = place.lock())
            *open = std::move(arrived);
        else if (self)
            self->arrivedLater(std::move(arrived), reading);
    };
    QThread* const here = thread();
    std::weak_ptr<xq::XQCredentialStore> store = m_credentials;
    // Kept before secrets were bound: taken only for the shops the list held at the first run that
    // binds; a shop that takes such an id later gets none of it.
    const std::set<std::string> unboundFor = m_unboundFor;
    // Marked by a run that ended before the keyring had the secret typed in it: what the keyring
    // holds for them is the one before, which is not taken.
    const std::set<BoundKey> lostAtEnd = m_lostAtEnd;
    // A removal not made yet (the keyring refused it or did not answer) names a removed shop's
    // secret: a shop listed since under the same id, address and key takes none of it.
    const std::set<BoundKey> removing = pendingRemovals();
    m_credentials->readBoundLater(
        asked, [=](std::vector<std::optional<xq::XQCredentialStore::Found>> values) {
            Arrived arrived;
            arrived.ids = ids;
            std::vector<BoundKey> unbound;
            const auto answering = store.lock();
            arrived.fromKeyring =
                answering && answering->availability() == xq::XQCredentialStore::Availability::answering;
            for (size_t i = 0; i < asked.size() && i < values.size(); ++i) {
                if (!values[i] || (values[i]->unbound && !unboundFor.count(asked[i].shopId)) ||
                    lostAtEnd.count(asked[i]) || removing.count(asked[i]))
                    continue;
                arrived.found.emplace_back(asked[i], std::move(values[i]->value));
                if (values[i]->unbound) {
                    unbound.push_back(asked[i]);
                    arrived.keptUnbound.insert(asked[i]);
                }
            }
            // The reads come after the inline secrets' writes: whether those were kept is known now.
            const auto credentials = store.lock();
            arrived.saveAgain = !carried.empty() && credentials && credentials->persistent() &&
                                std::all_of(carried.begin(), carried.end(), [&](const BoundKey& key) {
                                    return credentials->keeps(key.shopId, key.kind);
                                });
            // Kept before secrets were bound: taken for the shop that holds the id, and kept bound to
            // it from now on.
            if (credentials)
                for (const BoundKey& key : unbound)
                    for (const auto& [foundKey, value] : arrived.found)
                        if (foundKey == key)
                            credentials->writeBoundLater(key, value);
            // On this thread the place is looked at at once; from the store's thread, once queued
            // here, and nothing is queued once the ledger is gone.
            if (QThread::currentThread() == here)
                deliver(std::move(arrived));
            else if (self)
                xq::XMain::execute(
                    [deliver, arrived = std::move(arrived)]() mutable { deliver(std::move(arrived)); });
        });
    std::optional<Arrived> arrived = std::move(*atOnce);
    atOnce.reset();
    if (arrived)
        noteArrived(*arrived);
    return arrived;
}

void XQShopSecretsLedger::arrivedLater(Arrived arrived, uint64_t reading) {
    // Shops read again since wait for that later answer.
    const auto stale = [&](const std::string& id) {
        const auto latest = m_readOf.find(id);
        return latest == m_readOf.end() || latest->second != reading;
    };
    std::erase_if(arrived.ids, stale);
    std::erase_if(arrived.found, [&](const auto& entry) { return stale(entry.first.shopId); });
    if (arrived.ids.empty())
        return;
    noteArrived(arrived);
    emit secretsArrived(arrived);
}

std::optional<XQShopSecretsLedger::Arrived> XQShopSecretsLedger::readAgain(std::vector<XQWoo> records) {
    // Only what the store holds is asked for: the secrets in memory are not handed to it again (nor
    // taken for secrets the file carries inline).
    for (XQWoo& woo : records)
        for (const Kind kind : xq::shopSecretKinds)
            if (std::string* secret = xq::shopSecretOf(woo, kind))
                secret->clear();
    std::map<SecretId, Held> held, carried, keptUnbound;
    for (const XQWoo& woo : records)
        for (const Kind kind : xq::shopSecretKinds) {
            if (const auto it = m_held.find({woo.id, kind}); it != m_held.end())
                held.insert(*it);
            if (const auto it = m_inline.find({woo.id, kind}); it != m_inline.end())
                carried.insert(*it);
            if (const auto it = m_keptUnbound.find({woo.id, kind}); it != m_keptUnbound.end())
                keptUnbound.insert(*it);
        }
    auto arrived = read(records);
    // What was handed over stays ahead of what the store answers (noteArrived keeps it).
    for (auto& [id, secret] : held)
        m_held.insert_or_assign(id, std::move(secret));
    m_inline.merge(carried);
    m_keptUnbound.merge(keptUnbound);
    return arrived;
}

void XQShopSecretsLedger::takeUnboundFor(const std::vector<XQWoo>& records) {
    m_unboundFor.clear();
    for (const XQWoo& woo : records)
        m_unboundFor.insert(woo.id);
}

void XQShopSecretsLedger::noteArrived(Arrived& arrived) {
    // Read from a keyring that answered: what it kept unbound for these shops was taken.
    if (arrived.fromKeyring)
        for (const auto& id : arrived.ids)
            m_unboundFor.erase(id);
    for (const auto& [key, value] : arrived.found) {
        // Held for that shop, unless the shop went by another address or key meanwhile, or a secret
        // typed meanwhile went to the store after this one (it stays).
        const auto shop = m_shops.find(key.shopId);
        if (shop == m_shops.end() || shop->second != key.binding)
            continue;
        m_held.try_emplace({key.shopId, key.kind}, Held{value, key.binding});
        if (arrived.keptUnbound.count(key))
            m_keptUnbound[{key.shopId, key.kind}] = Held{value, key.binding};
    }
    if (arrived.saveAgain)
        std::erase_if(m_inline, [&](const auto& entry) { return arrived.ids.count(entry.first.first) > 0; });
}

void XQShopSecretsLedger::fillSecrets(std::vector<XQWoo>& list, const Arrived& arrived) {
    for (const auto& [key, value] : arrived.found)
        for (XQWoo& woo : list)
            if (woo.id == key.shopId && bindingOf(woo) == key.binding)
                if (std::string* secret = xq::shopSecretOf(woo, key.kind); secret && secret->empty())
                    *secret = value;
}

void XQShopSecretsLedger::forget(const std::string& id) {
    std::erase_if(m_held, [&](const auto& entry) { return entry.first.first == id; });
    m_shops.erase(id);
}

void XQShopSecretsLedger::handOver(const std::vector<XQWoo>& list) {
    std::map<SecretId, Held> now;
    std::map<std::string, Binding> shops;
    std::set<BoundKey> moving;
    for (const XQWoo& woo : list) {
        // A shop whose sheet is open stays bound as it was: its address and key may be half-typed.
        const auto settled = m_shops.find(woo.id);
        const bool open = m_open.count(woo.id) > 0;
        if (!shops.emplace(woo.id, open && settled != m_shops.end() ? settled->second : bindingOf(woo))
                 .second)
            continue;
        for (const Kind kind : xq::shopSecretKinds) {
            if (open) {
                // Nothing of it goes meanwhile: what was handed over stays as it was, and an item
                // bound to an address or key the record no longer has waits for the sheet's end.
                if (const auto held = m_held.find({woo.id, kind}); held != m_held.end()) {
                    now.insert(*held);
                    if (held->second.binding != bindingOf(woo))
                        moving.insert({woo.id, kind, held->second.binding});
                }
                continue;
            }
            if (const std::string* secret = xq::shopSecretOf(woo, kind); secret && !secret->empty())
                now.emplace(SecretId{woo.id, kind}, Held{*secret, bindingOf(woo)});
        }
    }
    for (const auto& [id, held] : now) {
        if (m_open.count(id.first))
            continue;
        const BoundKey key{id.first, id.second, held.binding};
        // A shop listed again with the address and key of a removal not made yet keeps its secret.
        m_removals.erase(key);
        // A move that waited for a sheet is made whatever the sheet ended with: the item under the
        // old address and key may have gone meanwhile (the file named it for removal).
        const bool waited = std::any_of(m_moving.begin(), m_moving.end(), [&](const BoundKey& was) {
            return was.shopId == id.first && was.kind == id.second;
        });
        const auto before = m_held.find(id);
        if (before != m_held.end() && before->second == held && !waited)
            continue;
        writeTyped(key, held.value);
        // The shop's address or key changed: its secret moved with it.
        if (before != m_held.end() && before->second.binding != held.binding)
            remove({id.first, id.second, before->second.binding});
    }
    // A shop that left the list: its secrets leave the store once a written list no longer holds
    // it, also those never read in this run (the keyring did not answer), by the address and key it
    // had here.
    for (const auto& [id, binding] : m_shops)
        if (!shops.count(id))
            for (const Kind kind : xq::shopSecretKinds)
                m_removals.insert({id, kind, binding});
    // A shop that left the list, or went by another address or key, leaves what the store kept
    // unbound for it (its removal takes that too).
    std::erase_if(m_keptUnbound, [&](const auto& entry) {
        const auto shop = shops.find(entry.first.first);
        return shop == shops.end() || shop->second != entry.second.binding;
    });
    if (m_credentials->availability() == xq::XQCredentialStore::Availability::none)
        for (const auto& [id, binding] : shops)
            if (const auto was = m_shops.find(id); was == m_shops.end() || was->second != binding)
                m_madeHere.insert({id, binding});
    m_held = std::move(now);
    m_shops = std::move(shops);
    m_moving = std::move(moving);
}

void XQShopSecretsLedger::writeTyped(const BoundKey& key, const std::string& value) {
    // Without any keyring in the run, the quit asks before it is lost: no mark. A keyring that is
    // there marks it, also one not opened or that refused a secret: it keeps the secret before.
    if (m_credentials->availability() == xq::XQCredentialStore::Availability::none) {
        m_credentials->writeBoundLater(key, value);
        return;
    }
    const uint64_t write = ++m_typedWrites;
    m_unconfirmed[key] = write;
    m_credentials->writeBoundLater(key, value,
                                   [key, write, books = m_confirmations, ledger = QPointer(this)](bool made) {
                                       if (made)
                                           books->keep(key, write, ledger);
                                   });
}

bool XQShopSecretsLedger::takeConfirmations() {
    std::vector<std::pair<BoundKey, uint64_t>> kept;
    {
        std::lock_guard lock(m_confirmations->mutex);
        kept.swap(m_confirmations->kept);
    }
    bool changed = false;
    for (const auto& [key, write] : kept) {
        if (const auto mark = m_unconfirmed.find(key); mark != m_unconfirmed.end() && mark->second == write) {
            m_unconfirmed.erase(mark);
            changed = true;
        }
        changed |= m_lostAtEnd.erase(key) > 0;
    }
    return changed;
}

nlohmann::ordered_json XQShopSecretsLedger::unconfirmedForFile(const std::vector<XQWoo>& list) const {
    nlohmann::ordered_json marks = nlohmann::ordered_json::array();
    std::set<BoundKey> written;
    const auto add = [&](const BoundKey& key) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const XQWoo& woo) {
            return woo.id == key.shopId && bindingOf(woo) == key.binding;
        });
        if (!listed || !written.insert(key).second)
            return;
        marks.push_back({{"id", key.shopId},
                         {"kind", kindName(key.kind)},
                         {"serverUrl", key.binding.address},
                         {"consumerKey", key.binding.consumerKey}});
    };
    for (const auto& [key, write] : m_unconfirmed)
        add(key);
    for (const BoundKey& key : m_lostAtEnd)
        add(key);
    return marks;
}

void XQShopSecretsLedger::takeUnconfirmed(const nlohmann::json& marks) {
    m_lostAtEnd.clear();
    for (const BoundKey& key : boundKeysIn(marks))
        m_lostAtEnd.insert(key);
}

std::vector<std::pair<std::string, XQShopSecretsLedger::Kind>>
XQShopSecretsLedger::lostAtEnd(const std::vector<XQWoo>& list) const {
    std::vector<std::pair<std::string, Kind>> lost;
    for (const XQWoo& woo : list)
        for (const Kind kind : xq::shopSecretKinds) {
            const std::string* secret = xq::shopSecretOf(woo, kind);
            if (secret && secret->empty() && m_lostAtEnd.count({woo.id, kind, bindingOf(woo)}) &&
                std::find(lost.begin(), lost.end(), std::pair(woo.id, kind)) == lost.end())
                lost.emplace_back(woo.id, kind);
        }
    return lost;
}

void XQShopSecretsLedger::remove(const BoundKey& key) {
    m_removals.insert(key);
}

void XQShopSecretsLedger::written(const std::vector<XQWoo>& list) {
    const auto listed = [&](const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
    };
    // The inline secrets of shops that left the list go with them.
    std::erase_if(m_inline, [&](const auto& entry) { return !listed(entry.first.first); });
}

std::set<BoundKey> XQShopSecretsLedger::pendingRemovals() const {
    std::set<BoundKey> settled;
    {
        std::lock_guard lock(m_removalBooks->mutex);
        settled = m_removalBooks->settled;
    }
    std::set<BoundKey> removals;
    for (const BoundKey& key : m_removals)
        if (!settled.count(key))
            removals.insert(key);
    return removals;
}

void XQShopSecretsLedger::handOverRemovals() {
    {
        std::lock_guard lock(m_removalBooks->mutex);
        for (const auto& key : std::exchange(m_removalBooks->settled, {}))
            m_removals.erase(key);
    }
    for (const BoundKey& key : m_removals)
        m_credentials->writeBoundLater(key, std::nullopt,
                                       [key, books = m_removalBooks, ledger = QPointer(this)](bool made) {
                                           if (made)
                                               books->settle(key);
                                           else
                                               books->leave(key, ledger);
                                       });
}

void XQShopSecretsLedger::forgetCleared(const XQWoo& before, const XQWoo& after) {
    // An emptied secret is not written anywhere, so without this the old one would come back from
    // the credential store at the next start. Nor does it stay in the file.
    for (const Kind kind : xq::shopSecretKinds) {
        const std::string* had = xq::shopSecretOf(before, kind);
        const std::string* has = xq::shopSecretOf(after, kind);
        if (!had || had->empty() || (has && !has->empty()))
            continue;
        m_credentials->writeBoundLater({after.id, kind, bindingOf(before)}, std::nullopt);
        if (bindingOf(after) != bindingOf(before))
            m_credentials->writeBoundLater({after.id, kind, bindingOf(after)}, std::nullopt);
        m_inline.erase({after.id, kind});
    }
}

nlohmann::ordered_json XQShopSecretsLedger::removalsForFile() const {
    nlohmann::ordered_json removals = nlohmann::ordered_json::array();
    // Every removal not made yet, those on their way to a keyring that answers too: the keyring
    // may put up its unlock prompt first, and a run that ends meanwhile leaves the file naming them
    // (the next run makes them; one made meanwhile leaves the file with the next save).
    // Without any keyring, a shop this run made kept nothing anywhere: there is nothing to remove.
    // The items of shops whose sheet is open, bound to the address and key they had, go should the
    // run end before the sheet is done.
    std::set<BoundKey> written;
    const auto add = [&](const BoundKey& key) {
        if (m_madeHere.count({key.shopId, key.binding}) || !written.insert(key).second)
            return;
        removals.push_back({{"id", key.shopId},
                            {"kind", kindName(key.kind)},
                            {"serverUrl", key.binding.address},
                            {"consumerKey", key.binding.consumerKey}});
    };
    for (const BoundKey& key : pendingRemovals())
        add(key);
    for (const BoundKey& key : m_moving)
        add(key);
    return removals;
}

void XQShopSecretsLedger::takeRemovals(const nlohmann::json& removals) {
    // Also those of a shop listed again under the same id, address and key: the secret under them
    // is the removed shop's.
    for (const BoundKey& bound : boundKeysIn(removals)) {
        m_removals.insert(bound);
        // Not made by the run before: not yet by this one either.
        std::lock_guard lock(m_removalBooks->mutex);
        m_removalBooks->notMade.insert(bound);
    }
}

void XQShopSecretsLedger::fillInline(nlohmann::ordered_json& records) const {
    if (m_inline.empty() || !records.is_array())
        return;
    for (auto& record : records) {
        XQWoo woo = XQWoo::placeholder();
        try {
            woo = record.get<XQWoo>();
        } catch (const std::exception&) {
            continue;
        }
        for (const Kind kind : xq::shopSecretKinds) {
            const auto secret = m_inline.find({woo.id, kind});
            // Only beside the address and key it came with.
            if (secret == m_inline.end() || secret->second.binding != bindingOf(woo))
                continue;
            const auto* field = xq::shopSecretField(kind);
            const auto pair = field ? record.find(field->key) : record.end();
            if (pair != record.end() && pair->is_object())
                (*pair)["hidden"] = secret->second.value;
        }
    }
}

void XQShopSecretsLedger::followInline(const std::vector<XQWoo>& list) {
    if (m_inline.empty())
        return;
    for (const XQWoo& woo : list) {
        for (const Kind kind : xq::shopSecretKinds) {
            const auto secret = m_inline.find({woo.id, kind});
            const std::string* now = xq::shopSecretOf(woo, kind);
            // An emptied secret leaves the file through forgetCleared.
            if (secret == m_inline.end() || !now || now->empty())
                continue;
            secret->second = {*now, bindingOf(woo)};
        }
    }
}

bool XQShopSecretsLedger::keepsInline(const std::string& id) const {
    return std::any_of(m_inline.begin(), m_inline.end(),
                       [&](const auto& entry) { return entry.first.first == id; });
}

std::vector<std::string> XQShopSecretsLedger::notKept(const std::vector<XQWoo>& list) const {
    std::vector<std::string> ids;
    for (const XQWoo& woo : list) {
        const bool lost = std::any_of(xq::shopSecretKinds.begin(), xq::shopSecretKinds.end(), [&](Kind kind) {
            const std::string* value = xq::shopSecretOf(woo, kind);
            if (!value || value->empty() || m_credentials->keeps(woo.id, kind))
                return false;
            const Held now{*value, bindingOf(woo)};
            if (const auto unbound = m_keptUnbound.find({woo.id, kind});
                unbound != m_keptUnbound.end() && unbound->second == now)
                return false;
            const auto secret = m_inline.find({woo.id, kind});
            return secret == m_inline.end() || secret->second != now;
        });
        if (lost && std::find(ids.begin(), ids.end(), woo.id) == ids.end())
            ids.push_back(woo.id);
    }
    return ids;
}
