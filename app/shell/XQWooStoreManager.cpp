#include "XQWooStoreManager.h"

#include "MemoryCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQCredentialStoreNotifier.h"
#include "XQQuit.h"
#include "XQShopSecrets.h"
#include "XQWooCouponStore.h"
#include "XQWooRequest.h"
#include "XQWooStore.h"

#include <QTime>
#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

bool sameUser(const XQWoo::User& a, const XQWoo::User& b) {
    return a.user == b.user && a.hidden == b.hidden;
}

bool sameUser(const std::optional<XQWoo::User>& a, const std::optional<XQWoo::User>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameUser(*a, *b);
}

// Whether the stores made from `before` would talk to another shop, or sign in otherwise, than
// stores made from `after`.
bool connectionDiffers(const XQWoo& before, const XQWoo& after) {
    return before.serverUrl != after.serverUrl || !sameUser(before.user, after.user) ||
           !sameUser(before.wpUser, after.wpUser);
}

QString idText(const std::string& id) {
    return QString::fromStdString(id);
}

} // namespace

XQWooStoreManager::XQWooStoreManager(std::shared_ptr<xq::XQCredentialStore> credentials,
                                     std::shared_ptr<XQShopStoreFactory> factory, QObject* parent)
    : QObject(parent),
      m_credentials(credentials ? std::move(credentials) : std::make_shared<xq::MemoryCredentialStore>()),
      m_factory(std::move(factory)), m_file(saveableKey(), m_credentials) {
    if (!m_factory)
        m_factory = std::make_shared<XQDefaultShopStoreFactory>();
    connect(&m_file, &XQShopListFile::retryDue, this, &XQWooStoreManager::retrySave);
    connect(&m_file, &XQShopListFile::failureChanged, this, &XQWooStoreManager::saveFailureChanged);
    connect(&m_file, &XQShopListFile::pendingChanged, this, &XQWooStoreManager::savePendingChanged);
    connect(&m_file.secrets(), &XQShopSecretsLedger::secretsArrived, this,
            &XQWooStoreManager::takeArrivedSecrets);
    // The keyring refused a secret, or was not opened, or opened at last: the shop sheet, the rows
    // and the quit follow. A change told before this connection is found by the first look, queued
    // here.
    connect(m_credentials->notifier(), &xq::XQCredentialStoreNotifier::changed, this,
            &XQWooStoreManager::followKeyring, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &XQWooStoreManager::followKeyring, Qt::QueuedConnection);
    load();
    // No shop becomes current here: the saved selection only marks its row until the user acts.
    bindCurrentStores();
}

XQWooStoreManager::~XQWooStoreManager() {
    m_ending = true;
    for (const auto& connection : m_cancellables)
        disconnect(connection);
    // A save still to be made is tried once more now; one that cannot be made is told.
    if (m_file.pending()) {
        save();
        if (m_file.pending()) {
            std::printf("XQWooStoreManager: The shop list could not be saved before the end: %s The changes "
                        "made to it since its last save are lost.\n",
                        m_file.pendingReason().toUtf8().constData());
            std::fflush(stdout);
        }
    }
    // A quit right after an edit must not lose it; a hung keyring must not hold the quit forever:
    // during the quit the wait takes its time out of the quit's one bound.
    m_credentials->waitForWrites(xq::QuitDeadline::allowance(secretsWaitAtExit));
    // The keyring's answers to those writes: the removals it made and the marks of the secrets it
    // keeps leave the file.
    m_file.secrets().takeConfirmations();
    m_file.rewriteAtEnd(m_wooList, m_currentStoreId);
}

xq::SaveableKey XQWooStoreManager::saveableKey() const {
    return {appName, std::string(subSettings), m_configurationName};
}

