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

// The fields of a saved shop record, as the shop's sheet names them: "the title and the server URL".
QString fieldsText(const std::vector<std::string>& fields) {
    QStringList names;
    for (const std::string& field : fields)
        names.append(field == "title"       ? QStringLiteral("title")
                     : field == "serverUrl" ? QStringLiteral("server URL")
                     : field == "user"      ? QStringLiteral("consumer key")
                     : field == "wpUser"    ? QStringLiteral("WordPress user")
                                            : QString::fromStdString(field));
    QString text = names.takeLast();
    if (!names.isEmpty())
        text = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + text;
    return text;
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
    // A save still to be made is made now; the window is gone, so it may wait for another copy's
    // lock, during the quit within what is left of the quit's one bound.
    if (m_file.pending()) {
        save(xq::QuitDeadline::allowance(saveWaitAtExit));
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
    // Removals of secrets put off for want of the list's lock are tried once more, after the last
    // writes, within what is left of the bound; one that cannot take the lock now stays undone.
    m_file.secrets().handOverRemovals();
    m_credentials->waitForWrites(xq::QuitDeadline::allowance(secretsWaitAtExit));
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
    // Never typed in this copy, nor asked of a store: nothing to say of a keyring.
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
    // A secret read anew for the address and key the shop had, which another copy replaced.
    std::map<std::string, std::vector<xq::XQCredentialStore::Kind>> replaced;
    for (const auto& [key, value] : arrived.found)
        if (const auto had = m_secretsBeforeReading.find({key.shopId, key.kind});
            had != m_secretsBeforeReading.end() && had->second != value)
            for (const XQWoo& woo : m_wooList)
                if (woo.id == key.shopId && XQShopSecretsLedger::bindingOf(woo) == key.binding) {
                    const std::string* secret = xq::shopSecretOf(woo, key.kind);
                    // A secret typed here meanwhile is kept; the other copy's is not used.
                    if (secret && secret->empty())
                        replaced[key.shopId].push_back(key.kind);
                    break;
                }
    std::erase_if(m_secretsBeforeReading,
                  [&](const auto& entry) { return arrived.ids.count(entry.first.first) > 0; });
    // A secret read again after the shop refused the one it had: another copy's is taken, unless
    // one was typed here since (or the sheet is open).
    for (const auto& [key, value] : arrived.found)
        if (const auto refused = m_secretsRefused.find({key.shopId, key.kind});
            refused != m_secretsRefused.end() && refused->second != value && !isBeingEdited(key.shopId))
            for (XQWoo& woo : m_wooList)
                if (woo.id == key.shopId && XQShopSecretsLedger::bindingOf(woo) == key.binding) {
                    std::string* secret = xq::shopSecretOf(woo, key.kind);
                    if (secret && *secret == refused->second) {
                        *secret = value;
                        m_file.secrets().tookFromStore(woo, key.kind);
                        replaced[key.shopId].push_back(key.kind);
                    }
                    break;
                }
    std::erase_if(m_secretsRefused,
                  [&](const auto& entry) { return arrived.ids.count(entry.first.first) > 0; });
    XQShopSecretsLedger::fillSecrets(m_wooList, arrived);
    noteSecretsArrived(arrived.ids);
    // A store made with another secret than the one that arrived goes: the shop's stores, and what
    // they make (order search, uploads), sign in with the secret the record now has.
    // (The selected shop's follow below.)
    for (const auto& id : arrived.ids)
        followRecord(id, isBeingEdited(id));
    tellSecretsReplaced(replaced);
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

XQWooStoreManager::Renames XQWooStoreManager::save(std::chrono::milliseconds lockWait) {
    const XQShopListFile::Saved saved = m_file.save(m_wooList, m_currentStoreId, lockWait);
    // The list's lock is let go: what the merge did is followed now, other copies not waiting.
    if (saved.merge)
        followMerge(*saved.merge);
    emit didSave();
    followCurrentAfterMerge();
    return saved.merge ? saved.merge->renamed : Renames{};
}

bool XQWooStoreManager::saveNow() {
    if (m_file.pending())
        retrySave();
    return !m_file.pending();
}

void XQWooStoreManager::giveUpPendingSave() {
    m_file.giveUp();
}

void XQWooStoreManager::followMerge(const XQShopListFile::Merge& merge) {
    // A shop of this copy's that took a new id: its stores, made under the old id, belong to no
    // shop now (the old id is another copy's shop); the chain makes new ones under the new id. The
    // coupon list saved under the old id is the other copy's shop's now: it stays, and this copy's
    // old store saves nothing more over it. An open edit's mark follows the shop.
    for (const auto& [from, to] : merge.renamed) {
        if (const auto coupons = m_couponStoreList.find(from); coupons != m_couponStoreList.end()) {
            coupons->second->stopSaving();
            m_couponStoreList.erase(coupons);
        }
        m_wooStoreList.erase(from);
        if (const auto edit = m_editing.extract(from)) {
            OpenEdit open = std::move(edit.mapped());
            if (open.before)
                open.before->id = to;
            m_editing[to] = std::move(open);
        }
    }
    followOpenEdits();
    for (const auto& [from, to] : merge.renamed)
        emit shopRenamed(from, to);
    m_awaitingSecrets.insert(merge.awaitingSecrets.begin(), merge.awaitingSecrets.end());
    std::set<std::string> arrived;
    for (const auto& id : merge.taken)
        if (!merge.awaitingSecrets.count(id))
            arrived.insert(id);
    noteSecretsArrived(arrived);
    for (const auto& id : merge.taken)
        if (followRecord(id, isBeingEdited(id)) && id == m_currentStoreId)
            m_currentFollowsMerge = true;
    const auto findIn = [](const std::vector<XQWoo>& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const XQWoo& w) { return w.id == id; });
    };
    // What the other copy changed in a shop whose sheet is open, the sheet says; a secret read anew
    // for the address and key the shop had is compared, once it is in, with the one it had.
    std::map<std::string, std::vector<xq::XQCredentialStore::Kind>> replaced;
    for (const auto& id : merge.taken) {
        const auto was = findIn(merge.before, id);
        const auto now = findIn(m_wooList, id);
        if (was == merge.before.end() || now == m_wooList.end())
            continue;
        if (const auto edit = m_editing.find(id); edit != m_editing.end()) {
            const auto wpUser = [](const XQWoo& woo) {
                return woo.wpUser ? woo.wpUser->user : std::string();
            };
            const std::pair<const char*, bool> fields[] = {{"title", was->title != now->title},
                                                           {"serverUrl", was->serverUrl != now->serverUrl},
                                                           {"user", was->user.user != now->user.user},
                                                           {"wpUser", wpUser(*was) != wpUser(*now)}};
            auto& changed = edit->second.changedThere;
            for (const auto& [field, differs] : fields)
                if (differs && std::find(changed.begin(), changed.end(), field) == changed.end())
                    changed.push_back(field);
        }
        if (XQShopSecretsLedger::bindingOf(*was) != XQShopSecretsLedger::bindingOf(*now))
            continue;
        for (const auto kind : xq::shopSecretKinds) {
            const std::string* had = xq::shopSecretOf(*was, kind);
            const std::string* has = xq::shopSecretOf(*now, kind);
            if (!had || had->empty())
                continue;
            if (merge.awaitingSecrets.count(id))
                m_secretsBeforeReading[{id, kind}] = *had;
            else if (has && !has->empty() && *has != *had)
                replaced[id].push_back(kind);
        }
    }
    forgetRemovedShops(merge.before);
    // The file dropped a current shop the other copy removed, or renamed this copy's: the current
    // stores follow.
    if (merge.selectionChanged)
        m_currentFollowsMerge = true;
    m_mergedSinceNotice = true;
    // Where another copy's later change of a field won over this copy's, the window says so; and
    // where a secret typed here was left behind by another copy's change of the shop's address or
    // key.
    QStringList told;
    for (const auto& [id, fields] : merge.overruled) {
        const auto record =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
        if (record == m_wooList.end() || fields.empty())
            continue;
        told.append(QStringLiteral("Another copy of XQWooTest changed the %1 of “%2” after this one did: "
                                   "its change was kept.")
                        .arg(fieldsText(fields), QString::fromStdString(record->title)));
    }
    for (const auto& id : merge.typedSecretsLeft)
        if (const QString line = typedSecretLeftText(id); !line.isEmpty())
            told.append(line);
    for (const auto& title : merge.typedSecretsOfRemoved)
        told.append(removedShopText(title));
    if (!told.isEmpty()) {
        setMergeNotice(told.join(QLatin1Char(' ')));
        log(*m_mergeNotice);
    }
    tellSecretsReplaced(replaced);
    // An open sheet drops a secret typed for the address and key the shop had (and says so).
    for (const auto& id : merge.taken) {
        const auto was = findIn(merge.before, id);
        const auto now = findIn(m_wooList, id);
        if (was != merge.before.end() && now != m_wooList.end() &&
            XQShopSecretsLedger::bindingOf(*was) != XQShopSecretsLedger::bindingOf(*now))
            emit bindingTakenFromAnotherCopy(id);
    }
}

