#pragma once

#include "XQCredentialStore.h"
#include "XQSaveable.h"
#include "XQWoo.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The saved shop list's file, as this copy of the program knows it: what is on disk, what this
// copy changed since, the lock each save takes, the retry of a save that could not be made, and
// what taking in another copy's changes did to the list. With the writes go the secrets'
// bookkeeping: the secret halves of the credential pairs go to the credential store, never into
// the file (those changed since the last save, handed over without waiting for the store before
// the file is touched, whatever becomes of it), and a removed shop's secrets leave the store once
// a written list no longer holds the shop.
//
// The owner keeps the list and the selection; the file is handed them at each save and tells
// what the save made of them. Main thread only.
class XQShopListFile : public QObject {
    Q_OBJECT

public:
    // How often a save held back by another copy's lock is tried again; one whose write failed.
    static constexpr std::chrono::milliseconds retryWhileLocked{50};
    static constexpr std::chrono::milliseconds retryAfterFailure{2000};
    // How long a save may be held back by another copy's lock before failure() says so.
    static constexpr std::chrono::milliseconds heldBackNotice{1000};
    // How long the removal of a removed shop's secrets waits, off the window's thread, for the
    // list's lock, to see whether another copy kept the shop (during the quit within its bound).
    // Without the lock by then, the removal is put off to the next written list.
    static constexpr std::chrono::milliseconds removalLockWait{10000};

    // What a save's taking in of another copy's changes did to the list and the selection it was
    // handed. The owner follows it once the save is over and the list's lock let go.
    struct Merge {
        // The list before (the shops it dropped are those no longer in the list).
        std::vector<XQWoo> before;
        // The ids of the records taken as the other copy wrote them (added or edited there).
        std::vector<std::string> taken;
        // Shops this copy added under an id the other copy had meanwhile given to another shop it
        // added: each took the next free id (the id before, the id now). Their secrets moved with
        // them.
        std::vector<std::pair<std::string, std::string>> renamed;
        // The selection changed: a shop no longer listed is selected no more, a renamed one is
        // selected under its new id.
        bool selectionChanged = false;
        // Those of the taken records whose secrets the credential store has not handed over yet.
        std::set<std::string> awaitingSecrets;
    };
    // What a save did: whether the file was written, and what taking in another copy's changes
    // did to the list (nothing when there were none).
    struct Saved {
        bool written = false;
        std::optional<Merge> merge;
        explicit operator bool() const { return written; }
    };

    struct Loaded {
        std::vector<XQWoo> list;
        std::optional<std::string> currentStoreId;
        // The file still carries secrets that the credential store now keeps for good: a save
        // takes them out of it.
        bool saveAgain = false;
        // The shops whose secrets the credential store has not handed over yet (a keyring reads
        // off the window's thread): they come with secretsArrived().
        std::set<std::string> awaitingSecrets;
    };

    // The secrets a slow credential store handed over for shops read from the file (at start, or
    // taken in from another copy's list).
    struct ArrivedSecrets {
        // The shops asked for.
        std::set<std::string> ids;
        // The secrets the store keeps for them.
        std::vector<std::pair<xq::XQCredentialStore::Key, std::string>> found;
        // The secrets the records carried inline now live in a store that keeps them for good:
        // a save takes them out of the file.
        bool saveAgain = false;
    };
    // Fills the secrets the list's records with those ids lack from `arrived`.
    static void fillSecrets(std::vector<XQWoo>& list, const ArrivedSecrets& arrived);

    XQShopListFile(xq::SaveableKey key, std::shared_ptr<xq::XQCredentialStore> credentials,
                   QObject* parent = nullptr);
    ~XQShopListFile() override;

    const std::filesystem::path& path() const { return m_path; }

    // Reads the saved list and selection, each record's secrets from the credential store (secrets
    // found inline are copied into it): at once from a store in memory, later from a keyring, which
    // is read off the window's thread (Loaded::awaitingSecrets, secretsArrived()). Nothing when
    // there is no file; an unreadable file is moved aside and reads as an empty list.
    std::optional<Loaded> load();

    // The saved form: {"wooList": [...], "currentStoreId"?}, with the secrets as given.
    static nlohmann::ordered_json encode(const std::vector<XQWoo>& list,
                                         const std::optional<std::string>& currentStoreId);

