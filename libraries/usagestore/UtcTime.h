// Instants of the store: milliseconds since 1970-01-01T00:00:00Z. Calendar
// arithmetic in UTC (the reports' periods) and the ISO 8601 texts of the
// report interfaces ("2024-03-05T10:00:00Z").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Nexlor::Usage::UtcTime {

constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kDayMs = 86400000;

enum class Period { Hour, Day, Month };

// "hour", "day" or "month"; nothing for any other text.
std::optional<Period> periodOf(const std::string& name);
// The start of the period that holds the instant, and the start of the next.
std::int64_t floorTo(Period period, std::int64_t ms);
std::int64_t nextAfter(Period period, std::int64_t periodStart);
// The longest a period can be (a month of 31 days).
std::int64_t longest(Period period);

// "YYYY-MM-DDTHH:MM:SSZ" (seconds dropped only never; milliseconds shown when not zero).
std::string format(std::int64_t ms);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" with an
// optional "Z" (always UTC); nothing for anything else.
std::optional<std::int64_t> parse(const std::string& text);

// Days since 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

} // namespace Nexlor::Usage::UtcTime