QString XQWooStoreManager::typedSecretLeftText(const std::string& id) const {
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    if (record == m_wooList.end())
        return {};
    return QStringLiteral("Another copy of XQWooTest changed the server URL or the consumer key of “%1”: "
                          "the secret typed for the ones before was not kept. Type it again.")
        .arg(QString::fromStdString(record->title));
}

void XQWooStoreManager::tellTypedSecretLeftBehind(const std::string& id) {
    addToMergeNotice(typedSecretLeftText(id));
}

QString XQWooStoreManager::removedShopText(const std::string& title) {
    return QStringLiteral("Another copy of XQWooTest removed “%1”: the secret typed for it was not kept.")
        .arg(title.empty() ? QStringLiteral("Untitled Store") : QString::fromStdString(title));
}

void XQWooStoreManager::tellTypedSecretOfRemovedShop(const std::string& id) {
    if (const auto before = recordBeforeEditing(id))
        addToMergeNotice(removedShopText(before->title));
}

void XQWooStoreManager::addToMergeNotice(const QString& line) {
    // Beside what the same save told already.
    if (line.isEmpty() || (m_mergeNotice && m_mergeNotice->contains(line)))
        return;
    setMergeNotice(m_mergeNotice ? *m_mergeNotice + QLatin1Char(' ') + line : line);
    log(line);
}

