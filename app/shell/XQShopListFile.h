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

// The saved shop list's file: what is on disk, the retry of a save that could not be made. One
// running copy of the program writes it (the application takes its configuration folder for
// itself at start). The secret halves of the credential pairs never go into the file: the secrets'
// ledger (XQShopSecretsLedger) binds each to its shop and keeps the credential store's books; the
// secrets changed since the last save go to the store before the file is touched, whatever becomes
// of it.
//
// The owner keeps the list and the selection; the file is handed them at each save. Main thread
// only.
class XQShopListFile : public QObject {
    Q_OBJECT

public:
    // How soon a save whose write failed is tried again.
    static constexpr std::chrono::milliseconds retryAfterFailure{2000};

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

    // The changed secrets go to the credential store (handed over without waiting for it), then
    // the list and the selection are written (without secrets; a selection the list does not hold
    // is not saved). A write that fails leaves the save pending: retryDue() asks for it again.
    // True when the list is on disk.
    bool save(const std::vector<XQWoo>& list, const std::optional<std::string>& currentStoreId);

    // At the end, after the credential store's last writes: the list is written once more where
    // what the file would say changed since it was last written (a removal made, a secret's mark
    // gone), without handing anything to the credential store. True when the file says it.
    bool rewriteAtEnd(const std::vector<XQWoo>& list, const std::optional<std::string>& currentStoreId);

    // The id a shop added under a taken id is listed under: the first of "<base> 2", "<base> 3",
    // ... that `taken` does not hold, <base> being the id without a count at its end ("New Store 2"
    // counts on from "New Store"), as new shops are named.
    static std::string nextFreeId(const std::string& id, const std::set<std::string>& taken);

    // The books of the list's secrets, which the file hands the list at each point of a save. The
    // owner asks them what they keep, tells them of open sheets and emptied secrets, and fills the
    // secrets that arrive (XQShopSecretsLedger::secretsArrived) into its list.
    XQShopSecretsLedger& secrets() { return m_secrets; }
    const XQShopSecretsLedger& secrets() const { return m_secrets; }

    // Whether the list handed to the last save is not yet on disk: the write failed. It is being
    // tried again.
    bool pending() const { return m_pending; }
    // Why the pending save was not made (the system's reason).
    const QString& pendingReason() const { return m_pendingReason; }
    // Why the list is not on disk ("The shop list could not be saved: <reason>"), until a save
    // goes through.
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

    XQShopSecretsLedger m_secrets;

    bool m_pending = false;
    // The file on disk marks secrets the keyring has not said it keeps.
    bool m_marksOnDisk = false;
    // The form last written.
    nlohmann::ordered_json m_written;
    QString m_pendingReason;
    std::optional<QString> m_failure;
    QTimer m_retry;
};