    // Under the list's lock (waited for at most `lockWait`), takes in what another copy changed in
    // the file since this copy last read or wrote it: records it added, and records it edited or
    // removed that this copy left as they were. Where both copies changed a record, the newer
    // change wins: the other copy's when it wrote the file after this copy's last change of the
    // record, else this copy's. A shop this copy added under an id that the other copy gave to
    // another shop it added takes the next free id (nextFreeId), its secrets with it. A selection
    // the list no longer holds is dropped. Then the changed secrets go to the credential store
    // (handed over without waiting for it) and the list and the selection are written (without
    // secrets). While another copy holds the lock the secrets go all the same and nothing is
    // written: the save is then pending and retryDue() asks for it again, as after a failed write.
    // The owner follows what the merge did once this returns, the lock let go.
    Saved save(std::vector<XQWoo>& list, std::optional<std::string>& currentStoreId,
               std::chrono::milliseconds lockWait = std::chrono::milliseconds::zero());

    // The id a shop takes when its own is taken: the first of "<base> 2", "<base> 3", ... that
    // `taken` does not hold, <base> being the id without a count at its end ("New Store 2" counts
    // on from "New Store"), as new shops are named.
    static std::string nextFreeId(const std::string& id, const std::set<std::string>& taken);

    // At the quit, after the last writes: the removals of secrets put off for want of the list's
    // lock are handed to the credential store once more, each taking the lock within what is left
    // of the quit's bound.
    void retryPutOffRemovals();

    // Asks the credential store once more for the secrets of the listed shops with those ids (a
    // keyring opened late): they come with secretsArrived(), as at start.
    void readSecretsAgain(const std::vector<XQWoo>& list, const std::set<std::string>& ids);

    // An edit emptied a secret: it leaves the credential store, or the old one would come back
    // at the next start.
    void forgetClearedSecrets(const XQWoo& before, const XQWoo& after);

    // Whether the list handed to the last save is not yet on disk: the lock was held by another
    // copy, or the write failed. It is being tried again.
    bool pending() const { return m_pending; }
    // Why the pending save was not made ("another copy of XQWooTest (process N) is saving it.",
    // or the system's reason).
    const QString& pendingReason() const { return m_pendingReason; }
    // Why the list is not on disk ("The shop list could not be saved: <reason>"), until a save
    // goes through: a failed write at once, a lock held by another copy once the save has been
    // held back for heldBackNotice.
    const std::optional<QString>& failure() const { return m_failure; }
    // The pending save is given up (the user quits without it): nothing is tried again, and the
    // list in memory stays as it is.
    void giveUp();
    // Whether the credential store forgets the secrets at the end of the run (no keyring answered,
    // it refused a secret in this run, or it is not opened). The secrets a list read from the file
    // carries inline then stay in it, and a secret typed for such a pair replaces it there.
    bool secretsForThisRunOnly() const { return !m_credentials->persistent(); }
    // Whether the file carries the shop's secrets inline (a list saved before they moved to the
    // keyring): while no keyring keeps them, those typed for the shop are kept there.
    bool keepsSecretsInline(const std::string& id) const;
    // The shops of `list` with a secret that neither the credential store nor the file keeps
    // past the end of the run, in list order.
    std::vector<std::string> shopsWithSecretsNotKept(const std::vector<XQWoo>& list) const;

