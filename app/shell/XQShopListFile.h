#pragma once

#include "XQCredentialStore.h"
#include "XQSaveable.h"
#include "XQShopSecretsLedger.h"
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
// what taking in another copy's changes did to the list. The secret halves of the credential pairs
// never go into the file: the secrets' ledger (XQShopSecretsLedger) binds each to its shop and
// keeps the credential store's books; the file hands it the list as it stands at each point of a
// save (read, merged, written), and the secrets changed since the last save go to the store before
// the file is touched, whatever becomes of it.
//
// The owner keeps the list and the selection; the file is handed them at each save and tells
// what the save made of them. Main thread only.
class QLockFile;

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
        // added (whatever either holds): each took the next free id (the id before, the id now).
        // Their secrets moved with them.
        std::vector<std::pair<std::string, std::string>> renamed;
        // The selection changed: a shop no longer listed is selected no more, a renamed one is
        // selected under its new id.
        bool selectionChanged = false;
        // Those of the taken records whose secrets the credential store has not handed over yet.
        std::set<std::string> awaitingSecrets;
        // Fields of shops that this copy changed and the other copy changed too, later: its change
        // was kept, this copy's was not. Found at this save (this copy's change was held back), or
        // told by the other copy's file (it saved its change over this copy's). Each shop with the
        // members of the saved record ("title", "serverUrl", "user", "wpUser").
        std::vector<std::pair<std::string, std::vector<std::string>>> overruled;
        // Shops whose secret was typed in this copy and not yet handed to the credential store when
        // the other copy's change of their address or consumer key came in: the secret was typed for
        // the shop before and goes nowhere. (One typed for the address and key the shop still has
        // stays with it, whatever else the other copy changed.)
        std::vector<std::string> typedSecretsLeft;
        // The titles of shops the other copy removed while this copy held a secret typed for them and
        // not yet handed to the credential store: it goes nowhere.
        std::vector<std::string> typedSecretsOfRemoved;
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

    XQShopListFile(xq::SaveableKey key, std::shared_ptr<xq::XQCredentialStore> credentials,
                   QObject* parent = nullptr);
    ~XQShopListFile() override;

    const std::filesystem::path& path() const { return m_path; }

    // Reads the saved list and selection, each record's secrets from the credential store (secrets
    // found inline are copied into it): at once from a store in memory, later from a keyring, which
    // is read off the window's thread (Loaded::awaitingSecrets, secretsArrived()). Nothing when
    // there is no file; an unreadable file is moved aside and reads as an empty list.
    std::optional<Loaded> load();

    // The saved form: {"wooList": [...], "currentStoreId"?}, with the secrets as given. The file
    // also remembers the removals of secrets not made yet ("secretsToRemove").
    static nlohmann::ordered_json encode(const std::vector<XQWoo>& list,
                                         const std::optional<std::string>& currentStoreId);

    // Under the list's lock (waited for at most `lockWait`), takes in what another copy changed in
    // the file since this copy last read or wrote it: records it added, records it removed that
    // this copy left as they were, and the fields it changed in a record, merged three ways with
    // this copy's (against the record as this copy last read or wrote it): each copy's changed
    // fields stay. Where both copies changed one field, the newer change wins: the other copy's
    // when it wrote the file after this copy's last change of the field, else this copy's, and
    // the file tells the other copy that its change was overruled (Merge::overruled). A record
    // removed in one copy and changed in the other stays when the change is the newer one. A
    // record whose address or consumer key the merge took from the other copy takes no secret of
    // this copy's: it is read bound to the merged address and key. A shop this copy added under an
    // id that the other copy gave to another shop it added takes the next free id (nextFreeId), its
    // secrets with it. A selection the list no longer holds is dropped. Then the changed secrets go
    // to the credential store (handed over without waiting for it) and the list and the selection
    // are written (without secrets). While another copy holds the lock the secrets go all the same
    // and nothing is written: the save is then pending and retryDue() asks for it again, as after a
    // failed write. The owner follows what the merge did once this returns, the lock let go.
    Saved save(std::vector<XQWoo>& list, std::optional<std::string>& currentStoreId,
               std::chrono::milliseconds lockWait = std::chrono::milliseconds::zero());

    // The id a shop takes when its own is taken: the first of "<base> 2", "<base> 3", ... that
    // `taken` does not hold, <base> being the id without a count at its end ("New Store 2" counts
    // on from "New Store"), as new shops are named.
    static std::string nextFreeId(const std::string& id, const std::set<std::string>& taken);

    // The list's lock file beside `file`.
    static QString lockPath(const std::filesystem::path& file);
    // Takes the lock, trying again until `wait` has passed (none: one try); a lock left by a copy
    // that ended is taken over (QLockFile). With `notFromThisProcess`, a lock this process holds is
    // not waited for. False when the lock was not taken.
    static bool lockWithin(QLockFile& lock, std::chrono::milliseconds wait, bool notFromThisProcess = false);

    // The books of the list's secrets, which the file hands the list at each point of a save. The
    // owner asks them what they keep, tells them of open sheets and emptied secrets, and fills the
    // secrets that arrive (XQShopSecretsLedger::secretsArrived) into its list.
    XQShopSecretsLedger& secrets() { return m_secrets; }
    const XQShopSecretsLedger& secrets() const { return m_secrets; }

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

