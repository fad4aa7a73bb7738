// TEMPORARY stand-ins, dropped at the merge.
#include "XQMain.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQText.h"
#include <QCoreApplication>
#include "XQNet.h"
#include <QThreadPool>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
namespace xq {
std::string fixedComma2(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The largest double prints 309 digits before the point, so sign, fraction and terminator
    // still fit.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    std::string s(buf);
    // 1234.5 is printed as "1234.50" and becomes "1234,50"; a locale that prints a comma itself
    // passes through unchanged.
    for (auto& c : s) if (c == '.') c = ',';
    return s;
}
void Queue::execute(bool, std::function<void()> work) {
    // Built on the first call and never deleted; at most four works run at once, and further ones
    // wait in the pool's queue.
    static QThreadPool* pool = [] { auto* p = new QThreadPool; p->setMaxThreadCount(4); return p; }();
    pool->start(std::move(work));
}
std::filesystem::path saveablePath(const SaveableKey& key) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset.
    std::filesystem::path base = xdg && *xdg ? xdg : std::filesystem::path(std::getenv("HOME")) / ".config";
    base /= key.appName;
    if (key.subSettings) base /= *key.subSettings;
    // Shop id "7" of the coupon store ends in XQWooTest/Coupons/7.json.
    return base / (key.configurationName + ".json");
}
std::optional<nlohmann::json> loadSaveable(const SaveableKey& key) {
    std::ifstream in(saveablePath(key));
    if (!in) return std::nullopt;
    // A file that does not parse reads the same as a missing one.
    try { return nlohmann::json::parse(in); } catch (...) { return std::nullopt; }
}
bool saveSaveable(const SaveableKey& key, const nlohmann::json& value) {
    auto path = saveablePath(key);
    // An ofstream creates the file but not its directories.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path);
    out << value.dump();
    return bool(out);
}
void XMain::execute(std::function<void()> work) {
    // Queued even when called on the main thread, so the work runs from the event loop, after the
    // caller has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}
std::optional<std::filesystem::path> moveSaveableAside(const SaveableKey& key) {
    auto path = saveablePath(key);
    // Appended after the extension: 7.json becomes 7.json.unreadable. The error_code overload
    // turns a failed rename into an empty result instead of an exception.
    auto aside = path; aside += ".unreadable";
    std::error_code ec; std::filesystem::rename(path, aside, ec);
    if (ec) return std::nullopt;
    return aside;
}
std::optional<XQNet::Response> XQNet::perform(const Request&) { return std::nullopt; }
bool XQNet::isAcceptedUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }
}
