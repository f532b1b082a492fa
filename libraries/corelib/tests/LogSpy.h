// Keeps the log records a test produces, as "<level> <filled text>", so that a
// test can ask whether a line was logged at a level.
#pragma once

#include "Ims.h"
#include "Logger.h"

#include <string>
#include <vector>

class LogSpy : public NexlorCorelib::ImsAgent {
public:
    LogSpy() : ImsAgent("spy") { setMessageHook(false, "debug", "*", ""); }
    int receiveHookedMessage(std::uint64_t, NexlorCorelib::ImsMessage& message) override {
        if (auto* record = dynamic_cast<NexlorCorelib::LogMessageParameter*>(message.parameter)) {
            NexlorCorelib::ParamStream parameters = record->parameters;
            lines.push_back(std::to_string(record->level) + " " + parameters.format(record->text));
        }
        return NexlorCorelib::NotHandled;
    }
    bool saw(int level, const std::string& part) const {
        for (const auto& line : lines)
            if (line.rfind(std::to_string(level) + " ", 0) == 0 && line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};
