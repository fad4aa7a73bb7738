#include "XQWooProductComplementaryDataStore.h"

#include "XQLog.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQText.h"

#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace xq {

// Uploads, one after another off the main thread, in the order they were handed in: two uploads
// of one record can never overtake each other.
class SerialUploads : public std::enable_shared_from_this<SerialUploads> {
public:
    explicit SerialUploads(std::shared_ptr<LedraClient> client) : m_client(std::move(client)) {}

    void enqueue(XQWooProductComplementaryData record) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(record));
        if (!m_running) {
            m_running = true;
            Queue::execute(Queue::Priority::normal, [self = shared_from_this()] { self->drain(); });
        }
    }

    bool waitIdle(int msecs) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(msecs), [&] { return !m_running; });
    }

private:
    void drain() {
        for (;;) {
            XQWooProductComplementaryData record;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty()) {
                    m_running = false;
                    m_idle.notify_all();
                    return;
                }
                record = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // A failed write is not retried: the next change of the record, or a later start-up
            // merge that finds the local copy later, uploads it again.
            record.uploadToLedra(*m_client);
        }
    }

    std::shared_ptr<LedraClient> m_client;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<XQWooProductComplementaryData> m_queue;
    bool m_running = false;
};

} // namespace xq

namespace {

// A record that recordIndex() makes before the start-up merge has changed nothing yet: it carries
// the reference date, which every real change is later than.
const xq::Date unchangedDate = xq::Date::fromReference(0);

std::vector<XQWooProductComplementaryData> decodeSavedList(const nlohmann::json& saved) {
    if (!saved.is_object())
        throw std::runtime_error("the saved extra product data is not an object");
    const auto name = saved.find("configurationName");
    if (name == saved.end() || !name->is_string())
        throw std::runtime_error("configurationName is missing");
    const auto list = saved.find("dataList");
    if (list == saved.end() || !list->is_array())
        throw std::runtime_error("dataList is missing");
    std::vector<XQWooProductComplementaryData> records;
    for (const auto& element : *list)
        records.push_back(XQWooProductComplementaryData::fromJSON(element));
    return records;
}

} // namespace

XQWooProductComplementaryDataStore::XQWooProductComplementaryDataStore(QObject* parent)
    : XQWooProductComplementaryDataStore(Options{}, parent) {}

XQWooProductComplementaryDataStore::XQWooProductComplementaryDataStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.now)
        m_options.now = [] { return xq::Date::now(); };
    m_ledra = m_options.ledra ? m_options.ledra : xq::sharedLedra();
    m_uploads = std::make_shared<xq::SerialUploads>(m_ledra);

    // A saved list that cannot be read in full is moved aside (and one line says so) rather than
    // left to be overwritten by the next save: every launch date and target in it would be lost.
    const auto key = saveableKey();
    if (auto saved = xq::loadSaveable(key)) {
        try {
            m_dataList = decodeSavedList(*saved);
        } catch (const std::exception&) {
            xq::moveSaveableAside(key);
        }
    }

    if (!m_options.downloadAtStart) {
        m_remoteSettled = true;
        return;
    }
    m_startupWait.setSingleShot(true);
    connect(&m_startupWait, &QTimer::timeout, this, [this] {
        if (!m_remoteSettled)
            qCInfo(xq::infoLog,
                   "Extra product data: the record store has not answered yet; edits no longer wait for it.");
        settle();
    });
    m_startupWait.start(int(std::max(0.0, m_options.startupWait) * 1000.0));
    downloadRemoteRecords();
}

XQWooProductComplementaryDataStore::~XQWooProductComplementaryDataStore() {
    // Edits made while the start-up merge was awaited are the user's: they are kept.
    settle();
    for (auto& record : m_dataList)
        if (record.ledraQueue && record.ledraQueue->isPending())
            record.ledraQueue->flush();
    // The last content goes to the disk before the store is gone (and with it, at quit, the
    // process).
    xq::waitForSaves();
    if (!m_uploads->waitIdle(m_options.shutdownUploadWaitMs)) {
        std::printf("Extra product data: the record store did not take the last changes in time; they are "
                    "saved here and go up with the next change or start.\n");
        std::fflush(stdout);
    }
}

xq::SaveableKey XQWooProductComplementaryDataStore::saveableKey() const {
    return xq::SaveableKey{appName, std::nullopt, m_configurationName};
}

xq::Date XQWooProductComplementaryDataStore::now() const {
    return complementaryDataDate(m_options.now());
}

size_t XQWooProductComplementaryDataStore::recordIndex(int64_t productId) {
    for (size_t i = 0; i < m_dataList.size(); ++i)
        if (m_dataList[i].productId == productId)
            return i;
    appendRecord(Record::make(productId, m_remoteSettled ? now() : unchangedDate));
    return m_dataList.size() - 1;
}

std::optional<xq::Date> XQWooProductComplementaryDataStore::eventDate(int64_t productId) const {
    for (const auto& record : m_dataList)
        if (record.productId == productId)
            return record.metadata.eventDate;
    return std::nullopt;
}

void XQWooProductComplementaryDataStore::setTotalSales(int64_t total, int64_t productId) {
    write([this, total, productId] {
        const size_t index = recordIndex(productId);
        changeMetadata(index, [total](Metadata& m) { m.totalSales = total; });
        changeMetadata(index, [this](Metadata& m) { m.lastUpdate = now(); });
    });
}

void XQWooProductComplementaryDataStore::setSalesTarget(int64_t target, int64_t productId) {
    write([this, target, productId] {
        changeMetadata(recordIndex(productId), [target](Metadata& m) { m.salesTarget = target; });
    });
}

