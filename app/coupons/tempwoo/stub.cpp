// TEMPORARY stand-ins, dropped at the merge of the shop library.
#include "XQWooAmount.h"
#include "XQWooText.h"
#include <QString>
#include <cctype>
#include <cstdlib>
#include <locale.h>
namespace xq {
std::optional<double> readAmount(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod_l would also take "inf", "nan" and hex such as "0x1F"; this filter refuses them
    // first.
    for (char c : text) if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    // Pins the decimal point to a full stop whatever locale the process runs in; made once and
    // kept.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // Half-read text is refused: "1.2.3" stops after "1.2". So is overflow: "1e999" reads as
    // infinity.
    if (end != copy.c_str() + copy.size() || value > 1.7e308 || value < -1.7e308) return std::nullopt;
    return value;
}
std::string capitalized(std::string_view text) {
    const QString in = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString out;
    bool start = true;
    for (QChar c : in) {
        // Only white space starts a new word: "SUMMER sale" gives "Summer Sale", "per-user" gives
        // "Per-user".
        if (c.isSpace()) { out += c; start = true; }
        else { out += start ? c.toUpper() : c.toLower(); start = false; }
    }
    return out.toStdString();
}
}
