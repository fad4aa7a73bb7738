#include "XQWooPaging.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<std::size_t> listBudget{XQWooPaging::defaultBudgetBytes};
} // namespace

std::size_t XQWooPaging::budgetBytes() {
    return listBudget.load();
}

void XQWooPaging::setBudgetBytes(std::size_t bytes) {
    listBudget.store(std::max<std::size_t>(bytes, 1));
}

std::string XQWooPaging::budgetText(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}
