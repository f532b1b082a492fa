/*
 * Writes log records to a file on behalf of the whole process. Records arrive through hooked
 * messages or receiveMessage, pass the level filter in take, and are either written at once or
 * queued for the logger thread, which drains the queue. write opens the file lazily, rotates it
 * once it has grown past the rotation size and appends one formatted line; file access happens
 * under fileLock_ and the queue is touched only under queueLock_. stopLoggerThread, called by
 * disable and the destructor, writes out whatever is still queued.
 */
#include "FileLogger.h"

#include "DateTime.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Sleep.h"

#include <iostream>

namespace NexlorCorelib {

namespace {
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}
} // namespace

FileLogger::FileLogger() : ImsAgent("file-logger") {
    // The ids tell the hooks apart in receiveHookedMessage and let the destructor remove them.
    recordHooks_[0] = setMessageHook(false, "debug", "debug", "", 1);
    recordHooks_[1] = setMessageHook(false, "debug", "functional", "", 1);
    levelHook_ = setMessageHook(false, "debug", "level", "", 1);
    // The records this logger makes about itself through self_ are sent to this object.
    self_.setTarget(this);
}

FileLogger::~FileLogger() {
    try {
        // Stopping the thread first writes out the queue before the closing line and the close.
        stopLoggerThread();
        ThreadLockGuard guard(fileLock_);
        if (file_.isOpen()) writeRaw("Closing log file at " + nowText());
        enabled_ = false;
        closeFile();
    } catch (...) {
        // The log is going away; there is nobody left to tell.
    }
    // Outside the try, so the hooks are removed even when closing failed.
    for (std::uint64_t id : {recordHooks_[0], recordHooks_[1], levelHook_}) removeMessageHook(id);
}

std::string FileLogger::nowText() {
    return DateTime(DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds())).toText(true, false, false);
}

std::uint64_t FileLogger::currentInstant() const {
    return DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds());
}

void FileLogger::setLevel(int level) {
    // Levels 0 to 8 are accepted here.
    if (level < 0 || level > 8)
        NEXLOR_THROW(Level_OutOfBounds, "@file-logger.level.out-of-bounds{Trying to set an invalid log level (%)};", level);
    level_ = level;
}

void FileLogger::enable(const std::string& directory, const std::string& baseName) {
    if (enabled_) NEXLOR_THROW(Enable_AlreadyEnabled, "@file-logger.enable.already-enabled{Trying to enable when already enabled};");
    if (baseName.empty())
        NEXLOR_THROW(Enable_EmptyBaseName, "@file-logger.enable.empty-base-name{Trying to enable with empty file base name};");
    std::string dir = FileTools::normalisePath(directory);
    // The trailing slash lets filePath simply append "<base>.log"; the directory is checked here,
    // but no file is opened until the first record.
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (!FileTools::isDirectory(dir))
        NEXLOR_THROW(Enable_InvalidDir, "@file-logger.enable.invalid-dir{Trying to enable with invalid log directory \"%\"};", dir);
    directory_ = dir;
    baseName_ = baseName;
    if (useThread_) {
        try {
            loggerThread_ = createThread("logger-thread", [this](Thread& t) { return loggerThreadBody(t); });
            start(loggerThread_);
        } catch (const Exception& e) {
            useThread_ = false;
            loggerThread_ = 0;
            // take drops records while enabled_ is false, so it is set for the fatal record alone;
            // with loggerThread_ back at 0 that record is written directly, opening the file if
            // needed.
            enabled_ = true; // the cause goes to the file directly
            self_.fatal(e);
            enabled_ = false;
            NEXLOR_THROW(Enable_FailedToRunLoggerThread,
                         "@file-logger.enable.failed-to-run-logger-thread{Could not start logger thread};");
        }
    }
    enabled_ = true;
}

void FileLogger::stopLoggerThread() {
    if (loggerThread_ == 0) return;
    int id = loggerThread_;
    // Cleared before stopping so that records arriving meanwhile are written directly instead of
    // queued for a thread that is ending.
    loggerThread_ = 0;
    try {
        stop(id);
    } catch (const Exception&) {
        // Already ended.
    }
    destroyThread(id);
    // Whatever the thread left queued is written here, in the calling thread.
    drainQueue();
}

void FileLogger::disable() {
    if (!enabled_) return;
    stopLoggerThread();
    ThreadLockGuard guard(fileLock_);
    // Only a file that was open here is one that logging can be taken up again on.
    if (file_.isOpen()) {
        writeRaw("Disabling logging to this file at " + nowText());
        // Remembered so that openFile can head a later reopening of the same path with "Enabling
        // logging".
        lastDisabledPath_ = filePath();
    }
    enabled_ = false;
    closeFile();
}

void FileLogger::take(const LogMessageParameter& record) {
    // A record whose level number is above level_ is dropped, as is every record while disabled.
    if (!enabled_ || record.level > level_) return;
    if (loggerThread_ != 0) {
        ThreadLockGuard guard(queueLock_);
        queue_.push_back(record);
        // The counter lets the thread see queued work without taking queueLock_.
        ++queued_;
        return;
    }
    write(record);
}

void FileLogger::logException(int level, const Exception& exception) { self_.logException(level, exception); }

int FileLogger::receiveMessage(ImsMessage& message) {
    auto* record = dynamic_cast<LogMessageParameter*>(message.parameter);
    if (!record) return NotHandled;
    take(*record);
    return Handled;
}

