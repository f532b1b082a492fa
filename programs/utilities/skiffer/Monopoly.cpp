#include "Monopoly.h"

namespace Nexlor {

Monopoly::Monopoly(std::string name, Mode mode) : name_(std::move(name)), mode_(mode) {
    for (char& c : name_)
        if (c == '/' || c == '\\') c = '_';
}

Monopoly::~Monopoly() {
    while (count_ > 0) relax();
}

bool Monopoly::enforce() {
    if (mode_ == Mode::Unnamed) {
        section_.lock();
        ++count_;
        return true;
    }
    if (count_ > 0) {
        ++count_;
        return true;
    }
    if (!lock_.tryAcquire(name_)) return false;
    count_ = 1;
    return true;
}

bool Monopoly::relax() {
    if (count_ == 0) return true;
    --count_;
    if (mode_ == Mode::Unnamed) section_.unlock();
    else if (count_ == 0) lock_.release();
    return true;
}

} // namespace Nexlor