void XQWooStoreManager::load() {
    auto loaded = m_file.load();
    if (!loaded)
        return;
    m_wooList = std::move(loaded->list);
    m_currentStoreId = std::move(loaded->currentStoreId);
    m_awaitingSecrets = std::move(loaded->awaitingSecrets);
    if (m_awaitingSecrets.empty()) {
        std::set<std::string> ids;
        for (const auto& woo : m_wooList)
            ids.insert(woo.id);
        noteSecretsArrived(ids);
    }
    if (loaded->saveAgain)
        save();
}

const QString XQWooStoreManager::secretNotKeptMessage =
    QStringLiteral("The consumer secret of this shop was not kept: type it again in the shop's settings.");

const QString XQWooStoreManager::keyringNotOpenedMessage = QStringLiteral(
    "The keyring was not opened in this run: its secrets were not read. Open it and restart, or "
    "type the secret for this run.");

const QString XQWooStoreManager::noKeyringMessage = QStringLiteral(
    "No keyring answered in this run: its secrets were not read. Start XQWooTest where a keyring "
    "answers, or type the secret for this run.");

const QString XQWooStoreManager::secretNotTypedMessage =
    QStringLiteral("The consumer secret of this shop is missing: type it in the shop's settings.");

XQWooStoreManager::SecretAbsence XQWooStoreManager::secretAbsence(const std::string& id) const {
    using Availability = xq::XQCredentialStore::Availability;
    if (!hasKeyWithoutSecret(id) || awaitsSecrets(id))
        return SecretAbsence::none;
    // Never typed in this run, nor asked of a store: nothing to say of a keyring.
    if (!m_secretsMissing.count(id))
        return SecretAbsence::notTyped;
    switch (m_credentials->availability()) {
    case Availability::notOpened:
        return SecretAbsence::keyringNotOpened;
    case Availability::none:
        return SecretAbsence::noKeyring;
    case Availability::answering:
    case Availability::refused:
        break;
    }
    return SecretAbsence::notKept;
}

QString XQWooStoreManager::secretMissingMessage(const std::string& id) const {
    switch (secretAbsence(id)) {
    case SecretAbsence::none:
        return {};
    case SecretAbsence::notTyped:
        return secretNotTypedMessage;
    case SecretAbsence::keyringNotOpened:
        return keyringNotOpenedMessage;
    case SecretAbsence::noKeyring:
        return noKeyringMessage;
    case SecretAbsence::notKept:
        break;
    }
    return secretNotKeptMessage;
}

bool XQWooStoreManager::keyringNotOpened() const {
    return m_credentials->availability() == xq::XQCredentialStore::Availability::notOpened;
}

bool XQWooStoreManager::keyringRefused() const {
    return m_credentials->availability() == xq::XQCredentialStore::Availability::refused;
}

void XQWooStoreManager::askKeyringAgain() {
    if (m_askingKeyring || !keyringNotOpened())
        return;
    m_askingKeyring = true;
    m_credentials->askAgain();
    emit objectWillChange();
}

void XQWooStoreManager::followKeyring() {
    using Availability = xq::XQCredentialStore::Availability;
    const Availability now = m_credentials->availability();
    const Availability before = std::exchange(m_keyring, now);
    // The try is over once the store made everything handed to it before (the opening among it).
    const bool tried = m_askingKeyring && m_credentials->waitForWrites(std::chrono::milliseconds::zero());
    if (tried)
        m_askingKeyring = false;
    if ((now == before && !tried) || m_ending)
        return;
    if (now == Availability::refused)
        log(QStringLiteral(
            "The keyring refused a secret: secrets typed from now on are kept for this run only"));
    else if (now == Availability::notOpened)
        log(QStringLiteral(
            "The keyring was not opened: its secrets were not read, and secrets typed are kept "
            "for this run only"));
    else if (before == Availability::notOpened) {
        log(QStringLiteral("The keyring was opened"));
        // The removals it did not make are made now, before any lookup.
        m_file.secrets().handOverRemovals();
        // The shops whose secrets were not read get them now, as at start.
        std::set<std::string> unread;
        for (const auto& id : m_secretsMissing)
            if (hasKeyWithoutSecret(id))
                unread.insert(id);
        if (!unread.empty()) {
            m_awaitingSecrets.insert(unread.begin(), unread.end());
            readSecretsAgain(unread);
        }
    }
    emit objectWillChange();
}

