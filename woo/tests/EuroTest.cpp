/*
 * Checks formatEuro, which picks its format by the size of the amount: two decimals below 100,
 * none below 1000, and thousands with two decimals and a "k" from there on. A table fixes the
 * boundaries, a second test compares the rounding with snprintf, and a third switches the process
 * locale to prove that the decimal separator does not follow it.
 */
#include "XQEuro.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <locale.h>
#include <ostream>
#include <string>

namespace {

struct EuroCase {
    double amount;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and shows the amount instead of the raw bytes
// of the struct.
void PrintTo(const EuroCase& c, std::ostream* out) {
    *out << c.amount;
}

class EuroText : public testing::TestWithParam<EuroCase> {};

TEST_P(EuroText, FormatsAsDocumented) {
    EXPECT_EQ(formatEuro(GetParam().amount), GetParam().text);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Table, EuroText,
                         testing::Values(EuroCase{0, "0.00 €"}, EuroCase{12.5, "12.50 €"},
                                         EuroCase{-50, "-50.00 €"}, EuroCase{99.99, "99.99 €"},
                                         // The format is chosen on the unrounded value.
                                         EuroCase{99.999, "100.00 €"}, EuroCase{-99.999, "-100.00 €"},
                                         EuroCase{100, "100 €"}, EuroCase{-100, "-100 €"},
                                         EuroCase{999.4, "999 €"}, EuroCase{999.6, "1000 €"},
                                         EuroCase{1000, "1.00k €"}, EuroCase{-1000, "-1.00k €"},
                                         EuroCase{12345.678, "12.35k €"}, EuroCase{-1500, "-1.50k €"},
                                         EuroCase{1234567.0, "1234.57k €"}, EuroCase{nan, "nank €"},
                                         EuroCase{inf, "infk €"}, EuroCase{-inf, "-infk €"}));

// Rounding must be the C library's, digit for digit: halfway cases, values just below a tie in
// binary, negative zero, huge values.
TEST(EuroTextRounding, MatchesPrintfInTheCLocale) {
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(c, nullptr);
    // Switches only the calling thread, so snprintf below uses a full stop whatever the process
    // locale is.
    locale_t previous = uselocale(c);
    // 0.125 and 100.5 are exact ties in binary and go to the even neighbour, "0.12" and "100";
    // 2.675 is stored slightly below the tie and gives "2.67".
    const double amounts[] = {0.005,  0.015,     0.125,   0.375, 2.675,  1.005,  -0.0,   -0.004,
                              99.995, 99.994999, 100.5,   101.5, 102.5,  999.5,  998.5,  1004.999,
                              1005.0, 2500.5,    99999.5, 1e20,  -1e300, 5e-324, 12.345, 0.1 + 0.2};
    for (double amount : amounts) {
        char expected[512];
        // The size picks the format, but the signed amount is printed, so -0.004 gives "-0.00 €".
        const double m = std::fabs(amount);
        if (m < 100)
            std::snprintf(expected, sizeof expected, "%.2f €", amount);
        else if (m < 1000)
            std::snprintf(expected, sizeof expected, "%.0f €", amount);
        else
            std::snprintf(expected, sizeof expected, "%.2fk €", amount / 1000);
        EXPECT_EQ(formatEuro(amount), expected) << "amount " << amount;
    }
    // The old locale has to be back in place before the temporary one is freed.
    uselocale(previous);
    freelocale(c);
}

// printf would write "12,50 €" here.
TEST(EuroTextLocale, KeepsTheFullStopUnderADecimalCommaLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr)
        << "the it_IT.UTF-8 locale is missing; scripts/install-deps generates it";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 12.5);
    const std::string localeText = probe;
    // The texts are collected while the locale is active and compared after it has been restored.
    const std::string small = formatEuro(12.5);
    const std::string large = formatEuro(12345.678);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(localeText, "12,50") << "the locale did not take effect";
    EXPECT_EQ(small, "12.50 €");
    EXPECT_EQ(large, "12.35k €");
}

} // namespace
