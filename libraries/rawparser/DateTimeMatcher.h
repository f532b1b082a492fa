// The date-time conversion of record values: an ordered list of date-time
// match objects whose keys are part names ("year", "month", "day", "hour",
// "minute", "second", "millisecond", "meridian"). The first object that
// matches a value gives the parts; they form a local wall-clock instant whose
// millisecond count, in decimal, replaces the value. An object whose
// expression is a fixed form (see DateTimeForm.h) is matched as that form.
#pragma once

#include "Exception.h"
#include "DateTimeForm.h"
#include "MatchObject.h"

#include <cstdint>
#include "TimeZone.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nexlor {

class DateTimeMatcher {
public:
    // A value matched no date-time object, or its month name is not known.
    NEXLOR_EXCEPTION(Unmatched_DateTimeFormat);

    static constexpr int kDefaultYearCutOff = 30;

    void clear();
    void add(MatchObject object);
    void setYearCutOff(int cutOff) { yearCutOff_ = cutOff; }
    int yearCutOff() const { return yearCutOff_; }
    // The zone the wall clocks are read in; the local zone unless set.
    void setZone(const NexlorCorelib::TimeZone& zone) {
        zone_ = zone;
        forgetHours();
    }
    void useLocalZone() {
        zone_.reset();
        forgetHours();
    }
    // Conversion is on when at least one object exists.
    bool enabled() const { return !objects_.empty(); }
    std::size_t size() const { return objects_.size(); }
    // How many of the objects are matched as fixed forms.
    std::size_t fixedForms() const;

    // The instant the value names, as decimal milliseconds; parts outside the
    // calendar (month 13, hour 25, a 5-digit year) are refused.
    std::string convert(const std::string& value) const;
    // The same, written into `out` (which keeps its storage).
    void convert(std::string_view value, std::string& out) const;
    // The instant the value names (milliseconds of the core epoch).
    std::uint64_t instantOf(std::string_view value) const;
    // A time of day ("hour", "minute", "second", "millisecond" parts) as
    // milliseconds; false when no object matches the value. Minutes, seconds
    // and milliseconds beyond their unit are refused.
    bool timeOfDay(std::string_view value, std::int64_t& milliseconds) const;

    // "jan" 1 ... "dec" 12; 0 for anything else.
    static int monthOf(const std::string& name);

private:
    // What a key names.
    enum class Part : std::uint8_t { Year, Month, Day, Hour, Minute, Second, Millisecond, Meridian, Other, Unnamed };
    static Part partNamed(std::string_view name);
    struct Object {
        MatchObject object;
        std::optional<DateTimeForm> form;
        // The part each group gives (group 1 first), for the form.
        std::vector<Part> groups;
    };
    // Hands each named part the first matching object gives, in group order,
    // to `visit(part, text)`; false when no object matches the value.
    template <typename Visit>
    bool visitParts(std::string_view value, Visit visit) const;
    // The instant of a wall clock in the zone. The instants of the starts of
    // the last hours asked for are kept, each while the zone's offset stays
    // the same through that hour: the values of a log come hour after hour
    // (a line's start and end may lie in different hours).
    std::uint64_t wallClockInstant(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                   std::int64_t minute, std::int64_t second, std::int64_t millisecond) const;

    std::vector<Object> objects_;
    int yearCutOff_ = kDefaultYearCutOff;
    std::optional<NexlorCorelib::TimeZone> zone_;
    // The parts of the last value, written over by the next: a conversion
    // allocates nothing for them.
    mutable MatchResult parts_;
    mutable std::vector<DateTimeForm::Span> spans_;
    struct HourStart {
        std::int64_t year = 0, month = 0, day = 0, hour = -1;
        std::uint64_t instant = 0;
        NexlorCorelib::TimeZone zone;
    };
    static constexpr std::size_t kHoursKept = 4;
    mutable HourStart hours_[kHoursKept];
    mutable std::size_t nextHour_ = 0;
    void forgetHours() const {
        for (auto& hour : hours_) hour = {};
    }
};

} // namespace Nexlor