QString XQWooStoreManager::secretsNotKeptText() const {
    QStringList titles;
    for (const auto& id : shopsWithSecretsNotKept())
        for (const auto& woo : m_wooList)
            if (woo.id == id) {
                titles << (woo.title.empty() ? QStringLiteral("Untitled Store")
                                             : QString::fromStdString(woo.title));
                break;
            }
    return QStringLiteral("The secrets of these shops will not be kept after the quit: ") +
           titles.join(QStringLiteral(", ")) + u'.';
}

QString XQWooStoreManager::secretsNotKeptReason() const {
    // What the keyring did, as it happened: a keyring whose prompt was dismissed is not one that
    // refused, nor no keyring at all.
    return keyringNotOpened() ? QStringLiteral("The keyring was not opened (a shop's settings ask it again)")
           : keyringRefused() ? QStringLiteral("The keyring refused them")
                              : QStringLiteral("No keyring keeps them");
}

QString XQWooStoreManager::secretsForThisRunNotice() const {
    if ((!keyringNotOpened() && !keyringRefused()) || shopsWithSecretsNotKept().empty())
        return {};
    return secretsNotKeptText() + u' ' + secretsNotKeptReason() + u'.';
}

QString XQWooStoreManager::secretsLostAtEndNotice() const {
    QStringList lines;
    for (const auto& [id, kind] : m_file.secrets().lostAtEnd(m_wooList)) {
        const auto record =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
        if (record == m_wooList.end())
            continue;
        const QString title =
            record->title.empty() ? QStringLiteral("Untitled Store") : QString::fromStdString(record->title);
        lines << QStringLiteral("The %1 typed for “%2” before XQWooTest ended was not kept: type it again.")
                     .arg(kind == xq::XQCredentialStore::Kind::ConsumerSecret
                              ? QStringLiteral("consumer secret")
                              : QStringLiteral("WordPress password"),
                          title);
    }
    return lines.join(QLatin1Char(' '));
}

bool XQWooStoreManager::hasKeyWithoutSecret(const std::string& id) const {
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    return record != m_wooList.end() && !record->user.user.empty() && record->user.hidden.empty();
}

bool XQWooStoreManager::secretNotKept(const std::string& id) const {
    return m_secretsMissing.count(id) && hasKeyWithoutSecret(id);
}

bool XQWooStoreManager::currentWaitsForSecrets() const {
    return m_currentStoreId && m_chainRan && !m_currentWooStore &&
           (awaitsSecrets(*m_currentStoreId) || secretAbsence(*m_currentStoreId) != SecretAbsence::none);
}

void XQWooStoreManager::noteSecretsArrived(const std::set<std::string>& ids) {
    for (const auto& id : ids) {
        m_awaitingSecrets.erase(id);
        m_secretsMissing.erase(id);
        // A key without its secret: the keyring and the file lost it (a run that could not keep
        // it), and the shop would sign in with an empty one.
        if (hasKeyWithoutSecret(id))
            m_secretsMissing.insert(id);
    }
}

void XQWooStoreManager::readSecretsAgain(const std::set<std::string>& ids) {
    std::vector<XQWoo> records;
    for (const XQWoo& woo : m_wooList)
        if (ids.count(woo.id))
            records.push_back(woo);
    if (const auto arrived = m_file.secrets().readAgain(std::move(records)))
        takeArrivedSecrets(*arrived);
}

