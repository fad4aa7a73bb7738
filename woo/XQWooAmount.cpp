#include "XQWooAmount.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace xq {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the whole text is [sign] digits [. digits] [e [sign] digits], with at least one digit
// before the exponent. Checked before the conversion so that the platform's extras (leading
// white space, hexadecimal, inf, nan) never slip through.
bool isPlainDecimal(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

locale_t posixLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<double> readAmount(std::string_view text) {
    if (!isPlainDecimal(text))
        return std::nullopt;
    // strtod_l needs a terminated text; amounts are short, so a copy costs nothing.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, posixLocale());
    if (end != terminated.c_str() + terminated.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readSalesAmount(std::string_view text) {
    const auto value = readAmount(text);
    if (!value || !(std::fabs(*value) < kSalesAmountLimit))
        return std::nullopt;
    return value;
}

std::string doubleText(double value) {
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Plain notation for the magnitudes of money and counts; beyond 2^53 a double no longer
    // holds every whole number, and below 1e-4 plain digits only get long.
    const bool plain = value == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto result =
        plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
              : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::scientific);
    std::string text(buffer.data(), result.ptr);
    if (plain && std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace xq
