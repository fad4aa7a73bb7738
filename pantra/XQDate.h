#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace xq {

// A point in time: seconds since 1970-01-01 00:00:00 UTC. The coded forms of the system count
// from the 2001 reference date instead; the conversions below are the only place that knows.
struct Date {
    static constexpr double referenceOffset = 978307200.0; // 2001-01-01 UTC in Unix seconds

    double secondsSince1970 = 0;

    static Date now();
    static Date fromUnix(double seconds) { return Date{seconds}; }
    static Date fromReference(double secondsSince2001) { return Date{secondsSince2001 + referenceOffset}; }
    double timeIntervalSinceReferenceDate() const { return secondsSince1970 - referenceOffset; }
    double timeIntervalSince1970() const { return secondsSince1970; }
    double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    Date addingTimeInterval(double seconds) const { return Date{secondsSince1970 + seconds}; }

    // The date as text by a Unicode date pattern ("dd MMM yy [HH:mm]"), in the process's local
    // time zone and with English month names, whatever the process locale is.
    std::string format(std::string_view pattern) const;
    std::string formatted(std::string_view pattern) const { return format(pattern); }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace xq