    // Removals of secrets that could not take the lock in time, noted on the credential store's
    // thread.
    struct PutOff;

signals:
    // A pending save is due again: the owner saves.
    void retryDue();
    // Secrets awaited from the credential store arrived (already noted here): the owner fills
    // them into its list (fillSecrets) and saves when told to.
    void secretsArrived(const XQShopListFile::ArrivedSecrets& arrived);
    void failureChanged();
    void pendingChanged();

private:
    using Forms = std::vector<std::pair<std::string, std::string>>;
    // A state of the saved file: which file (the writer replaces it by a new one), its times and size.
    struct FileVersion {
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const FileVersion&) const = default;
    };
    static FileVersion fileVersion(const std::filesystem::path& file);
    // Each record's id and its saved form (no secrets) as text, in list order.
    static Forms savedForms(const std::vector<XQWoo>& list);

    // Notes which records changed since the last save (and over which state of the file) before
    // a save takes in the other copies' changes.
    void noteOwnChanges(const std::vector<XQWoo>& list);
    // Under the lock: takes in another copy's changes; nothing when there were none.
    std::optional<Merge> merge(std::vector<XQWoo>& list, std::optional<std::string>& currentStoreId);
    // Under the lock: this copy's additions whose id the saved list gives to another shop take the
    // next free id.
    void renameClashingAdditions(std::vector<XQWoo>& list, const std::vector<XQWoo>& theirs,
                                 std::optional<std::string>& currentStoreId, Merge& merge);
    // A record taken from the other copy's list for another shop (another address or other keys)
    // than this copy had under its id: the secrets this copy handed over under that id while the
    // lock was held are not the record's (m_notTheirs).
    void doubtSecretsOfAnotherShop(const XQWoo& record, const XQWoo& mineBefore);
    // Secrets read from the credential store that are those doubted: they leave what arrived, and
    // the store, and the shop asks for its own.
    void dropSecretsOfAnotherShop(ArrivedSecrets& arrived);
    // Hands the secrets that are new or changed since the last save to the credential store; the
    // shops that left the list are noted for the removal of theirs.
    // `beforeMerge`: handed over while another copy holds the lock, before this copy's list could
    // be merged with the saved one (m_storedAhead).
    void storeChangedSecrets(const std::vector<XQWoo>& list, bool beforeMerge = false);
    // After a write, under the lock: the secrets of shops this copy kept over another copy's
    // removal go back to the credential store. Gives the shops whose secrets are to leave it.
    std::vector<std::string> settleSecretsAfterWrite(const std::vector<XQWoo>& list);
    // Once the lock is let go: the removals of the shops' secrets, each made on the credential
    // store's thread under the list's lock and only while the saved list does not hold the shop;
    // one that cannot take the lock in time is put off to the next written list.
    void removeSecrets(const std::vector<std::string>& ids);
    // Notes the secrets a list read from the file carries inline, for the records with those ids,
    // unless the credential store now keeps them for good: they then stay in the file.
    void keepInlineSecrets(const nlohmann::ordered_json& records, const std::set<std::string>& ids,
                           bool movedForGood);
    // Drops what m_held holds for the shop: its secrets count as not in the credential store.
    void forgetHeldSecrets(const std::string& id);
    // Hands the secrets `records` carry inline to the credential store and asks it for the
    // others, for the records with those ids. A store that answers at once gives its answer here
    // (noted, not yet filled into any list); a slow one later, through secretsArrived().
    std::optional<ArrivedSecrets> fetchSecrets(const nlohmann::ordered_json& records,
                                               const std::set<std::string>& ids);
    // Notes what the credential store handed over, so that no save writes it back.
    void noteArrived(ArrivedSecrets& arrived);
    // The inline secrets the file carries follow the pairs typed since (a secret replaced while no
    // keyring keeps it is replaced in the file, never left beside another key).
    void followInlineSecrets(const std::vector<XQWoo>& list);
    // The list as it goes into the file.
    nlohmann::ordered_json fileForm(const std::vector<XQWoo>& list,
                                    const std::optional<std::string>& currentStoreId) const;
    // The list could not be written: the save is pending and tried again after `retry`.
    void holdBack(std::chrono::milliseconds retry);
    void setPending(bool pending);
    void setFailure(std::optional<QString> failure);

    xq::SaveableKey m_key;
    std::filesystem::path m_path;
    std::shared_ptr<xq::XQCredentialStore> m_credentials;

    // The saved file's list as this copy last read or wrote it.
    Forms m_diskBase;
    // The list as the last save found it, to tell this copy's changes from those a merge brought.
    Forms m_lastForms;
    // The records this copy changed (or removed) since its last written list, each with the state
    // of the saved file at its last change: a file in another state was written after it.
    std::map<std::string, FileVersion> m_changedOver;

    // The list as last handed to the credential store, with the secrets it holds: a save writes
    // only the secrets that changed since, and notes the shops that left the list.
    nlohmann::ordered_json m_held = nlohmann::ordered_json::array();
    // Shops whose secrets leave the credential store once a written list no longer holds them.
    std::set<std::string> m_secretsToRemove;
    // Shops this copy kept over another copy's removal: their secrets go back to the credential
    // store once a written list holds them.
    std::set<std::string> m_secretsToRestore;
    std::shared_ptr<PutOff> m_putOff;
    // Secrets handed to the credential store while another copy held the lock, before the list
    // could be merged: until a list is written, another copy's shop may take one's id.
    std::map<std::pair<std::string, xq::XQCredentialStore::Kind>, std::string> m_storedAhead;
    // Of those, the ones under an id that the merge found to be another shop's: until they are
    // read back from the store (dropSecretsOfAnotherShop).
    std::map<std::pair<std::string, xq::XQCredentialStore::Kind>, std::string> m_notTheirs;
    // Where the credential store's answers reach this object from its thread.
    struct Mailbox;
    std::shared_ptr<Mailbox> m_mailbox;
    // Secrets the file carries inline that the credential store does not keep for good: they stay
    // in the file while the shop is listed.
    std::map<std::pair<std::string, xq::XQCredentialStore::Kind>, std::string> m_inlineSecrets;

    bool m_pending = false;
    QString m_pendingReason;
    std::optional<QString> m_failure;
    QTimer m_retry;
    // Runs while a save is held back by another copy's lock and nothing says so yet.
    QTimer m_heldNotice;
};
