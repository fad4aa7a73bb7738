#include "XQWooProductComplementaryDataStore.h"

#include "XQLog.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQQuit.h"
#include "XQText.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>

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

// How far after now a remote row may be dated (clocks differ a little) before it is set aside.
constexpr double futureTolerance = 86400.0;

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
    // process); during the quit no longer than what is left of its one bound: a disk that takes
    // its time (a hung network home folder) must not hold the quit. The write goes on meanwhile,
    // and the quit's end (xq::finishQuit) says so when it is still running then.
    if (!xq::waitForSaves(xq::QuitDeadline::allowance(std::chrono::milliseconds::max()))) {
        std::printf("Extra product data: the disk did not take the last changes in time.\n");
        std::fflush(stdout);
    }
    // During the quit no longer than what is left of its one bound.
    const auto uploadWait =
        xq::QuitDeadline::allowance(std::chrono::milliseconds(m_options.shutdownUploadWaitMs));
    if (!m_uploads->waitIdle(int(uploadWait.count()))) {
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

void XQWooProductComplementaryDataStore::setRefusedTarget(int64_t productId,
                                                          std::optional<RefusedTarget> refused) {
    if (refused)
        m_refusedTargets[productId] = std::move(*refused);
    else
        m_refusedTargets.erase(productId);
}

std::optional<XQWooProductComplementaryDataStore::RefusedTarget>
XQWooProductComplementaryDataStore::refusedTarget(int64_t productId) const {
    const auto it = m_refusedTargets.find(productId);
    if (it == m_refusedTargets.end())
        return std::nullopt;
    return it->second;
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
    if (index >= m_dataList.size())
        return;
    // The fields this write changes against the record as it reads now: made again on a merged
    // record, the write leaves the fields the merge brought in as they came.
    const Metadata before = m_dataList[index].metadata;
    write([this, index, before, metadata] {
        changeMetadata(index, [&](Metadata& m) {
            const auto take = [](auto& field, const auto& was, const auto& wanted) {
                if (wanted != was)
                    field = wanted;
            };
            take(m.eventDate, before.eventDate, metadata.eventDate);
            take(m.totalSales, before.totalSales, metadata.totalSales);
            take(m.lastUpdate, before.lastUpdate, metadata.lastUpdate);
            take(m.salesTarget, before.salesTarget, metadata.salesTarget);
            take(m.stockQuantity, before.stockQuantity, metadata.stockQuantity);
        });
    });
}

void XQWooProductComplementaryDataStore::write(std::function<void()> change) {
    change();
    // Shown already; made again, for good, once the merge has run.
    if (!m_remoteSettled)
        m_pendingWrites.push_back(std::move(change));
}

void XQWooProductComplementaryDataStore::takeBackHeldWrites() {
    for (auto& [index, record] : m_heldBase)
        m_dataList[index] = std::move(record);
    m_heldBase.clear();
}

void XQWooProductComplementaryDataStore::changeMetadata(size_t index,
                                                        const std::function<void(Metadata&)>& change) {
    if (index >= m_dataList.size())
        return;
    const bool held = !m_remoteSettled;
    if (held)
        m_heldBase.try_emplace(index, m_dataList[index]);
    Record& record = m_dataList[index];
    change(record.metadata);
    // Dates in the form they come back in from the saved file and the record store.
    for (auto* date : {&record.metadata.eventDate, &record.metadata.lastUpdate})
        if (*date)
            **date = complementaryDataDate(**date);
    record.modificationDate = now();
    if (held) {
        // Shown, not stored: the saved list keeps the record as it was until the write is made
        // again after the merge.
        notifyChange();
        return;
    }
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

// The remote rows of a product, taken in their order against a local copy L, come to: the copy
// that ends in the list is the first of the latest among L and the rows (L first), and an upload
// of it is scheduled when a row after it is earlier than it. So per product it is enough to know
// the first latest row, whether an earlier row follows it, and the earliest row's date (which
// tells whether a local copy at least as late as every row is to be uploaded).
struct XQWooProductComplementaryDataStore::RemoteMerge {
    struct Product {
        // The first of the product's latest rows, with a debounce task of its own.
        Record latest;
        xq::Date earliest;
        // Whether a row after `latest` is earlier than it.
        bool earlierAfterLatest = false;
    };
    // In the order the rows first name the products (the order new products join the list).
    std::vector<Product> products;
    // Rows dated after the horizon: row id and product id, in their order.
    std::vector<std::pair<std::string, int64_t>> futureRows;
};

XQWooProductComplementaryDataStore::RemoteMerge
XQWooProductComplementaryDataStore::planMerge(std::vector<Record> remote, xq::Date horizon) {
    RemoteMerge plan;
    std::unordered_map<int64_t, size_t> byProduct;
    byProduct.reserve(remote.size());
    for (Record& row : remote) {
        if (row.modificationDate > horizon) {
            plan.futureRows.emplace_back(std::move(row.id), row.productId);
            continue;
        }
        const auto [at, first] = byProduct.try_emplace(row.productId, plan.products.size());
        if (first) {
            const xq::Date date = row.modificationDate;
            plan.products.push_back({std::move(row), date, false});
            continue;
        }
        RemoteMerge::Product& product = plan.products[at->second];
        product.earliest = std::min(product.earliest, row.modificationDate);
        if (row.modificationDate > product.latest.modificationDate) {
            product.latest = std::move(row);
            product.earlierAfterLatest = false;
        } else if (row.modificationDate < product.latest.modificationDate) {
            product.earlierAfterLatest = true;
        }
    }
    // Whole, with a debounce task of its own: nothing of the caller's copies comes along.
    for (auto& product : plan.products)
        product.latest.ledraQueue = std::make_shared<xq::XQPressureTask>();
    return plan;
}

void XQWooProductComplementaryDataStore::applyMerge(RemoteMerge plan) {
    // No machine edits in the future: a row stamped later than a day from now (a clock far off,
    // or a forged row) would win every merge from now on and erase the local record. It is set
    // aside, and said once.
    for (const auto& [id, productId] : plan.futureRows)
        if (m_reportedFutureRows.insert(id).second) {
            std::printf("Extra product data: the record store's row %s for product %lld is dated in the "
                        "future; it is ignored.\n",
                        xq::boundedForLog(id).c_str(), static_cast<long long>(productId));
            std::fflush(stdout);
        }

    // The first record of each product, as lookups find it.
    std::unordered_map<int64_t, size_t> local;
    local.reserve(m_dataList.size());
    for (size_t i = 0; i < m_dataList.size(); ++i)
        local.try_emplace(m_dataList[i].productId, i);

    bool changed = false;
    m_dataList.reserve(m_dataList.size() + plan.products.size());
    for (auto& product : plan.products) {
        const auto found = local.find(product.latest.productId);
        if (found == local.end()) {
            m_dataList.push_back(std::move(product.latest));
            changed = true;
            if (product.earlierAfterLatest)
                scheduleUpload(m_dataList.back());
            continue;
        }
        Record& record = m_dataList[found->second];
        if (product.latest.modificationDate > record.modificationDate) {
            // An upload the local copy still had pending goes with it.
            record = std::move(product.latest);
            changed = true;
            if (product.earlierAfterLatest)
                scheduleUpload(record);
        } else if (product.earliest < record.modificationDate) {
            scheduleUpload(record);
        }
    }
    if (changed)
        saveAndNotify();
}

void XQWooProductComplementaryDataStore::mergeRemoteRecords(const std::vector<Record>& remote) {
    applyMerge(planMerge(remote, now().addingTimeInterval(futureTolerance)));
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
    // The clock is the main thread's: the rows are weighed against a day after the start.
    const xq::Date horizon = now().addingTimeInterval(futureTolerance);
    // The fetch, the decoding and the work per row run here; the main thread only sets the outcome
    // against its list, one lookup per product.
    xq::Queue::execute(xq::Queue::Priority::normal, [self, client, horizon] {
        std::optional<RemoteMerge> plan;
        if (auto records = getAllLedraRecords(*client))
            plan = planMerge(std::move(*records), horizon);
        xq::XMain::execute([self, plan = std::move(plan)]() mutable {
            if (self)
                self->remoteRecordsArrived(std::move(plan));
        });
    });
}

void XQWooProductComplementaryDataStore::remoteRecordsArrived(std::optional<RemoteMerge> plan) {
    // The merge is weighed against the list without the held writes; settle() makes them again on
    // its outcome.
    takeBackHeldWrites();
    if (plan) {
        applyMerge(std::move(*plan));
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
    takeBackHeldWrites();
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
    // The list is copied here, without the debounce tasks (they stay on the main thread); its JSON
    // is built and written off the window's thread, in order, the newest content winning
    // (XQSaveable.h). Tens of thousands of records cost the window a copy, not their text.
    // A record a held write changed is saved as it stood before it.
    std::vector<Record> records;
    records.reserve(m_dataList.size());
    for (size_t i = 0; i < m_dataList.size(); ++i) {
        const auto held = m_heldBase.find(i);
        records.push_back(held != m_heldBase.end() ? held->second : m_dataList[i]);
        records.back().ledraQueue.reset();
    }
    xq::saveSaveableBuiltLater(
        saveableKey(),
        [records = std::move(records), name = m_configurationName] {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& record : records)
                list.push_back(record.toJSON());
            nlohmann::ordered_json saved = nlohmann::ordered_json::object();
            saved["configurationName"] = name;
            saved["dataList"] = std::move(list);
            return saved;
        },
        [path = xq::saveablePath(saveableKey())] {
            std::printf("Extra product data: could not save %s.\n", path.c_str());
            std::fflush(stdout);
        });
    emit didSave();
}

void XQWooProductComplementaryDataStore::notifyChange() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}
