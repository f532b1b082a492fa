// Common base of the client's time values: a signed 32-bit count of seconds.
#pragma once

#include <cstdint>

namespace Nexlor {

class TimeBase {
public:
    TimeBase() = default;
    explicit TimeBase(std::int32_t seconds) : seconds_(seconds) {}
    virtual ~TimeBase() = default;

    std::int32_t value() const { return seconds_; }
    void setValue(std::int32_t seconds) { seconds_ = seconds; }

protected:
    std::int32_t seconds_ = 0;
};

} // namespace Nexlor
