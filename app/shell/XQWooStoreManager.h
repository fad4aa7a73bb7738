#pragma once

#include "XQCredentialStore.h"
#include "XQSaveable.h"
#include "XQShopListFile.h"
#include "XQShopStoreFactory.h"
#include "XQWoo.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class XQWooStore;
class XQWooCouponStore;

namespace xq {
class XQCredentialStore;
}

// The application's shops: the saved list in sidebar order, the selected shop, and for every
// shop of the list selected during the run its product store and coupon store. Saved after every
// change of the list or the selection, through the list's file (XQShopListFile), which keeps the
// secret halves of the credential pairs in the credential store, never in the file, and the
// secrets handed to the store are waited for when the manager goes.
//
// One running copy of the program writes the list (the application takes its configuration folder
// for itself at start). A save whose write failed is made again at the next change, after a while,
// and at the end. A retried save writes the list as it then stands, never an older one. What could
// not be saved by the end is told in one line on standard output; a failed write is also told
// while the program runs (saveFailure()).
//
// Every change of the list, the selection or the store caches runs the change chain:
// setWooStore(), bindCurrentStores(), saveAndNotify(), in this order. So observers hear of a
// change (objectWillChange(), queued on the main thread) only after it has been saved.
//
// Main thread only.
class XQWooStoreManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* appName = "XQWooTest";
    static constexpr const char* subSettings = "default";
    static constexpr int maxLogLines = 50;
    // How long the manager's end waits for secrets still on their way to the credential store;
    // during the quit no longer than what is left of its bound (xq::QuitDeadline).
    static constexpr std::chrono::milliseconds secretsWaitAtExit{10000};
    // Loads the saved list and selection; makes no shop current and starts no download. The
    // secrets a keyring keeps are read off the window's thread and arrive later (secretsArrived()).
    XQWooStoreManager(std::shared_ptr<xq::XQCredentialStore> credentials,
                      std::shared_ptr<XQShopStoreFactory> factory, QObject* parent = nullptr);
    // Tries the save still to be made once more, tells in one line on standard output when it could
    // not be made, and waits for the secrets on their way (secretsWaitAtExit).
    ~XQWooStoreManager() override;

    const std::string& configurationName() const { return m_configurationName; }
    xq::SaveableKey saveableKey() const;

    const std::vector<XQWoo>& wooList() const { return m_wooList; }
    // Replaces the whole list (a reorder, a removal, an addition) and runs the change chain. A
    // shop that left the list leaves nothing behind: its cached stores are dropped, its saved
    // coupons deleted, the file no longer saves it as the selection, and its secrets go from the
    // credential store with the save.
    void setWooList(std::vector<XQWoo> list);
    // Appends a record and runs the change chain; a record whose id is taken gets the next free id
    // (XQShopListFile::nextFreeId). Gives the id the shop is listed under.
    std::string appendStore(XQWoo woo);
    // Removes every record with that id (also when there is none) and everything kept under the
    // id, as setWooList does, and runs the change chain.
    void removeStores(const std::string& id);

    const std::optional<std::string>& currentStoreId() const { return m_currentStoreId; }
    // Runs the change chain, also when the id is the one already selected.
    void setCurrentStoreId(std::optional<std::string> id);

    const std::map<std::string, std::shared_ptr<XQWooStore>>& wooStoreList() const { return m_wooStoreList; }
    const std::map<std::string, std::shared_ptr<XQWooCouponStore>>& couponStoreList() const {
        return m_couponStoreList;
    }
    const std::shared_ptr<XQWooStore>& currentWooStore() const { return m_currentWooStore; }
    const std::shared_ptr<XQWooCouponStore>& currentCouponStore() const { return m_currentCouponStore; }

    const QString& globalStatus() const { return m_globalStatus; }
    const std::optional<QString>& globalError() const { return m_globalError; }
    const QStringList& loadingLog() const { return m_loadingLog; }
    // Why the last save of the list did not reach the disk ("The shop list could not be saved:
    // <reason>"), until a save goes through; the list stays as it is in memory.
    const std::optional<QString>& saveFailure() const { return m_file.failure(); }
    // Whether the list in memory is not yet on disk: the last save's write failed. It is being
    // tried again.
    bool savePending() const { return m_file.pending(); }
    // Why the pending save was not made (the system's reason).
    const QString& pendingSaveReason() const { return m_file.pendingReason(); }
    // What the window says under the shop list of the secrets typed in an earlier run that never
    // reached the keyring (that run ended while it was asked): "The consumer secret typed for “Shop”
    // before XQWooTest ended was not kept: type it again." for each such shop and kind, until a
    // secret is typed for it; empty otherwise.
    QString secretsLostAtEndNotice() const;
    // Tries the pending save once more now (the quit's "Try Again"); true when the list is on disk.
    bool saveNow();
    // The pending save is given up (the user quits without it): nothing is tried again, and the
    // manager's end neither waits for it nor tells it.
    void giveUpPendingSave();
    // Whether the shops' secrets are kept for this run only (no keyring answered; the keyring
    // refused a secret in this run, and is asked nothing more until the next start; or it is not
    // opened, until askKeyringAgain() opens it).
    bool secretsForThisRunOnly() const { return m_file.secretsForThisRunOnly(); }
    // Whether the saved list carries the shop's secrets inline: while no keyring keeps them, those
    // typed for the shop are kept there (they replace the old ones).
    bool secretsKeptInFile(const std::string& id) const { return m_file.secrets().keepsInline(id); }
    // The shops with a secret that will not outlive the run (neither a keyring nor the file keeps
    // it), in list order.
    std::vector<std::string> shopsWithSecretsNotKept() const { return m_file.secrets().notKept(m_wooList); }
    // "The secrets of these shops will not be kept after the quit: Shop A, Shop B." for the shops
    // above.
    QString secretsNotKeptText() const;
    // Why: the keyring was not opened, refused them, or none keeps them.
    QString secretsNotKeptReason() const;
    // What the window says under the shop list while a keyring that is there keeps none of what was
    // typed (not opened, or it refused a secret) and some shop's secret lives in memory only: the
    // text and its reason; empty otherwise (a run without any keyring asks at the quit).
    QString secretsForThisRunNotice() const;

    // Whether the shop's secrets are still on their way from the keyring, which is read off the
    // window's thread at start. Meanwhile the
    // shop gets no stores: nothing is sent without its secrets.
    bool awaitsSecrets(const std::string& id) const { return m_awaitingSecrets.count(id) > 0; }
    // Whether any shop's secrets are still on their way.
    bool secretsOnTheirWay() const { return !m_awaitingSecrets.empty(); }
    // Whether the shop has a consumer key but its secret was found nowhere (neither the keyring
    // nor the file kept it): it gets no stores, and sends nothing, until one is typed.
    bool secretNotKept(const std::string& id) const;
    static const QString secretNotKeptMessage;
    // What a shop without its secret says while the keyring is not opened in this run (it did not
    // answer in time, its unlock prompt was cancelled, or it was locked since): its secrets were
    // not read.
    static const QString keyringNotOpenedMessage;
    // The same in a run without any keyring (no session bus).
    static const QString noKeyringMessage;
    // What a shop whose key was typed, and never its secret, says.
    static const QString secretNotTypedMessage;
    // Why a shop with a consumer key has no secret, once none is on its way: never typed; not kept
    // (found nowhere); or the keyring, which may well hold it, was not opened in this run, or none
    // answered. Such a shop gets no stores and sends nothing until a secret is typed.
    enum class SecretAbsence { none, notTyped, notKept, keyringNotOpened, noKeyring };
    SecretAbsence secretAbsence(const std::string& id) const;
    // What the row and the pane of such a shop say: one of the messages above (nothing for a shop
    // that has its secret).
    QString secretMissingMessage(const std::string& id) const;
    // The keyring was not opened in this run: its secrets were not read, and what is typed is kept
    // for the run only until it opens (askKeyringAgain()).
    bool keyringNotOpened() const;
    // Whether the keyring refused a secret in this run (it is asked nothing more).
    bool keyringRefused() const;
    // Asks the keyring once more (its unlock prompt may come up), off the window's thread. Once it
    // opens, the secrets typed meanwhile go to it and the shops whose secrets were not read get
    // theirs (secretsArrived()). Nothing when the keyring is not "not opened".
    void askKeyringAgain();
    // The keyring is being asked once more (its prompt may be up).
    bool askingKeyring() const { return m_askingKeyring; }
    // The selected shop has no stores because its secrets are on their way or were not kept,
    // after the user selected it (not the selection only remembered from the last run).
    bool currentWaitsForSecrets() const;

    // Replaces the first record with the id (the record's own id when none is given) and runs the
    // change chain; does nothing when no record has that id. A changed title reaches the cached
    // product store's copy of the record at once. A changed server address or credential makes
    // the shop's stores anew from the edited record, at once when no edit of the shop is open,
    // else when the last one ends.
    void updateStore(const XQWoo& woo, const std::optional<std::string>& id = std::nullopt);

    // An edit of the shop's record has begun (its sheet opened) or ended (closed). While one is
    // open the record may hold a half-typed address or key: nothing is made from it or sent to
    // it. The shop keeps the stores it had (or stays without), and its row asks nothing of the
    // address being typed. When the last edit ends, stores made from another address or
    // credentials than the record's are made anew from the record as it then stands, and so are
    // those of a selected shop that had none. The shop's secrets stay bound to the shop as it was
    // when the edit began until the last edit ends: the save made then moves them, with its
    // address and key, and hands over a secret typed in it.
    void beginEditing(const std::string& id);
    void endEditing(const std::string& id);
    bool isBeingEdited(const std::string& id) const { return m_editing.count(id) > 0; }
    // The shop's record as it was when its open edit began; nothing when none is open.
    std::optional<XQWoo> recordBeforeEditing(const std::string& id) const;
    // Appends "[HH:mm:ss] message" to the log on a later turn of the main loop; the log keeps
    // the newest lines.
    void log(const QString& message);
    void updateGlobalStatus();
    void currentStoreDidChange();

    // The saved form: {"wooList": [...], "currentStoreId"?}, with the secrets as they are in
    // memory. Saving blanks them first.
    nlohmann::ordered_json encoded() const;

