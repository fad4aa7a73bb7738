#include "XQShopListFile.h"

#include "XQFolders.h"
#include "XQShopSecrets.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool listed(const std::vector<XQWoo>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
}

nlohmann::ordered_json listJson(const std::vector<XQWoo>& list) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& woo : list)
        json.push_back(woo);
    return json;
}

} // namespace

XQShopListFile::XQShopListFile(xq::SaveableKey key, std::shared_ptr<xq::XQCredentialStore> credentials,
                               QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_path(xq::saveablePath(m_key)), m_credentials(credentials),
      m_secrets(std::move(credentials)) {
    // A removal of secrets not made goes into the file with the next save, made now; so does the
    // end of a secret's mark once the keyring keeps it.
    connect(&m_secrets, &XQShopSecretsLedger::removalsNotMade, this, &XQShopListFile::retryDue);
    connect(&m_secrets, &XQShopSecretsLedger::secretsConfirmed, this, [this] {
        // A save held back is made with its retry, without the marks.
        if (m_marksOnDisk && !m_pending)
            emit retryDue();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_pending)
            emit retryDue();
    });
}

XQShopListFile::~XQShopListFile() = default;

std::optional<XQShopListFile::Loaded> XQShopListFile::load() {
    const auto saved = xq::loadSaveable(m_key);
    if (!saved)
        return std::nullopt;
    try {
        if (!saved->is_object())
            throw std::runtime_error("not an object");
        const auto list = saved->find("wooList");
        if (list == saved->end() || !list->is_array())
            throw std::runtime_error("no wooList");
        Loaded loaded;
        if (const auto id = saved->find("currentStoreId"); id != saved->end() && !id->is_null())
            loaded.currentStoreId = id->get<std::string>();

        for (const auto& record : *list)
            loaded.list.push_back(record.get<XQWoo>());

        // Secrets the file carries inline leave it only once the credential store keeps them for
        // good; till then they stay in it as they are. The others come from the credential store,
        // off the window's thread when it is a keyring: the window does not wait for them (nor for
        // a prompt the keyring puts up).
        // The removals of secrets an earlier run could not make are made first, if the store
        // answers: a shop listed since under the same id, address and key takes nothing of the
        // removed shop's.
        m_secrets.takeRemovals(saved->value("secretsToRemove", nlohmann::json()));
        m_secrets.handOverRemovals();
        // A list written before secrets were bound: its shops take what was kept for their ids.
        if (!saved->contains("secretsBound"))
            m_secrets.takeUnboundFor(loaded.list);
        // A secret an earlier run typed and never saw kept: the keyring's is the one before it.
        m_secrets.takeUnconfirmed(saved->value("secretsUnconfirmed", nlohmann::json()));
        if (const auto arrived = m_secrets.read(loaded.list)) {
            XQShopSecretsLedger::fillSecrets(loaded.list, *arrived);
            // A list saved before the secrets moved out still carries them; now that the
            // credential store keeps them, the file loses them.
            loaded.saveAgain = arrived->saveAgain;
        } else {
            for (const auto& woo : loaded.list)
                loaded.awaitingSecrets.insert(woo.id);
        }
        return loaded;
    } catch (const std::exception&) {
        // Keep the unreadable file for the user instead of overwriting it with an empty list.
        xq::moveSaveableAside(m_key);
        return Loaded{};
    }
}

nlohmann::ordered_json XQShopListFile::encode(const std::vector<XQWoo>& list,
                                              const std::optional<std::string>& currentStoreId) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["wooList"] = listJson(list);
    if (currentStoreId)
        json["currentStoreId"] = *currentStoreId;
    return json;
}

nlohmann::ordered_json XQShopListFile::fileForm(const std::vector<XQWoo>& list,
                                                const std::optional<std::string>& currentStoreId) const {
    // A selection the list does not hold (a shop removed) is not saved.
    const bool selectionListed = currentStoreId && listed(list, *currentStoreId);
    nlohmann::ordered_json json = encode(list, selectionListed ? currentStoreId : std::nullopt);
    json["wooList"] = xq::withoutSecrets(json["wooList"]);
    m_secrets.fillInline(json["wooList"]);
    if (auto removals = m_secrets.removalsForFile(); !removals.empty())
        json["secretsToRemove"] = std::move(removals);
    if (auto marks = m_secrets.unconfirmedForFile(list); !marks.empty())
        json["secretsUnconfirmed"] = std::move(marks);
    if (m_secrets.unboundTaken())
        json["secretsBound"] = true;
    return json;
}

bool XQShopListFile::save(const std::vector<XQWoo>& list, const std::optional<std::string>& currentStoreId) {
    xq::makePrivateFolders(m_path.parent_path());
    // The secrets go before the file is touched, whatever becomes of it: a consumer secret is shown
    // once, when the shop's keys are made. Off this thread: a slow or locked keyring must not stall
    // the window.
    m_secrets.handOver(list);
    m_secrets.followInline(list);
    const nlohmann::ordered_json form = fileForm(list, currentStoreId);
    const xq::FileWriteResult written = xq::saveSaveableReporting(m_key, form);
    if (!written) {
        // The list stays as it is in memory; the user learns that it is not on disk.
        m_pendingReason = QString::fromStdString(written.failure);
        holdBack(retryAfterFailure);
        setFailure(QStringLiteral("The shop list could not be saved: ") + m_pendingReason);
        return false;
    }
    m_retry.stop();
    m_marksOnDisk = form.contains("secretsUnconfirmed");
    m_written = form;
    m_secrets.written(list);
    m_secrets.handOverRemovals();
    setPending(false);
    setFailure(std::nullopt);
    return true;
}

bool XQShopListFile::rewriteAtEnd(const std::vector<XQWoo>& list,
                                  const std::optional<std::string>& currentStoreId) {
    if (m_pending)
        return false;
    const nlohmann::ordered_json form = fileForm(list, currentStoreId);
    if (form == m_written)
        return true;
    if (!xq::saveSaveableReporting(m_key, form))
        return false;
    m_written = form;
    m_marksOnDisk = form.contains("secretsUnconfirmed");
    return true;
}

void XQShopListFile::holdBack(std::chrono::milliseconds retry) {
    setPending(true);
    // At the next change the owner saves anyway; the timer covers a window left alone.
    m_retry.start(retry);
}

void XQShopListFile::setPending(bool pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void XQShopListFile::giveUp() {
    m_retry.stop();
    setPending(false);
}

void XQShopListFile::setFailure(std::optional<QString> failure) {
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

std::string XQShopListFile::nextFreeId(const std::string& id, const std::set<std::string>& taken) {
    // "New Store 2" counts on from "New Store": a count at the end goes.
    std::string base = id;
    if (const auto space = base.find_last_of(' ');
        space != std::string::npos && space > 0 && space + 1 < base.size() &&
        std::all_of(base.begin() + long(space) + 1, base.end(), [](char c) { return c >= '0' && c <= '9'; }))
        base.resize(space);
    for (int counter = 2;; ++counter)
        if (std::string name = base + " " + std::to_string(counter); !taken.count(name))
            return name;
}