void XQWooStoreManager::takeArrivedSecrets(const XQShopSecretsLedger::Arrived& arrived) {
    XQShopSecretsLedger::fillSecrets(m_wooList, arrived);
    noteSecretsArrived(arrived.ids);
    // A store made with another secret than the one that arrived goes: the shop's stores, and what
    // they make (order search, uploads), sign in with the secret the record now has.
    // (The selected shop's follow below.)
    for (const auto& id : arrived.ids)
        followRecord(id, isBeingEdited(id));
    if (arrived.saveAgain)
        save();
    // The selected shop waited for them: its stores are made now.
    if (m_currentStoreId && arrived.ids.count(*m_currentStoreId) && m_chainRan && !m_ending) {
        setWooStore();
        bindCurrentStores();
    }
    emit secretsArrived();
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

nlohmann::ordered_json XQWooStoreManager::encoded() const {
    return XQShopListFile::encode(m_wooList, m_currentStoreId);
}

void XQWooStoreManager::save() {
    m_file.save(m_wooList, m_currentStoreId);
    emit didSave();
}

bool XQWooStoreManager::saveNow() {
    if (m_file.pending())
        retrySave();
    return !m_file.pending();
}

void XQWooStoreManager::giveUpPendingSave() {
    m_file.giveUp();
}

void XQWooStoreManager::retrySave() {
    save();
}

void XQWooStoreManager::setWooList(std::vector<XQWoo> list) {
    const std::vector<XQWoo> before = std::exchange(m_wooList, std::move(list));
    forgetRemovedShops(before);
    runChangeChain();
}

std::string XQWooStoreManager::appendStore(XQWoo woo) {
    // Two shops never share an id: a taken one gets the next free one, as new shops are named.
    std::set<std::string> ids;
    for (const XQWoo& listed : m_wooList)
        ids.insert(listed.id);
    if (ids.count(woo.id))
        woo.id = XQShopListFile::nextFreeId(woo.id, ids);
    std::string id = woo.id;
    m_wooList.push_back(std::move(woo));
    runChangeChain();
    return id;
}

void XQWooStoreManager::removeStores(const std::string& id) {
    const std::vector<XQWoo> before = m_wooList;
    std::erase_if(m_wooList, [&](const XQWoo& woo) { return woo.id == id; });
    forgetRemovedShops(before);
    runChangeChain();
}

void XQWooStoreManager::forgetRemovedShops(const std::vector<XQWoo>& before) {
    // A removed shop's stores and saved coupons go with it: a shop added later under the same id
    // must start clean, not inherit the old shop's products, coupons, title or failure. (Its
    // secrets leave the credential store with the save that follows.)
    const auto listed = [this](const std::string& id) {
        return std::any_of(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    };
    for (const XQWoo& woo : before) {
        if (listed(woo.id))
            continue;
        // A download of the old store still on its way must not write the list back.
        if (const auto coupons = m_couponStoreList.find(woo.id); coupons != m_couponStoreList.end())
            coupons->second->discardCache();
        XQWooCouponStore::removeCache(woo.id);
    }
    std::erase_if(m_wooStoreList, [&](const auto& entry) { return !listed(entry.first); });
    std::erase_if(m_couponStoreList, [&](const auto& entry) { return !listed(entry.first); });
    // A shop added later under the id brings its own secrets.
    std::erase_if(m_secretsMissing, [&](const std::string& id) { return !listed(id); });
    std::erase_if(m_awaitingSecrets, [&](const std::string& id) { return !listed(id); });
}

void XQWooStoreManager::setCurrentStoreId(std::optional<std::string> id) {
    m_currentStoreId = std::move(id);
    runChangeChain();
}

void XQWooStoreManager::updateStore(const XQWoo& woo, const std::optional<std::string>& id) {
    const std::string target = id.value_or(woo.id);
    const auto it =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == target; });
    if (it == m_wooList.end())
        return;
    const XQWoo before = *it;
    *it = woo;
    m_file.secrets().forgetCleared(before, woo);
    // Stores keep the record they were made with. When the shop's address or a credential
    // changed they would go on asking the old shop, so they go and the chain below makes new
    // ones from the edited record (for the current shop at once, for another at its next
    // selection). While the record is being edited its address and keys may be half-typed:
    // the stores wait for the edit's end.
    followRecord(target, isBeingEdited(target));
    runChangeChain();
}

