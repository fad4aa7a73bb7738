#pragma once

// moc's own preprocessor cannot read the standard library's <compare>, which the dates bring in;
// nothing of them is needed to generate the signals.
#ifndef Q_MOC_RUN
#include "Ledra.h"
#include "XQSaveable.h"
#include "XQWooProductComplementaryData.h"
#endif

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace xq {
class SerialUploads;
}

// The application's extra product data: one record per product, all shops together, saved as the
// configuration ("XQWooTest", no sub-settings, "Default") with the keys "configurationName" and
// "dataList", and mirrored to the record store.
//
// Every change of a record's metadata stamps its modificationDate and schedules its upload, a few
// seconds after the last change of that record (one upload per burst). Every change of the list
// is saved at once and then announced: objectWillChange() is queued on the main thread, so
// observers hear of it after the save. The save hands a copy of the list to the saved
// configurations' writer (xq::saveSaveableBuiltLater), which makes its text and writes it off the
// main thread, in order, the newest content winning; a load of the configuration waits for it,
// and so does the destructor.
//
// At start-up the store fetches every remote record off the main thread, decodes the rows and
// works out there, in one pass, which remote copy of each product counts; on the main thread that
// outcome is set against the list as it then stands (so an edit made meanwhile is weighed like any
// local copy) and comes in as one change: one save, one announcement. The copy with the later
// modificationDate wins whole; a local copy that is later is uploaded.
// Until that merge has run (or the fetch has failed, or the start-up wait has passed), writes
// made through the setters below are held: a product opened right after start-up cannot stamp
// its local record "now" and so win over the launch date and target another machine set. A held
// write shows at once (the list and the reads answer with it, and the change is announced, so a
// date or target the user picked is what the screens show from the moment it was picked), but
// it is neither saved nor uploaded: the saved list keeps each record as it stood before the held
// writes. When the merge runs, it is weighed against the list without them, and then they are
// made again on its outcome, in the order they were made, each stamped, saved and uploaded as
// any write is: only the fields a write changed are written again, so a held write never takes
// back what the merge brought into the record's other fields, and the merge never undoes a held
// write. Records that recordIndex() has to make before then carry 2001-01-01 as their
// modification date, so any remote copy wins over them.
//
// Main thread only.
class XQWooProductComplementaryDataStore : public QObject {
    Q_OBJECT

public:
    using Record = XQWooProductComplementaryData;
    using Metadata = XQWooProductComplementaryData::Metadata;

    static constexpr const char* appName = "XQWooTest";

    // What the store works with; the defaults are the application's.
    struct Options {
        // The record store; nothing: the process-wide client (xq::sharedLedra()).
        std::shared_ptr<xq::LedraClient> ledra;
        // Upload debounce per record, in seconds.
        double uploadDelay = 5.0;
        // How long writes wait at most for the start-up merge, in seconds.
        double startupWait = 15.0;
        // The clock that stamps the records.
        std::function<xq::Date()> now = [] { return xq::Date::now(); };
        // Whether the store fetches the remote records at start-up (off for unit tests that merge
        // by hand; writes then never wait).
        bool downloadAtStart = true;
        // How long the destructor waits for the uploads it sends at shutdown, in milliseconds; during
        // the quit no longer than what is left of its bound (xq::QuitDeadline).
        int shutdownUploadWaitMs = 5000;
    };

    explicit XQWooProductComplementaryDataStore(QObject* parent = nullptr);
    explicit XQWooProductComplementaryDataStore(Options options, QObject* parent = nullptr);
    // Uploads the changes still waiting for their debounce, so that the last edit is not lost.
    ~XQWooProductComplementaryDataStore() override;

    const std::string& configurationName() const { return m_configurationName; }
    xq::SaveableKey saveableKey() const;

    // Every record, in the order they were added. Records are never removed or reordered, so an
    // index stays valid for the run.
    const std::vector<Record>& dataList() const { return m_dataList; }

    // The index of the product's record (the first one with that product id), making the record
    // when there is none (which saves and announces, and uploads nothing).
    size_t recordIndex(int64_t productId);
    // The product's launch date; nothing when it has no record or no launch date. Makes nothing.
    std::optional<xq::Date> eventDate(int64_t productId) const;

