// A duration of the client's time library, in whole seconds (signed 32-bit).
// Setting it from parts checks days (-24855..24855), hours, minutes, seconds
// in that order and raises the TimeException of the first that is out of range.
#pragma once

#include "TimeBase.h"

#include <string>

namespace Nexlor {

class TimeSpan : public TimeBase {
public:
    TimeSpan() = default;
    explicit TimeSpan(std::int32_t seconds) : TimeBase(seconds) {}
    TimeSpan(int days, int hours, int minutes, int seconds);

    void set(int days, int hours, int minutes, int seconds);

    // ISO-8601 duration: "P", days "D", then "T" and hours "H", minutes "M", seconds "S".
    std::string toText() const;
    // Reads the same form; seconds may have a decimal fraction, which is cut off
    // towards zero ("PT1.5S" is 1 s). Raises TimeException 10 when the text has no "P".
    static TimeSpan fromText(const std::string& text);
};

} // namespace Nexlor
