#pragma once

#include "XQCredentialStore.h"
#include "XQWoo.h"

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The books of the shop list's secrets, beside the list's file (XQShopListFile), which hands it
// the list at the points of a save: each secret is bound to the shop it was typed for, its address
// and consumer key (XQCredentialStore::Binding), in the credential store as in memory and in the
// file, and is used only for a record with both.
//
// - What goes to the credential store: the secrets new or changed since they were last handed
//   over, bound to their shop, without waiting for the store. A shop whose address or key was
//   changed takes its secret along once its sheet is done (setOpenEdits): while the sheet is open
//   its address and key may be half-typed, and nothing of the shop goes to the store.
// - What the file marks: a secret handed to a keyring that has not said yet that it keeps it (its
//   unlock prompt may be up) is named in the file, never its value (unconfirmedForFile()), until
//   the keyring has it. A run that ends before then (killed, the power lost) leaves the mark: the
//   next start takes no secret the keyring holds for that shop and kind (the one before) and says
//   that the one typed was not kept (lostAtEnd()).
// - What is read from it: the secrets of records read from the file, bound to each record's address
//   and key, at once from a store in memory, later from a keyring (secretsArrived()). One kept
//   before secrets were bound is taken for the shop that holds its id and written again, bound.
// - What leaves it: the secrets of a removed shop, once a written list no longer holds the shop
//   with that address and key. A removal not made (the keyring refused or did not answer, or none
//   keeps secrets past the run) is remembered with the list (removalsForFile(), removalsNotMade())
//   and handed over again with every written list, when a keyring not opened opens, and at the
//   next start before any lookup. Until it is made, no shop takes the secret it names, also one
//   listed meanwhile under the same id, address and key.
// - What the file keeps: secrets it carried inline while no keyring keeps them, each with the
//   address and key of the record it came with.
//
// Main thread only.
class XQShopSecretsLedger : public QObject {
    Q_OBJECT

public:
    using Kind = xq::XQCredentialStore::Kind;
    using Binding = xq::XQCredentialStore::Binding;
    using BoundKey = xq::XQCredentialStore::BoundKey;

    // The shop a record's secrets are bound to.
    static Binding bindingOf(const XQWoo& woo);

    // The secrets a slow credential store handed over for records read from the file.
    struct Arrived {
        // The shops asked for.
        std::set<std::string> ids;
        // The secrets kept for them, each for the shop it is bound to.
        std::vector<std::pair<BoundKey, std::string>> found;
        // Of those, the ones kept unbound (before secrets were bound): written again bound, but
        // found so at the next start all the same, also where that write is refused.
        std::set<BoundKey> keptUnbound;
        // The secrets the records carried inline now live in a store that keeps them for good: a
        // save takes them out of the file.
        bool saveAgain = false;
        // Read from a store that answered (not one not opened, whose answers say nothing).
        bool fromKeyring = false;
    };
    // Fills the empty secrets of the list's records with those that arrived for them: for a
    // record with the id, address and consumer key they are bound to.
    static void fillSecrets(std::vector<XQWoo>& list, const Arrived& arrived);

    explicit XQShopSecretsLedger(std::shared_ptr<xq::XQCredentialStore> credentials,
                                 QObject* parent = nullptr);
    ~XQShopSecretsLedger() override;

    // Records read from the file: what this run held for their ids is forgotten; the secrets they carry
    // inline are noted for the file and copied into the credential store; the others are asked of it, bound
    // to each record. A store that answers at once answers here (noted, not yet filled into any list); a slow
    // one later, through secretsArrived().
    std::optional<Arrived> read(const std::vector<XQWoo>& records);
    // The list read at the first start that binds secrets (its file does not say it was written by
    // one): a secret the credential store kept unbound under one of its shops' ids, before secrets
    // were bound, is taken for that shop once, when the store answers, and written again bound.
    // Otherwise none kept so is ever taken: a shop that takes such an id later gets nothing of it.
    void takeUnboundFor(const std::vector<XQWoo>& records);
    // Whether every secret kept unbound that the list's shops could take has been taken (the file
    // then says that it was written by a run that binds).
    bool unboundTaken() const { return m_unboundFor.empty(); }
    // Asks the credential store once more for the secrets of those records (a keyring opened late),
    // as read() does, bound to each record: what the records hold is not handed to it again, and what
    // this run handed over for them and what the file keeps inline stay noted.
    std::optional<Arrived> readAgain(std::vector<XQWoo> records);
    // The shops whose sheet is open: their secrets stay bound to the shop as it was when the sheet
    // opened, and none of theirs goes to the credential store (nor leaves it) until the sheet is
    // done, with the first handOver after the shop left this set. Meanwhile the file remembers the
    // item under the old address and key as a removal still to make, should the run end before
    // the sheet is done: the record the file holds then has no secret bound to it.
    void setOpenEdits(std::set<std::string> ids) { m_open = std::move(ids); }

    // Hands the secrets that are new or changed since the last handOver to the credential store,
    // without waiting for it; those of shops that left the list are noted for removal.
    void handOver(const std::vector<XQWoo>& list);
    // After a list was written: the inline secrets of shops no longer listed go.
    void written(const std::vector<XQWoo>& list);
    // After a written list: the removals to be made are handed over, each made on the credential
    // store's thread.
    void handOverRemovals();
    // An edit emptied a secret: it leaves the credential store and the file, or the old one would
    // come back at the next start.
    void forgetCleared(const XQWoo& before, const XQWoo& after);