    // The writes of the product screens. Each one stamps the record, schedules its upload, saves
    // and announces; before the start-up merge has run they wait for it (see above).
    // Stores the total and the moment of storing it (lastUpdate), making the record if needed.
    void setTotalSales(int64_t total, int64_t productId);
    // Stores the target, unchecked, making the record if needed.
    void setSalesTarget(int64_t target, int64_t productId);
    // Stores or clears the launch date, making the record if needed.
    void setEventDate(std::optional<xq::Date> date, int64_t productId);
    // Replaces the metadata of the record at `index` (the launch-date editor's binding to one
    // record); an index past the end is ignored. What it writes is what differs from the record as
    // it is read now, so a held write made again after the merge changes only those fields.
    void setMetadata(size_t index, Metadata metadata);

    // A target the user typed for a product and the product screen refused, with why: kept for
    // the run (neither saved, uploaded nor announced), so that the product's screen, made anew after
    // a change of tab or shop or following the product again, shows the text as typed with its
    // reason instead of losing it. Nothing clears it but the screen (a target stored, the text
    // dropped).
    struct RefusedTarget {
        QString text;
        QString reason;
    };
    void setRefusedTarget(int64_t productId, std::optional<RefusedTarget> refused);
    std::optional<RefusedTarget> refusedTarget(int64_t productId) const;

    // Whether the start-up merge has run, the fetch has failed or the wait has passed: from then on
    // writes apply at once.
    bool remoteSettled() const { return m_remoteSettled; }
    // How many writes are held for that (each one already shows in the list).
    size_t pendingWrites() const { return m_pendingWrites.size(); }

    // Merges remote records, taken in their order: a product without a local record gets the remote
    // one; a later remote copy replaces the local one whole; an earlier one schedules an upload of
    // the local copy; equal dates change nothing. A remote copy dated more than a day after now is
    // ignored and reported once on the log. When it adds or replaces records it saves and announces
    // once, for all of them.
    void mergeRemoteRecords(const std::vector<Record>& remote);

    // Every record of the remote table, decoded; nothing when the store could not be read.
    // Blocking: for a worker thread.
    static std::optional<std::vector<Record>> getAllLedraRecords(xq::LedraClient& client);

signals:
    void objectWillChange();
    // Each time the list is handed to the saved configurations' writer (tests count the saves of
    // a change).
    void didSave();
    // Once, when writes stop waiting for the start-up merge.
    void remoteSettledChanged();

private:
    // What remote rows come to, per product (defined beside the merge).
    struct RemoteMerge;
    // Works the rows out per product, rows dated after `horizon` set aside. Touches nothing of the
    // store: it runs off the main thread at start-up.
    static RemoteMerge planMerge(std::vector<Record> remote, xq::Date horizon);
    // Sets the outcome against the list as it stands; one save and one announcement for it.
    void applyMerge(RemoteMerge plan);
    void downloadRemoteRecords();
    void remoteRecordsArrived(std::optional<RemoteMerge> plan);
    void settle();
    // Runs the write now; before the start-up merge it shows it and holds it to be made again.
    void write(std::function<void()> change);
    // The records the held writes changed go back to what they were before them.
    void takeBackHeldWrites();
    // Stamps the record, applies the change and schedules the upload; then saves and announces.
    // Before the start-up merge: only stamps, applies and announces, keeping the record as it was.
    void changeMetadata(size_t index, const std::function<void(Metadata&)>& change);
    void scheduleUpload(const Record& record);
    void appendRecord(Record record);
    void saveAndNotify();
    void save();
    void notifyChange();
    xq::Date now() const;

    std::string m_configurationName = "Default";
    std::vector<Record> m_dataList;
    Options m_options;
    std::shared_ptr<xq::LedraClient> m_ledra;
    std::shared_ptr<xq::SerialUploads> m_uploads;
    bool m_remoteSettled = false;
    // Ids of remote rows dated in the future that the log has named already.
    std::set<std::string> m_reportedFutureRows;
    std::vector<std::function<void()>> m_pendingWrites;
    std::map<int64_t, RefusedTarget> m_refusedTargets;
    // The records the held writes changed, as they stood before the first of them, by index: what
    // is saved for them, and what the merge is weighed against.
    std::map<size_t, Record> m_heldBase;
    QTimer m_startupWait;
};