bool XQWooStoreManager::followRecord(const std::string& id, bool keepConnection) {
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    if (record == m_wooList.end())
        return false;
    const auto products = m_wooStoreList.find(id);
    const auto coupons = m_couponStoreList.find(id);
    const bool stale =
        (products != m_wooStoreList.end() && connectionDiffers(products->second->woo(), *record)) ||
        (coupons != m_couponStoreList.end() && coupons->second->woo() &&
         connectionDiffers(*coupons->second->woo(), *record));
    if (stale && !keepConnection) {
        m_wooStoreList.erase(id);
        m_couponStoreList.erase(id);
        return true;
    }
    // A title alone only needs the product store's copy of the record.
    if (products != m_wooStoreList.end()) {
        XQWoo shown = products->second->woo();
        shown.title = record->title;
        products->second->setWoo(std::move(shown));
    }
    return false;
}

void XQWooStoreManager::beginEditing(const std::string& id) {
    OpenEdit& edit = m_editing[id];
    if (edit.count++ == 0) {
        const auto record =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
        if (record != m_wooList.end())
            edit.before = *record;
        followOpenEdits();
    }
}

void XQWooStoreManager::endEditing(const std::string& id) {
    const auto edit = m_editing.find(id);
    if (edit == m_editing.end() || --edit->second.count > 0)
        return;
    m_editing.erase(edit);
    followOpenEdits();
    const bool dropped = followRecord(id, false);
    const bool selectedWithoutStores =
        m_currentStoreId == id && (m_wooStoreList.count(id) == 0 || m_couponStoreList.count(id) == 0);
    // The record now stands: the shop's stores are made (anew) from it, and its row shows it. The
    // save its chain makes moves its secrets with its address and key.
    if (dropped || selectedWithoutStores) {
        runChangeChain();
    } else {
        save();
        QMetaObject::invokeMethod(
            this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
    }
}

void XQWooStoreManager::followOpenEdits() {
    std::set<std::string> ids;
    for (const auto& [id, edit] : m_editing)
        ids.insert(id);
    m_file.secrets().setOpenEdits(std::move(ids));
}

std::optional<XQWoo> XQWooStoreManager::recordBeforeEditing(const std::string& id) const {
    const auto edit = m_editing.find(id);
    if (edit == m_editing.end())
        return std::nullopt;
    return edit->second.before;
}

void XQWooStoreManager::runChangeChain() {
    setWooStore();
    bindCurrentStores();
    saveAndNotify();
}

void XQWooStoreManager::insertWooStore(const std::string& id, std::shared_ptr<XQWooStore> store) {
    m_wooStoreList[id] = std::move(store);
    runChangeChain();
}

void XQWooStoreManager::insertCouponStore(const std::string& id, std::shared_ptr<XQWooCouponStore> store) {
    m_couponStoreList[id] = std::move(store);
    runChangeChain();
}

void XQWooStoreManager::setWooStore() {
    if (m_isSettingWooStore)
        return;
    m_isSettingWooStore = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_isSettingWooStore};

    m_chainRan = true;
    // The selected shop's answers are read first wherever the pool has a line.
    xq::woo::setSelectedShop(m_currentStoreId);
    if (!m_currentStoreId) {
        log(QStringLiteral("No store selected"));
        m_currentWooStore.reset();
        m_currentCouponStore.reset();
        return;
    }
    const std::string id = *m_currentStoreId;
    log(QStringLiteral("Selecting store: ") + idText(id));

    const auto findRecord = [&]() -> std::optional<XQWoo> {
        for (const auto& woo : m_wooList)
            if (woo.id == id)
                return woo;
        return std::nullopt;
    };

    // Nothing is made from a record that is being edited: its address or keys may be half-typed.
    // The edit's end runs the chain again. Nor from one whose secret is still on its way from the
    // keyring, was not kept, or was never typed: nothing is sent with an empty secret. Its
    // arrival, or the edit that types it, runs the chain again.
    const auto standing = [&] {
        return !isBeingEdited(id) && !awaitsSecrets(id) && secretAbsence(id) == SecretAbsence::none;
    };
    const auto cachedStore = m_wooStoreList.find(id);
    m_currentWooStore = cachedStore == m_wooStoreList.end() ? nullptr : cachedStore->second;
    if (!m_currentWooStore && standing()) {
        if (const auto record = findRecord()) {
            log(QStringLiteral("Initializing XQWooStore for ") + QString::fromStdString(record->title));
            auto store = m_factory->makeWooStore(*record);
            m_currentWooStore = store;
            insertWooStore(id, std::move(store));
        }
    }

    const auto cachedCoupons = m_couponStoreList.find(id);
    m_currentCouponStore = cachedCoupons == m_couponStoreList.end() ? nullptr : cachedCoupons->second;
    if (!m_currentCouponStore && standing()) {
        if (const auto record = findRecord()) {
            log(QStringLiteral("Initializing XQWooCouponStore for ") + QString::fromStdString(record->title));
            auto store = m_factory->makeCouponStore(*record);
            m_currentCouponStore = store;
            insertCouponStore(id, std::move(store));
        }
    }
}