int FileLogger::receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) {
    if (hookId == levelHook_) {
        auto* parameter = dynamic_cast<LogLevelParameter*>(message.parameter);
        if (!parameter) return NotHandled;
        // Unlike setLevel, a level outside 0 to 7 that comes by message is ignored without an
        // error.
        if (parameter->level >= 0 && parameter->level <= 7) level_ = parameter->level;
        return Handled;
    }
    if (hookId != recordHooks_[0] && hookId != recordHooks_[1]) return NotHandled;
    auto* record = dynamic_cast<LogMessageParameter*>(message.parameter);
    if (!record) return NotHandled;
    try {
        take(*record);
    } catch (const Exception& e) {
        // A log call must not fail its caller; the trouble is told once where a
        // person sees it (the messages themselves belong in the file).
        if (!warnedUnwritable_)
            std::cerr << "WARNING: the log file cannot be written, log messages are lost: " << e.oneLine() << "\n";
        // The console is warned at most once per logger; later failures are swallowed silently.
        warnedUnwritable_ = true;
    }
    return Handled;
}

std::string FileLogger::formatLine(const LogMessageParameter& record) {
    std::string name = logLevelName(record.level);
    // Names of levels below Info are upper-cased; the name is padded to 8 characters and the
    // thread, process and source part to 37.
    if (record.level < LogLevel::Info) name = StringTools::toUpper(name);
    std::string where = "(thread=" + std::to_string(record.threadId) + " process=" + std::to_string(record.processId) +
                        " " + record.source + ")";
    ParamStream parameters = record.parameters;
    return padded(name, 8) + DateTime(record.time).toText(true, false, false) + " " + padded(where, 37) + " " +
           parameters.format(record.text);
}

void FileLogger::openFile() {
    std::string path = filePath();
    if (!file_.open(path, BasicFile::Mode::Append))
        NEXLOR_THROW(Log_FileOpenError, "@file-logger.log.file-open-error{Failed to open log file \"%\"};",
                     directory_ + baseName_);
    // The existing size counts toward rotation, so appending to an already large file rotates it
    // at the first record.
    fileSize_ = file_.size();
    // A blank line separates this opening from what the file already held.
    if (fileSize_ > 0) writeRaw("");
    // The first opening after a disable tells whether it takes up the file that
    // was disabled; every later opening (a rotation, say) starts a fresh file.
    bool resumed = !lastDisabledPath_.empty() && StringTools::toLower(path) == StringTools::toLower(lastDisabledPath_);
    lastDisabledPath_.clear();
    writeRaw((resumed ? "Enabling logging to this file at " : "Opened log file at ") + nowText());
}

void FileLogger::closeFile() {
    file_.close();
    fileSize_ = 0;
}

void FileLogger::writeRaw(const std::string& line) {
    std::string text = line + "\n";
    // A short write or a failed flush throws, and fileSize_ grows only by lines that went out.
    if (file_.write(text.data(), text.size()) != text.size() || !file_.flush())
        NEXLOR_THROW(Log_FileWriteError, "@file-logger.log.file-write-error{Failed to write to log file \"%\"};", filePath());
    fileSize_ += text.size();
}

void FileLogger::rotate() {
    writeRaw("Rotating log file at " + nowText());
    closeFile();
    std::string from = filePath();
    std::string newName = directory_ + baseName_ + "-" + std::to_string(currentInstant());
    std::string target = newName + ".log";
    bool moved = false;
    // Without overwriting, an existing rotated file is never replaced: for instant 123 the names
    // tried are "<base>-123.log", then "<base>-123-1.log" up to "<base>-123-99.log".
    for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        target = attempt == 0 ? newName + ".log" : newName + "-" + std::to_string(attempt) + ".log";
        moved = FileTools::moveFile(from, target, false);
    }
    if (!moved)
        NEXLOR_THROW(Log_RotateError, "@file-logger.log.rotate-error{Failed to rotate file (from \"%\" to \"%\"};", from,
                     newName);
    // lastDisabledPath_ is empty by now, so the fresh file is headed "Opened log file at".
    openFile();
    writeRaw("File continued from \"" + target + "\"");
}

void FileLogger::write(const LogMessageParameter& record) {
    ThreadLockGuard guard(fileLock_);
    if (!file_.isOpen()) openFile();
    // Checked before the line is written, so a file can exceed the rotation size by one line
    // before it is rotated.
    if (fileSize_ > rotationSize_) rotate();
    writeRaw(formatLine(record));
}

void FileLogger::drainQueue() {
    std::list<LogMessageParameter> records;
    {
        ThreadLockGuard guard(queueLock_);
        // Swapping takes the whole queue in one step, so the records are written without holding
        // queueLock_ and take can keep queuing meanwhile.
        records.swap(queue_);
        queued_ = 0;
    }
    for (const auto& record : records) write(record);
}

int FileLogger::loggerThreadBody(Thread& thread) {
    try {
        while (!thread.shouldStop()) {
            thread.update();
            if (queued_ == 0) {
                // With nothing queued the thread looks again every 100 ms.
                Platform::sleepMilliseconds(100);
                continue;
            }
            drainQueue();
        }
    } catch (...) {
        // The thread ends; records still queued are written when it is stopped.
    }
    return 0;
}

} // namespace NexlorCorelib
