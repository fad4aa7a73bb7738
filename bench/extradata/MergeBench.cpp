// The extra product data's start-up merge when other machines left many rows in the record store.
// A real SQLite record store is filled with `rows` records for products 1..rows, as other machines
// upload them; the machine itself holds `local` saved records for products 1..local (the remote
// copy later for even products, the local copy later for every tenth from the first, equal
// otherwise). Then the store starts as the application starts it, and a timer on the window's
// thread (ticking every 5 ms) records the largest gap between two of its ticks until the merged
// list holds every product. One edit after the merge is timed too (a sales figure: two saves of the
// whole list). Prints a Markdown table.
//
//   build/bench/extradata/extradata_merge_bench [rows] [local] [runs]

#include "Ledra.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Record = XQWooProductComplementaryData;
using Store = XQWooProductComplementaryDataStore;

namespace {

const char* const appId = "XQWooCommerce";
const char* const masterTable = "Ledra";

// The moment every record is dated from: an hour before the run.
xq::Date baseDate() {
    static const xq::Date base = complementaryDataDate(xq::Date::now().addingTimeInterval(-3600));
    return base;
}

Record remoteRecord(int64_t product, int64_t local) {
    Record record = Record::make(product, baseDate());
    if (product <= local && product % 2 == 0)
        record.modificationDate = baseDate().addingTimeInterval(60);
    else if (product <= local && product % 10 == 1)
        record.modificationDate = baseDate().addingTimeInterval(-60);
    record.metadata.salesTarget = product * 3;
    record.metadata.totalSales = product % 97;
    record.metadata.lastUpdate = record.modificationDate;
    if (product % 3 == 0)
        record.metadata.eventDate = baseDate().addingTimeInterval(-86400.0 * double(product % 400));
    return record;
}

// The rows as other machines' uploads leave them, written in one transaction (the record store's
// own write opens a connection per record, which would make filling the table the longest part).
void fillRecordStore(const xq::LedraConfig& config, int64_t rows, int64_t local) {
    // The first row through the client, which makes the table.
    xq::Ledra client(appId, xq::Ledra::allUserId, masterTable, config);
    xq::LedraRecord first;
    first.table = complementaryDataTable;
    const Record firstRecord = remoteRecord(1, local);
    first.id = firstRecord.id;
    first.meta64 = firstRecord.meta64();
    if (!client.newRecord(first, true)) {
        std::fprintf(stderr, "could not write the record store: %s\n", client.lastError().c_str());
        std::exit(1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(QString::fromStdString(config.sqlitePath.string()));
        if (!db.open()) {
            std::fprintf(stderr, "could not open %s\n", config.sqlitePath.c_str());
            std::exit(1);
        }
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT INTO \"Ledra\" (app_id, table_name, record_id, user_id, str0, str1, str2, "
                           "str3, str4, num0, "
                           "num1, num2, url, meta64, date0, date1, username, written_at) "
                           "VALUES (?, ?, ?, ?, '', '', '', '', '', 0, 0, 0, '', ?, ?, ?, '', ?)"));
        const double now = xq::Date::now().secondsSince1970;
        for (int64_t product = 2; product <= rows; ++product) {
            const Record record = remoteRecord(product, local);
            insert.bindValue(0, QString::fromLatin1(appId));
            insert.bindValue(1, QString::fromLatin1(complementaryDataTable));
            insert.bindValue(2, QString::fromStdString(record.id));
            insert.bindValue(3, QString::fromStdString(xq::Ledra::allUserId));
            insert.bindValue(4, QString::fromStdString(record.meta64()));
            insert.bindValue(5, now);
            insert.bindValue(6, now);
            insert.bindValue(7, now + double(product) * 1e-3);
            if (!insert.exec()) {
                std::fprintf(stderr, "could not fill the record store: %s\n",
                             insert.lastError().text().toLocal8Bit().constData());
                std::exit(1);
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
}

// The machine's own saved list.
void writeLocalList(int64_t local) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int64_t product = 1; product <= local; ++product) {
        Record record = Record::make(product, baseDate());
        record.metadata.salesTarget = product;
        list.push_back(record.toJSON());
    }
    nlohmann::ordered_json saved;
    saved["configurationName"] = "Default";
    saved["dataList"] = std::move(list);
    xq::saveSaveable({Store::appName, std::nullopt, "Default"}, saved);
}

// The CPU time of the calling thread, in milliseconds: what the window's thread itself spent,
// whatever else the machine is doing.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The largest gap between two ticks of a timer on the window's thread; and the gap in which the
// merge came in (the first tick that finds it done), with the CPU time the thread spent in it.
class Ticker {
public:
    explicit Ticker(std::function<bool()> merged = {}) : m_merged(std::move(merged)) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            m_longest = std::max(m_longest, gap);
            if (m_merged && m_mergeGapMs < 0 && m_merged()) {
                m_mergeGapMs = double(gap) / 1e6;
                m_mergeCpuMs = cpu - m_lastCpu;
            }
            m_lastCpu = cpu;
            m_clock.restart();
        });
        m_lastCpu = threadCpuMs();
        m_clock.start();
        m_timer.start(5);
    }
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed())) / 1e6; }
    double mergeGapMs() const { return m_mergeGapMs; }
    double mergeCpuMs() const { return m_mergeCpuMs; }