void XQWooStoreManager::bindCurrentStores() {
    for (const auto& connection : m_cancellables)
        disconnect(connection);
    m_cancellables.clear();
    // The manager is the receiver: Qt ends the connection when the manager goes.
    if (m_currentWooStore) {
        const XQWooStore* store = m_currentWooStore.get();
        m_cancellables.push_back(
            connect(store, &XQWooStore::objectWillChange, this, &XQWooStoreManager::currentStoreDidChange));
        // The status line follows the products' download as it starts, ends or fails (a failed
        // download no longer downloads, though the store's status stays downloading).
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadStarted, this,
                                         &XQWooStoreManager::currentStoreDidChange));
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadEnded, this,
                                         &XQWooStoreManager::currentStoreDidChange));
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadFailed, this,
                                         &XQWooStoreManager::currentStoreDidChange));
    }
    if (m_currentCouponStore)
        m_cancellables.push_back(connect(m_currentCouponStore.get(), &XQWooCouponStore::objectWillChange,
                                         this, &XQWooStoreManager::currentStoreDidChange));
}

void XQWooStoreManager::saveAndNotify() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
    save();
}

void XQWooStoreManager::currentStoreDidChange() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateGlobalStatus();
            emit objectWillChange();
        },
        Qt::QueuedConnection);
}

void XQWooStoreManager::updateGlobalStatus() {
    const QString oldStatus = m_globalStatus;
    QString status;
    if (m_currentWooStore && m_currentWooStore->status() == XQWooStoreStatus::downloading &&
        !m_currentWooStore->productsFailureReason())
        status = QStringLiteral("Downloading Products...");
    else if (m_currentCouponStore && m_currentCouponStore->isDownloading())
        status = QStringLiteral("Syncing Coupons...");
    setGlobalStatus(status);
    if (status != oldStatus && !status.isEmpty())
        log(status);

    const std::optional<QString> oldError = m_globalError;
    std::optional<QString> error;
    if (m_currentCouponStore && m_currentCouponStore->lastError())
        error = QString::fromStdString(*m_currentCouponStore->lastError());
    setGlobalError(error);
    if (error && error != oldError)
        log(QStringLiteral("ERROR: ") + *error);
}

void XQWooStoreManager::setGlobalStatus(QString status) {
    emit objectWillChange();
    m_globalStatus = std::move(status);
}

void XQWooStoreManager::setGlobalError(std::optional<QString> error) {
    emit objectWillChange();
    m_globalError = std::move(error);
}

void XQWooStoreManager::log(const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // Read when the line is written, as a clock on the wall would show it then.
            const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
            emit objectWillChange();
            m_loadingLog.append(QStringLiteral("[") + time + QStringLiteral("] ") + message);
            while (m_loadingLog.size() > maxLogLines)
                m_loadingLog.removeFirst();
        },
        Qt::QueuedConnection);
}