void XQWooProductComplementaryDataStore::setEventDate(std::optional<xq::Date> date, int64_t productId) {
    write([this, date, productId] {
        changeMetadata(recordIndex(productId), [date](Metadata& m) { m.eventDate = date; });
    });
}

void XQWooProductComplementaryDataStore::setMetadata(size_t index, Metadata metadata) {
    write([this, index, metadata] { changeMetadata(index, [&metadata](Metadata& m) { m = metadata; }); });
}

void XQWooProductComplementaryDataStore::write(std::function<void()> change) {
    if (m_remoteSettled)
        change();
    else
        m_pendingWrites.push_back(std::move(change));
}

void XQWooProductComplementaryDataStore::changeMetadata(size_t index,
                                                        const std::function<void(Metadata&)>& change) {
    if (index >= m_dataList.size())
        return;
    Record& record = m_dataList[index];
    change(record.metadata);
    // Dates in the form they come back in from the saved file and the record store.
    for (auto* date : {&record.metadata.eventDate, &record.metadata.lastUpdate})
        if (*date)
            **date = complementaryDataDate(**date);
    record.modificationDate = now();
    scheduleUpload(record);
    saveAndNotify();
}

void XQWooProductComplementaryDataStore::scheduleUpload(const Record& record) {
    if (!record.ledraQueue)
        return;
    // The copy travels without the debounce task: the task must stay on the main thread, and a
    // task holding itself would never go.
    Record copy = record;
    copy.ledraQueue.reset();
    auto uploads = m_uploads;
    record.ledraQueue->perform(m_options.uploadDelay,
                               [uploads, copy = std::move(copy)] { uploads->enqueue(copy); });
}

void XQWooProductComplementaryDataStore::appendRecord(Record record) {
    if (!record.ledraQueue)
        record.ledraQueue = std::make_shared<xq::XQPressureTask>();
    m_dataList.push_back(std::move(record));
    saveAndNotify();
}

void XQWooProductComplementaryDataStore::mergeRemoteRecords(const std::vector<Record>& remote) {
    // No machine edits in the future: a row stamped later than a day from now (a clock far off,
    // or a forged row) would win every merge from now on and erase the local record. It is set
    // aside, and said once.
    const xq::Date horizon = now().addingTimeInterval(86400.0);
    for (const Record& r : remote) {
        if (r.modificationDate > horizon) {
            if (m_reportedFutureRows.insert(r.id).second) {
                std::printf("Extra product data: the record store's row %s for product %lld is dated in the "
                            "future; it is ignored.\n",
                            r.id.c_str(), static_cast<long long>(r.productId));
                std::fflush(stdout);
            }
            continue;
        }
        std::optional<size_t> found;
        for (size_t i = 0; i < m_dataList.size(); ++i)
            if (m_dataList[i].productId == r.productId) {
                found = i;
                break;
            }
        if (!found) {
            Record added = r;
            added.ledraQueue = std::make_shared<xq::XQPressureTask>();
            appendRecord(std::move(added));
            continue;
        }
        Record& local = m_dataList[*found];
        if (r.modificationDate > local.modificationDate) {
            // Whole, with a debounce task of its own: an upload the local copy still had pending
            // goes with it.
            Record replacement = r;
            replacement.ledraQueue = std::make_shared<xq::XQPressureTask>();
            local = std::move(replacement);
            saveAndNotify();
        } else if (r.modificationDate < local.modificationDate) {
            scheduleUpload(local);
        }
    }
}

std::optional<std::vector<XQWooProductComplementaryData>>
XQWooProductComplementaryDataStore::getAllLedraRecords(xq::LedraClient& client) {
    xq::LedraQuery query;
    query.table = complementaryDataTable;
    query.useCache = false;
    auto fetched = client.select(query);
    if (!fetched)
        return std::nullopt;
    return decodeLedraRecords(*fetched);
}

void XQWooProductComplementaryDataStore::downloadRemoteRecords() {
    QPointer<XQWooProductComplementaryDataStore> self(this);
    auto client = m_ledra;
    xq::Queue::execute(xq::Queue::Priority::normal, [self, client] {
        auto records = getAllLedraRecords(*client);
        xq::XMain::execute([self, records = std::move(records)]() mutable {
            if (self)
                self->remoteRecordsArrived(std::move(records));
        });
    });
}

void XQWooProductComplementaryDataStore::remoteRecordsArrived(std::optional<std::vector<Record>> records) {
    if (records) {
        mergeRemoteRecords(*records);
    } else {
        std::printf("Extra product data: the record store could not be read; the local data is used.\n");
        std::fflush(stdout);
    }
    settle();
}

void XQWooProductComplementaryDataStore::settle() {
    if (m_remoteSettled)
        return;
    m_remoteSettled = true;
    m_startupWait.stop();
    auto writes = std::move(m_pendingWrites);
    m_pendingWrites.clear();
    for (auto& change : writes)
        change();
    emit remoteSettledChanged();
}

void XQWooProductComplementaryDataStore::saveAndNotify() {
    save();
    notifyChange();
}

void XQWooProductComplementaryDataStore::save() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : m_dataList)
        list.push_back(record.toJSON());
    nlohmann::ordered_json saved = nlohmann::ordered_json::object();
    saved["configurationName"] = m_configurationName;
    saved["dataList"] = std::move(list);
    // Written off the window's thread, in order, the newest content winning (XQSaveable.h).
    xq::saveSaveableLater(saveableKey(), std::move(saved), [path = xq::saveablePath(saveableKey())] {
        std::printf("Extra product data: could not save %s.\n", path.c_str());
        std::fflush(stdout);
    });
}

void XQWooProductComplementaryDataStore::notifyChange() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}
