#pragma once

#include <compare>
#include <optional>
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
    // The same in UTC, for texts that leave the machine (file names, logs).
    std::string formatUTC(std::string_view pattern) const;

    // The date that `text` writes in `pattern` (numeric fields only: "yyyy-MM-dd'T'HH:mm:ss.SSS"),
    // read as UTC. The whole text must match: fixed-width fields take exactly their digits, no
    // zone suffix is accepted, and impossible dates (month 13, 30 February, hour 24) give nothing.
    static std::optional<Date> parse(std::string_view text, std::string_view pattern);

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace xq