private:
    std::function<bool()> m_merged;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_mergeGapMs = -1;
    double m_mergeCpuMs = -1;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int64_t rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int64_t local = argc > 2 ? std::clamp<int64_t>(std::atoi(argv[2]), 0, rows) : 1000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    QTemporaryDir home;
    const fs::path folder = home.path().toStdString();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder / "data").string()));

    std::vector<double> stalls, mergeGaps, mergeGapCpu, idleStalls, merges, fetches, edits, editCpu;
    for (int run = 0; run < runs; ++run) {
        const auto config = xq::LedraConfig::sqlite(folder / ("ledra-" + std::to_string(run) + ".sqlite"));
        fillRecordStore(config, rows, local);
        auto client = std::make_shared<xq::Ledra>(appId, xq::Ledra::allUserId, masterTable, config);
        {
            // The fetch and decoding alone, on this thread, for comparison.
            QElapsedTimer fetch;
            fetch.start();
            const auto fetched = Store::getAllLedraRecords(*client);
            fetches.push_back(double(fetch.nsecsElapsed()) / 1e6);
            if (!fetched || int64_t(fetched->size()) != rows) {
                std::fprintf(stderr, "the record store gave %zu rows, not %lld\n",
                             fetched ? fetched->size() : 0, static_cast<long long>(rows));
                return 1;
            }
        }
        writeLocalList(local);
        {
            // The same timer over two seconds of an idle loop: what the machine's load alone makes
            // of the gaps.
            Ticker idle;
            QElapsedTimer span;
            span.start();
            while (span.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            idleStalls.push_back(idle.longestMs());
        }

        Store::Options options;
        options.ledra = client;
        options.startupWait = 600;
        auto store = std::make_unique<Store>(options);
        Ticker ticker([&] { return int64_t(store->dataList().size()) == rows; });
        QElapsedTimer merge;
        merge.start();
        while (int64_t(store->dataList().size()) < rows && merge.elapsed() < 3'600'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        merges.push_back(double(merge.nsecsElapsed()) / 1e6);
        // The announcement that follows the merge, and what the screens would do with it.
        QCoreApplication::processEvents();
        // The tick after the merge, so that its gap is known.
        while (ticker.mergeGapMs() < 0 && merge.elapsed() < 3'600'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        stalls.push_back(ticker.longestMs());
        mergeGaps.push_back(ticker.mergeGapMs());
        mergeGapCpu.push_back(ticker.mergeCpuMs());
        if (int64_t(store->dataList().size()) != rows || !store->remoteSettled()) {
            std::fprintf(stderr, "the merge did not end with %lld records\n", static_cast<long long>(rows));
            return 1;
        }

        QElapsedTimer edit;
        edit.start();
        const double editCpuBefore = threadCpuMs();
        store->setTotalSales(5, rows / 2);
        editCpu.push_back(threadCpuMs() - editCpuBefore);
        edits.push_back(double(edit.nsecsElapsed()) / 1e6);
        store.reset();
        xq::Queue::waitForIdle();
        std::error_code ec;
        fs::remove(config.sqlitePath, ec);
    }

    std::printf("| measure | median ms | max ms | runs |\n|---|---:|---:|---:|\n");
    std::printf("| longest stall of the window's thread during the start-up merge | %.1f | %.1f | %d |\n",
                median(stalls), maximum(stalls), runs);
    std::printf("| the gap in which the merged list came in | %.1f | %.1f | %d |\n", median(mergeGaps),
                maximum(mergeGaps), runs);
    std::printf("| the CPU time of the window's thread in that gap (taking the merged list in, "
                "saving it once) | %.1f | %.1f | %d |\n",
                median(mergeGapCpu), maximum(mergeGapCpu), runs);
    std::printf("| the same, with no store at work (the machine's own latency) | %.1f | %.1f | %d |\n",
                median(idleStalls), maximum(idleStalls), runs);
    std::printf("| start until every row is merged | %.1f | %.1f | %d |\n", median(merges), maximum(merges),
                runs);
    std::printf("| of which: fetch and decode alone (measured apart) | %.1f | %.1f | %d |\n", median(fetches),
                maximum(fetches), runs);
    std::printf("| one sales figure stored after the merge (two saves of the list) | %.2f | %.2f | %d |\n",
                median(edits), maximum(edits), runs);
    std::printf("| the same, CPU time of the window's thread | %.2f | %.2f | %d |\n", median(editCpu),
                maximum(editCpu), runs);
    return 0;
}