void XQWooStoreManager::tellSecretsReplaced(
    const std::map<std::string, std::vector<xq::XQCredentialStore::Kind>>& replaced) {
    for (const auto& [id, kinds] : replaced) {
        const auto record =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
        if (record == m_wooList.end() || kinds.empty())
            continue;
        QStringList names;
        for (const auto kind : kinds)
            names << (kind == xq::XQCredentialStore::Kind::ConsumerSecret
                          ? QStringLiteral("consumer secret")
                          : QStringLiteral("WordPress password"));
        const QString used = names.size() > 1 ? QStringLiteral("its secrets are the ones used from now on.")
                                              : QStringLiteral("its secret is the one used from now on.");
        addToMergeNotice(
            QStringLiteral("Another copy of XQWooTest changed the %1 of “%2”: %3")
                .arg(names.join(QStringLiteral(" and ")), QString::fromStdString(record->title), used));
    }
}

QString XQWooStoreManager::changedWhileEditing(const std::string& id) const {
    const auto edit = m_editing.find(id);
    if (edit == m_editing.end() || edit->second.changedThere.empty())
        return {};
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    if (record == m_wooList.end())
        return {};
    const auto& changed = edit->second.changedThere;
    QString text = QStringLiteral("Another copy of XQWooTest changed the %1 of “%2” while its settings were "
                                  "open here: the fields show its change.")
                       .arg(fieldsText(changed), QString::fromStdString(record->title));
    if (std::find(changed.begin(), changed.end(), "serverUrl") != changed.end() ||
        std::find(changed.begin(), changed.end(), "user") != changed.end())
        text += QStringLiteral(" A secret typed here now is for its server URL and consumer key.");
    return text;
}

void XQWooStoreManager::setMergeNotice(std::optional<QString> notice) {
    if (notice == m_mergeNotice)
        return;
    m_mergeNotice = std::move(notice);
    emit mergeNoticeChanged();
}

