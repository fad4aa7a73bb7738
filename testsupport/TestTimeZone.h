#pragma once
// Runs a piece of a test in another time zone. The C library reads TZ only when tzset() runs, so
// both the variable and the library's zone change here, and both come back at the end.
//
//     for (const char* zone : xq::test::kOtherTimeZones) {
//         SCOPED_TRACE(zone);
//         xq::test::ScopedTimeZone inZone(zone);
//         ASSERT_TRUE(inZone.isReal());
//         ...
//     }

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace xq::test {

// Zones on either side of UTC, each with summer time.
inline constexpr const char* kOtherTimeZones[] = {"Europe/Rome", "America/Los_Angeles"};

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ"))
            m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // False when the machine does not know the zone (the C library then quietly uses UTC, and a
    // test meant for another zone would prove nothing): the zone is away from UTC in January or
    // in July.
    bool isReal() const {
        for (std::time_t t : {std::time_t(1767225600), std::time_t(1782864000)}) { // 1 Jan, 1 Jul 2026
            std::tm local{};
            if (::localtime_r(&t, &local) && local.tm_gmtoff != 0)
                return true;
        }
        return false;
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace xq::test
