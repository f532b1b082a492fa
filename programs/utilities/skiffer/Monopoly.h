// Single-instance guard. Named mode holds a machine-wide lock under the name
// (slashes and backslashes become "_"); unnamed mode a process-local one.
// enforce() fails when someone else holds it; the holder may enforce again,
// which only raises the count; relax() lowers it and lets go at 0.
#pragma once

#include "platform/NamedLock.h"

#include <mutex>
#include <string>

namespace Nexlor {

class Monopoly {
public:
    enum class Mode { Named, Unnamed };

    explicit Monopoly(std::string name, Mode mode = Mode::Named);
    ~Monopoly();
    Monopoly(const Monopoly&) = delete;
    Monopoly& operator=(const Monopoly&) = delete;

    bool enforce();
    bool relax();

    const std::string& name() const { return name_; }
    int count() const { return count_; }

private:
    std::string name_;
    Mode mode_;
    int count_ = 0;
    Platform::NamedLock lock_;
    std::recursive_mutex section_;
};

} // namespace Nexlor
