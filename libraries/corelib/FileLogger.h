// The one writer of log records: an agent ("file-logger") that takes the
// records of every Logger through the message system, filters them by its own
// level and writes each as one line to "<dir><base>.log", rotating the file
// by size into "<dir><base>-<instant>.log". With the logger thread switched on
// (before enable) records are queued and written by a thread every 100 ms.
// Each opening of the file is headed "Opened log file at"; only taking logging
// up again on the file that was open when it was disabled says "Enabling".
#pragma once

#include "BasicFile.h"
#include "Ims.h"
#include "Logger.h"
#include "ThreadLock.h"
#include "ThreadRunner.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

namespace NexlorCorelib {

class FileLogger : public ImsAgent, public ThreadRunner {
public:
    NEXLOR_EXCEPTION(Enable_AlreadyEnabled);
    NEXLOR_EXCEPTION(Enable_EmptyBaseName);
    NEXLOR_EXCEPTION(Enable_InvalidDir);
    NEXLOR_EXCEPTION(Enable_FailedToRunLoggerThread);
    NEXLOR_EXCEPTION(Level_OutOfBounds);
    NEXLOR_EXCEPTION(Log_FileOpenError);
    NEXLOR_EXCEPTION(Log_FileWriteError);
    NEXLOR_EXCEPTION(Log_RotateError);

    static constexpr std::uint64_t kDefaultRotationSize = 10000000;

    FileLogger();
    ~FileLogger() override;

    void enable(const std::string& directory, const std::string& baseName);
    void disable();
    bool isEnabled() const { return enabled_; }
    void setLevel(int level);
    int level() const { return level_; }
    void setRotationSize(std::uint64_t bytes) { rotationSize_ = bytes; }
    // Switch the logger thread on or off; takes effect at the next enable.
    void setUseThread(bool on) { useThread_ = on; }
    // "<dir><base>.log" once enabled.
    std::string filePath() const { return directory_ + baseName_ + ".log"; }

    // Writes (or queues) one record when the level admits it.
    void take(const LogMessageParameter& record);
    // Records this logger makes about itself (source "FileLogger").
    void logException(int level, const Exception& exception);

    int receiveMessage(ImsMessage& message) override;
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override;

    // The line of a record, as written.
    static std::string formatLine(const LogMessageParameter& record);

protected:
    // The instant used for rotated names (tests fix it).
    virtual std::uint64_t currentInstant() const;

private:
    void write(const LogMessageParameter& record);
    void writeRaw(const std::string& line);
    void openFile();
    void rotate();
    void closeFile();
    int loggerThreadBody(Thread& thread);
    void drainQueue();
    void stopLoggerThread();
    static std::string nowText();

    std::string directory_;
    std::string baseName_;
    std::string lastDisabledPath_; // the open file of the last disable, until the next opening
    BasicFile file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t rotationSize_ = kDefaultRotationSize;
    int level_ = LogLevel::Flood;
    bool enabled_ = false;
    bool useThread_ = false;
    int loggerThread_ = 0;
    ThreadLock fileLock_;
    ThreadLock queueLock_;
    std::list<LogMessageParameter> queue_;
    std::atomic<std::size_t> queued_{0};
    std::uint64_t recordHooks_[2] = {0, 0};
    std::uint64_t levelHook_ = 0;
    Logger self_{"FileLogger"};
    // The console was told that the file cannot be written.
    bool warnedUnwritable_ = false;
};

} // namespace NexlorCorelib
