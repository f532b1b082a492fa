// The date-time conversion of record values: an ordered list of date-time
// match objects whose keys are part names ("year", "month", "day", "hour",
// "minute", "second", "millisecond", "meridian"). The first object that
// matches a value gives the parts; they form a local wall-clock instant whose
// millisecond count, in decimal, replaces the value.
#pragma once

#include "Exception.h"
#include "MatchObject.h"

#include <cstdint>
#include "TimeZone.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Nexlor {

class DateTimeMatcher {
public:
    // A value matched no date-time object, or its month name is not known.
    NEXLOR_EXCEPTION(Unmatched_DateTimeFormat);

    static constexpr int kDefaultYearCutOff = 30;

    void clear();
    void add(MatchObject object) { objects_.push_back(std::move(object)); }
    void setYearCutOff(int cutOff) { yearCutOff_ = cutOff; }
    int yearCutOff() const { return yearCutOff_; }
    // The zone the wall clocks are read in; the local zone unless set.
    void setZone(const NexlorCorelib::TimeZone& zone) { zone_ = zone; }
    void useLocalZone() { zone_.reset(); }
    // Conversion is on when at least one object exists.
    bool enabled() const { return !objects_.empty(); }
    std::size_t size() const { return objects_.size(); }

    // The instant the value names, as decimal milliseconds; parts outside the
    // calendar (month 13, hour 25, a 5-digit year) are refused.
    std::string convert(const std::string& value) const;
    // A time of day ("hour", "minute", "second", "millisecond" parts) as
    // milliseconds; false when no object matches the value. Minutes, seconds
    // and milliseconds beyond their unit are refused.
    bool timeOfDay(const std::string& value, std::int64_t& milliseconds) const;

    // "jan" 1 ... "dec" 12; 0 for anything else.
    static int monthOf(const std::string& name);

private:
    bool parts(const std::string& value, MatchResult& result) const;

    std::vector<MatchObject> objects_;
    int yearCutOff_ = kDefaultYearCutOff;
    std::optional<NexlorCorelib::TimeZone> zone_;
    // The parts of the last value, written over by the next: a conversion
    // allocates nothing for them.
    mutable MatchResult parts_;
};

} // namespace Nexlor