    // The removals not made yet, as the file remembers them ("secretsToRemove"); and those the file
    // remembers at start, taken in.
    nlohmann::ordered_json removalsForFile() const;
    void takeRemovals(const nlohmann::json& removals);

    // The secrets handed to a keyring that has not said it keeps them, and those an earlier run
    // left so, of the shops `list` holds with that address and key, as the file marks them
    // ("secretsUnconfirmed": the shop, the kind, the address and key; never the secret).
    nlohmann::ordered_json unconfirmedForFile(const std::vector<XQWoo>& list) const;
    // Takes in what the keyring said it keeps of the secrets marked so (told later on this thread
    // by itself; called at the end, after the last writes): true when a mark went.
    bool takeConfirmations();
    // The marks the file holds at start, taken in: no secret the store holds for them is taken.
    void takeUnconfirmed(const nlohmann::json& marks);
    // The shops of `list` whose secret typed in an earlier run never reached the keyring (that run
    // ended first), while none typed since has: their kinds, in list order.
    std::vector<std::pair<std::string, Kind>> lostAtEnd(const std::vector<XQWoo>& list) const;

    // The inline secrets the file keeps, filled into the list's saved form (records without secrets).
    void fillInline(nlohmann::ordered_json& records) const;
    // The inline secrets follow the secrets typed since in this run (a secret replaced while no
    // keyring keeps it is replaced in the file, never left beside another key).
    void followInline(const std::vector<XQWoo>& list);
    bool keepsInline(const std::string& id) const;
    // The shops of `list` with a secret that neither the credential store nor the file keeps past
    // the end of the run, in list order.
    std::vector<std::string> notKept(const std::vector<XQWoo>& list) const;

signals:
    // Secrets awaited from the credential store arrived (already noted here).
    void secretsArrived(const XQShopSecretsLedger::Arrived& arrived);
    // A removal was not made (refused, not answering): the file is to remember it (the owner saves).
    void removalsNotMade();
    // A keyring said it keeps a secret the file marks as not confirmed: the mark goes (the owner
    // saves).
    void secretsConfirmed();

private:
    struct Held {
        std::string value;
        Binding binding;
        bool operator==(const Held&) const = default;
    };
    using SecretId = std::pair<std::string, Kind>;

    // Notes what the credential store handed over, so that no handOver writes it back; a secret
    // kept unbound is written again, bound to the shop that took it.
    void noteArrived(Arrived& arrived);
    // A slow store's answer to the read numbered `reading`, on the ledger's thread: noted for the
    // shops not read again since, and told (secretsArrived).
    void arrivedLater(Arrived arrived, uint64_t reading);
    void remove(const BoundKey& key);
    // The removals handed over or to be handed over that the credential store has not made.
    std::set<BoundKey> pendingRemovals() const;
    // Forgets what this run handed over for the shop: read anew, its secrets are the store's.
    void forget(const std::string& id);
    // Hands a secret typed (or changed) for the shop to the credential store; one for a keyring
    // that keeps secrets past the run is marked until the keyring says it keeps it.
    void writeTyped(const BoundKey& key, const std::string& value);

    std::shared_ptr<xq::XQCredentialStore> m_credentials;
    // The secrets as last handed to the credential store (or read from it), each bound to its shop;
    // and every listed shop's binding then.
    std::map<SecretId, Held> m_held;
    std::map<std::string, Binding> m_shops;
    // Removals not made yet (the store's thread notes those made or no longer wanted in
    // m_removalBooks).
    std::set<BoundKey> m_removals;
    // Secrets handed to a keyring that has not said it keeps them yet (or refused them); marks an
    // earlier run left in the file.
    // Each with the number of its latest write: an earlier write's answer does not end the mark.
    std::map<BoundKey, uint64_t> m_unconfirmed;
    uint64_t m_typedWrites = 0;
    std::set<BoundKey> m_lostAtEnd;
    struct Confirmations;
    std::shared_ptr<Confirmations> m_confirmations;
    // The shops whose sheet is open, and the items of theirs bound to an address and key their
    // record no longer has (the move waits for the sheet's end).
    std::set<std::string> m_open;
    std::set<BoundKey> m_moving;
    // Without any keyring in the run: the shops as this run made them (added, or given another
    // address or key), for which nothing was kept anywhere, so nothing is to be removed.
    std::set<std::pair<std::string, Binding>> m_madeHere;
    // The shops that may still take a secret kept unbound under their id (takeUnboundFor).
    std::set<std::string> m_unboundFor;
    // Secrets the file carries inline that the credential store does not keep for good, each with
    // the shop it came with: they stay in the file while the shop is listed so.
    std::map<SecretId, Held> m_inline;
    // Secrets the credential store keeps unbound, as read, each for the shop that took it: the
    // store keeps them past the run even while writing them again bound is refused.
    std::map<SecretId, Held> m_keptUnbound;
    struct Removals;
    std::shared_ptr<Removals> m_removalBooks;
    // Each shop's latest read of its secrets, by number.
    uint64_t m_reads = 0;
    std::map<std::string, uint64_t> m_readOf;
};