void XQWooStoreManager::followCurrentAfterMerge() {
    // Inside the chain's own setWooStore, the chain follows once that step is done.
    if (!m_currentFollowsMerge || m_isSettingWooStore || m_ending)
        return;
    m_currentFollowsMerge = false;
    setWooStore();
    bindCurrentStores();
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

void XQWooStoreManager::retrySave() {
    m_mergedSinceNotice = false;
    save();
    // What another copy changed came in with the merge: the screens show it.
    if (m_mergedSinceNotice)
        QMetaObject::invokeMethod(
            this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

void XQWooStoreManager::setWooList(std::vector<XQWoo> list) {
    setMergeNotice(std::nullopt);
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
    setMergeNotice(std::nullopt);
    std::string id = woo.id;
    m_wooList.push_back(std::move(woo));
    // The saves of the chain hand back the ids they gave this copy's shops.
    for (const auto& [from, to] : runChangeChain())
        if (from == id)
            id = to;
    return id;
}

void XQWooStoreManager::removeStores(const std::string& id) {
    setMergeNotice(std::nullopt);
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
    std::erase_if(m_secretsBeforeReading, [&](const auto& entry) { return !listed(entry.first.first); });
    std::erase_if(m_secretsRefused, [&](const auto& entry) { return !listed(entry.first.first); });
}

void XQWooStoreManager::readSecretsAfterRefusal(const std::string& id) {
    // Only a keyring that answers and keeps secrets past the run holds what another copy kept; a
    // shop being edited, or whose secrets are on their way or read again already, waits for those.
    const auto asking = [&](const auto& entry) { return entry.first.first == id; };
    if (m_ending || isBeingEdited(id) || awaitsSecrets(id) ||
        std::any_of(m_secretsRefused.begin(), m_secretsRefused.end(), asking) ||
        m_credentials->availability() != xq::XQCredentialStore::Availability::answering ||
        !m_credentials->persistent())
        return;
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    if (record == m_wooList.end())
        return;
    for (const auto kind : xq::shopSecretKinds)
        if (const std::string* secret = xq::shopSecretOf(*record, kind); secret && !secret->empty())
            m_secretsRefused[{id, kind}] = *secret;
    if (std::any_of(m_secretsRefused.begin(), m_secretsRefused.end(), asking))
        readSecretsAgain({id});
}

void XQWooStoreManager::setCurrentStoreId(std::optional<std::string> id) {
    m_currentStoreId = std::move(id);
    // A shop whose secret the keyring did not hold when it was read may hold it now: another copy
    // that added the shop keeps its secret when its sheet closes, after this copy took the shop's
    // record in. The keyring is asked once more as the shop is selected; until it answers, the
    // shop waits for its secret rather than saying it was not kept.
    if (m_currentStoreId && secretNotKept(*m_currentStoreId) &&
        m_credentials->availability() == xq::XQCredentialStore::Availability::answering &&
        m_credentials->persistent()) {
        m_awaitingSecrets.insert(*m_currentStoreId);
        readSecretsAgain({*m_currentStoreId});
    }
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
    setMergeNotice(std::nullopt);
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

XQWooStoreManager::Renames XQWooStoreManager::runChangeChain() {
    Renames renames = setWooStore();
    bindCurrentStores();
    const Renames saved = saveAndNotify();
    renames.insert(renames.end(), saved.begin(), saved.end());
    return renames;
}

XQWooStoreManager::Renames XQWooStoreManager::insertWooStore(const std::string& id,
                                                             std::shared_ptr<XQWooStore> store) {
    m_wooStoreList[id] = std::move(store);
    return runChangeChain();
}

XQWooStoreManager::Renames XQWooStoreManager::insertCouponStore(const std::string& id,
                                                                std::shared_ptr<XQWooCouponStore> store) {
    m_couponStoreList[id] = std::move(store);
    return runChangeChain();
}

XQWooStoreManager::Renames XQWooStoreManager::setWooStore() {
    if (m_isSettingWooStore)
        return {};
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
        return {};
    }
    Renames renames;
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
    // Asked before each store is made: the save that follows making one may take in another copy's
    // change of the shop, whose secret is then on its way.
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
            renames = insertWooStore(id, std::move(store));
            // The save that insertion ran took in another copy's changes, which took the shop
            // from the selection or gave it another id: the chain follows the selection as it now
            // stands (followCurrentAfterMerge), nothing more is made for this id.
            if (m_currentStoreId != id) {
                m_currentWooStore.reset();
                m_currentCouponStore.reset();
                return renames;
            }
            // Or it dropped the store just made (the record it was made from changed there): the
            // current stores are the cached ones, if any.
            const auto kept = m_wooStoreList.find(id);
            m_currentWooStore = kept == m_wooStoreList.end() ? nullptr : kept->second;
        }
    }

    const auto cachedCoupons = m_couponStoreList.find(id);
    m_currentCouponStore = cachedCoupons == m_couponStoreList.end() ? nullptr : cachedCoupons->second;
    if (!m_currentCouponStore && standing()) {
        if (const auto record = findRecord()) {
            log(QStringLiteral("Initializing XQWooCouponStore for ") + QString::fromStdString(record->title));
            auto store = m_factory->makeCouponStore(*record);
            m_currentCouponStore = store;
            const Renames inserted = insertCouponStore(id, std::move(store));
            renames.insert(renames.end(), inserted.begin(), inserted.end());
        }
    }
    return renames;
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
    // Another copy may have kept the secret the shop takes since this copy read it.
    if (m_currentStoreId) {
        const auto refused = [this, id = *m_currentStoreId] { readSecretsAfterRefusal(id); };
        if (m_currentWooStore)
            m_cancellables.push_back(
                connect(m_currentWooStore.get(), &XQWooStore::credentialsRefused, this, refused));
        if (m_currentCouponStore)
            m_cancellables.push_back(
                connect(m_currentCouponStore.get(), &XQWooCouponStore::credentialsRefused, this, refused));
    }
}

XQWooStoreManager::Renames XQWooStoreManager::saveAndNotify() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
    return save();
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
