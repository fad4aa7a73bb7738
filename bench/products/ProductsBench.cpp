// Times the products screen offscreen: showing a catalogue of 10,000 products, filtering it on
// each keystroke of a search, showing a product with 5,000 orders, and a refresh that brings the
// same orders again (marked downloading, then done). The orders are dated relative to the run's
// "now", one every two hours backwards, so the windows of the figures hold what they would hold
// on any day. Prints a Markdown table.
//
//   QT_QPA_PLATFORM=offscreen build/bench/products/products_bench [products] [orders] [runs]

#include "XQProductsSamples.h"
#include "XQQueue.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductLineView.h"
#include "XQWooProductsView.h"
#include "XQWooPurchaseView.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace xq::products::samples;

namespace {
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

std::vector<XQWooProduct> catalogue(int count) {
    static const char* words[] = {"Espresso", "Moka", "Mug",    "Filter", "Grinder", "Beans", "Kettle",
                                  "Frother",  "Cup",  "Saucer", "Tamper", "Scale",   "Cream", "Ça Va"};
    std::mt19937 random(7);
    std::vector<XQWooProduct> products;
    products.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string name =
            std::string(words[random() % 14]) + " " + words[random() % 14] + " " + std::to_string(i);
        products.push_back(product(i + 1, name, int64_t(random() % 50) - 5));
    }
    return products;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    XQUIStyle::applyDarkAppearance(app);
    XQUIStyle::setAnimationsEnabled(false);
    const int productCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int orderCount = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    XQWooProductComplementaryDataStore::Options options;
    options.ledra = std::make_shared<NullLedra>();
    options.downloadAtStart = false;
    XQWooProductComplementaryDataStore metadata(options);
    for (int id = 1; id <= productCount; id += 50)
        metadata.setTotalSales(id % 40, id);
    settle();

    const auto products = catalogue(productCount);
    std::vector<double> showTimes, keyTimes, orderTimes, refreshTimes;
    const QString typed = QStringLiteral("espresso mug 12");
    for (int run = 0; run < runs; ++run) {
        auto store = offlineStore(products);
        QElapsedTimer timer;
        timer.start();
        XQWooProductsView view(store, &metadata);
        view.resize(1200, 760);
        view.show();
        settle();
        view.listView()->viewport()->repaint();
        showTimes.push_back(timer.nsecsElapsed() / 1e6);

        // Type the search one character at a time, then erase it the same way.
        QString text;
        std::vector<QString> steps;
        for (QChar c : typed)
            steps.push_back(text += c);
        for (int i = typed.size() - 1; i >= 0; --i)
            steps.push_back(typed.left(i));
        for (const QString& step : steps) {
            timer.restart();
            view.searchField()->setText(step);
            view.listView()->viewport()->repaint();
            keyTimes.push_back(timer.nsecsElapsed() / 1e6);
        }

        // A product with thousands of orders, newest first, dated back from now.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<XQWooOrder> orders;
        orders.reserve(size_t(orderCount));
        for (int i = 0; i < orderCount; ++i) {
            const std::string date =
                now.addSecs(-qint64(i) * 7200).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
            orders.push_back(order(i + 1, 1, std::to_string(10 + i % 90) + ".50",
                                   i % 17 ? "completed" : "refunded", "name" + std::to_string(i), "surname",
                                   1, date));
        }
        std::vector<XQWooAsyncOrderList> marked{{1, XQWooStoreStatus::downloading, orders}};
        std::vector<XQWooAsyncOrderList> fresh{{1, XQWooStoreStatus::done, orders}};
        store->setSelectedProductId(1);
        settle();
        xq::Queue::waitForIdle(10000);
        settle();
        timer.restart();
        store->setOrderList({{1, XQWooStoreStatus::done, orders}});
        settle();
        view.detailView()->orderListView()->viewport()->repaint();
        orderTimes.push_back(timer.nsecsElapsed() / 1e6);

        // A refresh that brings the same orders: the entry is marked, then replaced.
        timer.restart();
        store->setOrderList(std::move(marked));
        settle();
        store->setOrderList(std::move(fresh));
        settle();
        view.detailView()->orderListView()->viewport()->repaint();
        refreshTimes.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("| measure | median ms | max ms | samples |\n|---|---:|---:|---:|\n");
    std::printf("| show the screen with %d products | %.1f | %.1f | %zu |\n", productCount, median(showTimes),
                maximum(showTimes), showTimes.size());
    std::printf("| one search keystroke over %d products | %.2f | %.2f | %zu |\n", productCount,
                median(keyTimes), maximum(keyTimes), keyTimes.size());
    std::printf("| show a product with %d orders | %.1f | %.1f | %zu |\n", orderCount, median(orderTimes),
                maximum(orderTimes), orderTimes.size());
    std::printf("| refresh of the same %d orders | %.1f | %.1f | %zu |\n", orderCount, median(refreshTimes),
                maximum(refreshTimes), refreshTimes.size());
    return 0;
}