signals:
    // A pending save is due again: the owner saves.
    void retryDue();
    void failureChanged();
    void pendingChanged();

private:
    // Each record's id and its saved form (no secrets).
    using Forms = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
    // A state of the saved file: which file (the writer replaces it by a new one), its times and size.
    struct FileVersion {
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const FileVersion&) const = default;
    };
    static FileVersion fileVersion(const std::filesystem::path& file);
    // The list's saved forms, in list order.
    static Forms savedForms(const std::vector<XQWoo>& list);

    // Notes which records changed since the last save (and over which state of the file) before
    // a save takes in the other copies' changes.
    void noteOwnChanges(const std::vector<XQWoo>& list);
    // Under the lock: takes in another copy's changes (no merge when there were none), and says
    // what they mean for the secrets, which the ledger is handed once the merge is done.
    struct Merging {
        std::optional<Merge> merge;
        XQShopSecretsLedger::Merged secrets;
    };
    Merging merge(std::vector<XQWoo>& list, std::optional<std::string>& currentStoreId);
    // Under the lock: this copy's additions whose id the saved list gives to another shop take the
    // next free id.
    void renameClashingAdditions(std::vector<XQWoo>& list, const std::vector<XQWoo>& theirs,
                                 std::optional<std::string>& currentStoreId, Merge& merge);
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
    // The records this copy changed since its last written list: each changed field (a member of
    // the saved form; "" for the record as a whole, added or removed) with the state of the saved
    // file at its last change: a file in another state was written after it.
    std::map<std::string, std::map<std::string, FileVersion>> m_changedOver;
    // The fields this copy changed in the lists it wrote, as written, while the file holds them so.
    std::map<std::string, std::map<std::string, nlohmann::ordered_json>> m_ownWritten;
    // Changes a later change of the same field in another copy overruled, as the file carries them
    // for the copy that made them ("overruled": the shop, the field, the value that gave way).
    struct Overruled {
        std::string id;
        std::string field;
        nlohmann::ordered_json value;
    };
    std::vector<Overruled> m_overruled;
    // Those this copy's changes overruled since its last written list.
    std::vector<Overruled> m_overruledHere;
    static constexpr size_t maxOverruled = 64;
    void readOverruled(const nlohmann::json& saved);

    XQShopSecretsLedger m_secrets;

    bool m_pending = false;
    QString m_pendingReason;
    std::optional<QString> m_failure;
    QTimer m_retry;
    // Runs while a save is held back by another copy's lock and nothing says so yet.
    QTimer m_heldNotice;
};