signals:
    // Before a published field changes, and queued on the main thread after every change chain.
    void objectWillChange();
    // After every save of the saved form, made or failed (tests count the saves of a change chain).
    void didSave();
    // saveFailure() changed.
    void saveFailureChanged();
    // savePending() changed.
    void savePendingChanged();
    // Secrets awaited from the keyring arrived and are in the list.
    void secretsArrived();

private:
    // The change chain, the one way a change of the list, the selection or the store caches
    // takes effect: its steps, in this order.
    void runChangeChain();
    void setWooStore();
    void bindCurrentStores();
    void saveAndNotify();
    void save();
    // The retry of a pending save.
    void retrySave();
    void load();
    // The list's file learns which shops' sheets are open (their secrets wait for the sheet's end).
    void followOpenEdits();
    void setGlobalStatus(QString status);
    void setGlobalError(std::optional<QString> error);
    void insertWooStore(const std::string& id, std::shared_ptr<XQWooStore> store);
    void insertCouponStore(const std::string& id, std::shared_ptr<XQWooCouponStore> store);
    void forgetRemovedShops(const std::vector<XQWoo>& before);
    // The secrets of those shops are in the list now (or found nowhere).
    void noteSecretsArrived(const std::set<std::string>& ids);
    // The listed shop with the id has a consumer key and no secret.
    bool hasKeyWithoutSecret(const std::string& id) const;
    void takeArrivedSecrets(const XQShopSecretsLedger::Arrived& arrived);
    // Asks the credential store once more for the secrets of the listed shops with those ids (a
    // keyring opened late, a shop whose secret was not found): they come as at start.
    void readSecretsAgain(const std::set<std::string>& ids);
    // The credential store told a change: a refusal, a keyring not opened, or one opened at last
    // (whose secrets are read now for the shops without theirs).
    void followKeyring();
    // Brings the shop's cached stores in line with its listed record: the title always; stores
    // made for another address or credentials are dropped unless `keepConnection`. True when
    // stores were dropped.
    bool followRecord(const std::string& id, bool keepConnection);

    std::shared_ptr<xq::XQCredentialStore> m_credentials;
    std::shared_ptr<XQShopStoreFactory> m_factory;

    std::string m_configurationName = "default";
    XQShopListFile m_file;
    std::vector<XQWoo> m_wooList;
    std::map<std::string, std::shared_ptr<XQWooStore>> m_wooStoreList;
    std::map<std::string, std::shared_ptr<XQWooCouponStore>> m_couponStoreList;
    std::shared_ptr<XQWooStore> m_currentWooStore;
    std::shared_ptr<XQWooCouponStore> m_currentCouponStore;
    std::optional<std::string> m_currentStoreId;
    QString m_globalStatus;
    std::optional<QString> m_globalError;
    QStringList m_loadingLog;
    std::vector<QMetaObject::Connection> m_cancellables;
    bool m_isSettingWooStore = false;
    struct OpenEdit {
        int count = 0;
        std::optional<XQWoo> before;
    };
    std::map<std::string, OpenEdit> m_editing;
    bool m_ending = false;
    // Shops whose secrets are on their way from the keyring; shops with a key whose secret was
    // found nowhere.
    std::set<std::string> m_awaitingSecrets;
    std::set<std::string> m_secretsMissing;
    // The change chain has selected the current shop (the selection is no longer only remembered).
    bool m_chainRan = false;
    // The credential store's availability as last followed here.
    xq::XQCredentialStore::Availability m_keyring = xq::XQCredentialStore::Availability::answering;
    bool m_askingKeyring = false;
};
