// The name and text of the exception a call throws, for comparing whole messages.
#pragma once

#include "Exception.h"

#include <functional>
#include <string>

namespace TestFailure {

inline std::string of(const std::function<void()>& call) {
    try {
        call();
    } catch (const NexlorCorelib::Exception& e) {
        return e.name() + ":" + e.getText(false);
    }
    return "no failure";
}

} // namespace TestFailure
