#include "CollectCommand.h"

#include "DateTime.h"
#include "FileTools.h"
#include "Md5.h"
#include "platform/FileTime.h"
#include "platform/LogFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::DataLogTool {

namespace FileTools = NexlorCorelib::FileTools;
namespace Platform = Nexlor::DataLogToolPlatform;

namespace {

using Position = CollectCommand::Position;

std::string hexDigest(const std::string& bytes) {
    NexlorCorelib::Md5 md5;
    md5.update(bytes.data(), bytes.size());
    std::string text;
    char digits[3];
    for (unsigned char byte : md5.finish()) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A name in `dir` that no file has: the data log's own, else the next number
// ("...-00.data", "...-01.data", ...).
std::string freeTarget(const std::string& dir, const std::string& name) {
    std::string target = dir + "/" + name;
    if (!FileTools::exists(target)) return target;
    auto dash = name.rfind('-');
    std::string stem = dash == std::string::npos ? name.substr(0, name.size() - 5) : name.substr(0, dash);
    for (int number = 0; number < 100000; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%02d.data", number);
        target = dir + "/" + stem + suffix;
        if (!FileTools::exists(target)) return target;
    }
    throw std::runtime_error("no free name for \"" + name + "\" in \"" + dir + "\"");
}

// A file opened once: its device, inode and size are taken from the open file
// and its bytes read through it, whatever its name becomes meanwhile (a
// rotation during the run).
class Opened {
public:
    explicit Opened(int fd) : fd_(fd) {}
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};
using OpenedFile = std::shared_ptr<const Opened>;

// Opens a regular file and takes its identity, its size (what is collected
// of it in this run ends there) and its modification time (milliseconds since
// 1970). Null when there is no such file, it is no regular file, or, when
// `followLink` is false, it is a link. Throws when it is there and cannot be opened.
OpenedFile openFile(const std::string& path, bool followLink, Platform::FileIdentity& identity, std::int64_t& changed) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO) return nullptr;
        throw std::runtime_error("cannot open \"" + path + "\": " + std::strerror(errno));
    }
    auto opened = std::make_shared<const Opened>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    changed = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return opened;
}

// A file in a log's folder: what a rotated file of the log is looked for in.
struct Beside {
    std::string name;
    std::string path;
    Platform::FileIdentity identity;
    // Opened (identity and size then taken from the open file) when it may be
    // a file of the log: a rotated name, or a file its position names.
    OpenedFile opened;
    std::int64_t changed = 0; // modification time, milliseconds since 1970 (of opened files only)
};

// The regular files of a folder; links are left out (a link is no rotated
// file of its own). Throws when the folder cannot be listed: a file missing
// from the list would be taken for gone.
std::vector<Beside> filesIn(const std::string& dir) {
    std::vector<Beside> files;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code linkError;
        if (entry->is_symlink(linkError)) continue;
        Beside file;
        file.name = entry->path().filename().string();
        file.path = (dir == "/" ? "" : dir) + "/" + file.name;
        if (!Platform::identify(file.path, file.identity)) continue;
        files.push_back(std::move(file));
    }
    if (error) throw std::runtime_error("cannot list the folder \"" + dir + "\": " + error.message());
    return files;
}

// A rotated file of the log `logName`: its name, then a dot, dash or
// underscore, then digits and separators only ("app.log.1", "app.log-20240101",
// "app.log.2024-01-01"). A compressed one (".gz", ".bz2", ".xz", ".zst", ".z",
// ".lz4") or any other name with letters after the log's ("app.log.bak") is not.
bool isRotatedName(const std::string& logName, const std::string& name) {
    if (name.size() < logName.size() + 2 || name.compare(0, logName.size(), logName) != 0) return false;
    char separator = name[logName.size()];
    if (separator != '.' && separator != '-' && separator != '_') return false;
    bool digits = false;
    for (std::size_t at = logName.size() + 1; at < name.size(); ++at) {
        char c = name[at];
        if (c >= '0' && c <= '9') digits = true;
        else if (c != '.' && c != '-' && c != '_') return false;
    }
    return digits;
}

// The number of a numbered rotated file ("app.log.2": 2), none for others.
std::optional<std::uint64_t> rotationNumber(const std::string& logName, const std::string& name) {
    std::string rest = name.substr(logName.size());
    if (rest.size() < 2 || rest.size() > 10 || rest[0] != '.') return std::nullopt;
    for (std::size_t at = 1; at < rest.size(); ++at)
        if (rest[at] < '0' || rest[at] > '9') return std::nullopt;
    return std::stoull(rest.substr(1));
}

// Oldest first: by modification time; at the same time a numbered file by
// its number, the highest first ("app.log.2" before "app.log.1"), others by name.
bool olderThan(const std::string& logName, const Beside& a, const Beside& b) {
    if (a.changed != b.changed) return a.changed < b.changed;
    auto numberA = rotationNumber(logName, a.name), numberB = rotationNumber(logName, b.name);
    if (numberA && numberB && *numberA != *numberB) return *numberA > *numberB;
    return a.name < b.name;
}

// The bytes of [offset, offset + length) of an open file (fewer at its end).
std::string readAt(const Opened& file, std::uint64_t offset, std::uint64_t length, const std::string& path) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::uint64_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(file.fd(), bytes.data() + got, static_cast<std::size_t>(length - got),
                            static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

std::string headOf(const Opened& file, std::uint64_t length, const std::string& path) {
    std::string head = readAt(file, 0, length, path);
    if (head.size() != length) throw std::runtime_error("cannot read \"" + path + "\": it is shorter than it was");
    return hexDigest(head);
}

// True when the open file still begins as it did when its head was taken.
bool sameHead(const Opened& file, std::uint64_t length, const std::string& digest, const std::string& path) {
    if (length == 0) return true;
    std::string head = readAt(file, 0, length, path);
    return head.size() == length && hexDigest(head) == digest;
}

bool hasFile(const Position& position) { return position.device != 0 || position.inode != 0; }

// The lock that makes one run at a time collect into a folder, held until the
// run ends. Two runs at once would each wrap the same lines.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    // False, with the reason, when another run holds it or it cannot be taken.
    bool take(const std::string& dir, std::string& reason) {
        std::string path = dir + "/" + CollectCommand::kLock;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd_ < 0) {
            reason = "cannot open the lock file \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        int result;
        do result = ::flock(fd_, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0) return true;
        reason = errno == EWOULDBLOCK
                     ? "another collection into \"" + dir + "\" is running; nothing was collected"
                     : "cannot lock \"" + path + "\": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }

private:
    int fd_ = -1;
};

class Collector {
public:
    Collector(const WrapCommand::Settings& settings, std::ostream& out, std::ostream& err)
        : settings_(settings), out_(out), err_(err), dir_(settings.outDir), positionsPath_(dir_ + "/" + CollectCommand::kPositions),
          work_(dir_ + "/" + CollectCommand::kWorkFolder) {}

    int run() {
        if (!FileTools::isDirectory(dir_)) return fail("the output directory \"" + dir_ + "\" does not exist");
        // Held to the end: nothing in DIR is looked at or changed before.
        RunLock lock;
        std::string reason;
        if (!lock.take(dir_, reason)) return fail(reason);
        if (!CollectCommand::load(positionsPath_, positions_, reason))
            return fail("the position file \"" + positionsPath_ + "\" " + reason +
                        "; move it aside to collect every log again from its start");
        saved_ = CollectCommand::text(positions_);
        if (!FileTools::isDirectory(work_) && !FileTools::createDirectory(work_))
            return fail("cannot make the work folder \"" + work_ + "\"");
        if (!recover()) return 1;
        int result = 0;
        for (const auto& given : settings_.files) {
            std::string log = std::filesystem::absolute(given).lexically_normal().string();
            if (log.find_first_of("\t\n") != std::string::npos) {
                err_ << "datalog collect: " << given << ": a log name with a tab or a line break cannot be kept\n";
                result = 1;
                continue;
            }
            try {
                if (!collect(log)) result = 1;
            } catch (const std::exception& e) {
                err_ << "datalog collect: " << given << ": " << e.what() << "; its position is unchanged\n";
                result = 1;
            }
        }
        return result;
    }

private:
    // Moves the position of a log past the lines of a data log: given where
    // they end in their file and that file's head up to there.
    using Advance = std::function<void(Position&, std::uint64_t end, std::uint64_t headLength, const std::string& headDigest)>;

    int fail(const std::string& reason) {
        err_ << "datalog collect: " << reason << '\n';
        return 1;
    }

    void save() {
        std::string content = CollectCommand::text(positions_);
        if (!Platform::replaceFile(positionsPath_, content))
            throw std::runtime_error("cannot write the position file \"" + positionsPath_ + "\"");
        saved_ = content;
    }

    void saveIfChanged() {
        if (CollectCommand::text(positions_) != saved_) save();
    }

    // A data log named in the position file is moved into place (a kill came
    // before or after the move); anything else in the work folder is what a
    // killed run left before it named it: its lines are collected again.
    bool recover() {
        try {
            std::set<std::string> named;
            for (auto& [log, position] : positions_) {
                if (position.pendingWork.empty()) continue;
                if (FileTools::exists(position.pendingWork)) {
                    std::string target = FileTools::exists(position.pendingTarget)
                                             ? freeTarget(dir_, nameOf(position.pendingTarget))
                                             : position.pendingTarget;
                    if (!Platform::renameFile(position.pendingWork, target))
                        throw std::runtime_error("cannot move \"" + position.pendingWork + "\" to \"" + target + "\"");
                    out_ << target << '\n';
                }
                position.pendingWork.clear();
                position.pendingTarget.clear();
                save();
            }
            std::set<std::string> strays;
            FileTools::listDirectory(work_, "*", nullptr, &strays);
            for (const auto& name : strays) FileTools::removeFile(work_ + "/" + name, false);
            return true;
        } catch (const std::exception& e) {
            err_ << "datalog collect: " << e.what() << '\n';
            return false;
        }
    }

    // Opens the files beside the log that may be its own (rotated names, and
    // the files its position names), each checked to be the file the listing
    // found, and checks that the log's name still names the file opened as the
    // log. False when a name named another file by then (rotated meanwhile).
    static bool openBeside(const std::string& log, const std::string& name, const Position* position, bool present,
                           const Platform::FileIdentity& now, std::vector<Beside>& beside) {
        Platform::FileIdentity named;
        bool stillNamed = Platform::identify(log, named);
        if (stillNamed != present || (present && (named.device != now.device || named.inode != now.inode))) return false;
        for (auto& file : beside) {
            if (file.name == name) continue;
            auto same = [&file](std::uint64_t device, std::uint64_t inode) {
                return file.identity.device == device && file.identity.inode == inode;
            };
            bool wanted = isRotatedName(name, file.name);
            if (!wanted && position) {
                wanted = same(position->device, position->inode) ||
                         std::any_of(position->rotated.begin(), position->rotated.end(),
                                     [&same](const CollectCommand::Rotated& r) { return same(r.device, r.inode); });
            }
            if (!wanted) continue;
            Platform::FileIdentity opened;
            file.opened = openFile(file.path, false, opened, file.changed);
            if (!file.opened || opened.device != file.identity.device || opened.inode != file.identity.inode) return false;
            file.identity = opened;
        }
        return true;
    }

    void sayGone(const std::string& log, const CollectCommand::Rotated& rotated) {
        if (!rotated.seen || rotated.offset < *rotated.seen)
            err_ << "datalog collect: a rotated file of " << log << " (inode " << rotated.inode
                 << ") is no longer beside it; what it had beyond byte " << rotated.offset << " cannot be collected\n";
    }

    // One log: its rotated files that are followed, oldest first, then the
    // file its name names. The position file takes in what changed beside
    // the log before anything of it is collected. A file is the file recorded
    // only when its device, inode and head (the recorded head length, read
    // from the file as it is now) all match. Each file is opened once; its
    // size is taken then, and what is collected of it is read through that
    // open file up to that size.
    bool collect(const std::string& log) {
        std::string name = nameOf(log);
        auto known = positions_.find(log);
        bool first = known == positions_.end();
        Platform::FileIdentity now;
        std::int64_t logChanged = 0;
        OpenedFile logFile;
        std::vector<Beside> beside;
        for (int attempt = 0;; ++attempt) {
            if (attempt == 10) throw std::runtime_error("its folder changed at every look (rotated again and again)");
            logFile = openFile(log, true, now, logChanged);
            if (first && !logFile) {
                err_ << "datalog collect: " << log << " cannot be read (no such file)\n";
                return false;
            }
            beside = filesIn(folderOf(log));
            if (openBeside(log, name, first ? nullptr : &known->second, logFile != nullptr, now, beside)) break;
        }
        bool present = logFile != nullptr;
        auto findBeside = [&](std::uint64_t device, std::uint64_t inode) -> const Beside* {
            for (const auto& file : beside)
                if (file.name != name && file.opened && file.identity.device == device && file.identity.inode == inode)
                    return &file;
            return nullptr;
        };
        if (first) {
            Position fresh;
            fresh.device = now.device;
            fresh.inode = now.inode;
            known = positions_.emplace(log, fresh).first;
        }
        Position& position = known->second;
        auto listed = [&position](std::uint64_t device, std::uint64_t inode) {
            return std::find_if(position.rotated.begin(), position.rotated.end(), [&](const CollectCommand::Rotated& r) {
                return r.device == device && r.inode == inode;
            });
        };

        bool had = hasFile(position);
        // The log's device and inode with another head, or shorter than
        // collected: truncated or rewritten in place, or a new log given the
        // inode of the old one, deleted after it was rotated. Either way its
        // old file is gone and it is collected from its start.
        bool rewritten = had && present && now.device == position.device && now.inode == position.inode &&
                         (now.size < position.offset || !sameHead(*logFile, position.headLength, position.headDigest, log));
        bool replaced = had && (!present || now.device != position.device || now.inode != position.inode || rewritten);
        if (replaced && !rewritten) {
            // Rotated: the old file, where it still is, is followed from where its collection stopped.
            if (findBeside(position.device, position.inode)) {
                if (listed(position.device, position.inode) == position.rotated.end())
                    position.rotated.push_back({position.device, position.inode, position.offset, std::nullopt,
                                                position.headLength, position.headDigest});
            } else {
                err_ << "datalog collect: " << log << " was replaced (rotated) and its old file is no longer beside it; "
                     << "lines written to it after the last collection cannot be collected\n";
            }
        }
        // A followed file whose device and inode are found again, but with
        // another head or shorter than collected, was truncated or rewritten,
        // or is another file given the inode of the followed one after that
        // was deleted: the followed file is gone, the file found is collected
        // from its start, in its place among the rotated files not listed.
        std::set<std::pair<std::uint64_t, std::uint64_t>> fromStart;
        for (auto r = position.rotated.begin(); r != position.rotated.end();) {
            const Beside* file = findBeside(r->device, r->inode);
            if (file && (file->identity.size < r->offset || !sameHead(*file->opened, r->headLength, r->headDigest, file->path))) {
                err_ << "datalog collect: " << file->path << " is shorter than collected or its head changed (truncated, "
                     << "rewritten, or a new file with the inode of a rotated file of " << log
                     << " that is gone); collected from its start\n";
                fromStart.insert({r->device, r->inode});
                r = position.rotated.erase(r);
            } else {
                ++r;
            }
        }
        // Rotated files beside the log that are not listed yet. When the log was
        // replaced, or was not there, since the last run, they were the log in
        // between and none of their lines was collected: they are collected
        // whole. Otherwise (the log collected the first time, a copy of it made
        // beside it) they are taken as collected.
        std::vector<const Beside*> unlisted;
        for (auto& file : beside) {
            if (file.name == name || !file.opened || !isRotatedName(name, file.name)) continue;
            if (present && file.identity.device == now.device && file.identity.inode == now.inode) continue;
            if (listed(file.identity.device, file.identity.inode) != position.rotated.end()) continue;
            unlisted.push_back(&file);
        }
        std::sort(unlisted.begin(), unlisted.end(),
                  [&name](const Beside* a, const Beside* b) { return olderThan(name, *a, *b); });
        if (rewritten) {
            if (unlisted.empty())
                err_ << "datalog collect: " << log << " is shorter than collected or was rewritten (truncated); "
                     << "collected again from its start\n";
            else
                err_ << "datalog collect: " << log << " was replaced (rotated) and its old file is no longer beside it; "
                     << "lines written to it after the last collection cannot be collected\n";
        }
        bool wereTheLog = (replaced || !had) && position.rotatedListed;
        if (replaced && !position.rotatedListed && !unlisted.empty()) {
            err_ << "datalog collect: " << log << " was rotated; its position, kept by an earlier version, lists none of "
                 << "its rotated files, so these are taken as collected:";
            for (const Beside* file : unlisted) err_ << ' ' << file->name;
            err_ << '\n';
        }
        for (const Beside* file : unlisted) {
            CollectCommand::Rotated rotated{file->identity.device, file->identity.inode, 0, std::nullopt, 0, ""};
            if (!wereTheLog && !fromStart.count({file->identity.device, file->identity.inode})) {
                rotated.offset = file->identity.size;
                rotated.seen = file->identity.size;
                rotated.headLength = std::min(file->identity.size, CollectCommand::kHeadBytes);
                rotated.headDigest = headOf(*file->opened, rotated.headLength, file->path);
            }
            position.rotated.push_back(rotated);
        }
        position.rotatedListed = true;
        if (replaced || !had) {
            Position current;
            current.rotated = std::move(position.rotated);
            if (present) {
                current.device = now.device;
                current.inode = now.inode;
                // A rotated file named as the log again goes on from its place,
                // when its head is still the one taken; else it is gone and the
                // log is a new file.
                auto again = std::find_if(current.rotated.begin(), current.rotated.end(), [&](const CollectCommand::Rotated& r) {
                    return r.device == now.device && r.inode == now.inode;
                });
                if (again != current.rotated.end()) {
                    if (now.size >= again->offset && sameHead(*logFile, again->headLength, again->headDigest, log)) {
                        current.offset = again->offset;
                        current.headLength = again->headLength;
                        current.headDigest = again->headDigest;
                    } else {
                        sayGone(log, *again);
                    }
                    current.rotated.erase(again);
                }
            }
            position = std::move(current);
        }
        saveIfChanged();

        bool ok = true;
        // The last line of a rotated file, without its line feed, is complete
        // once the file did not change since the last run and the log is
        // written to again.
        bool logWritten = present && now.size > 0;
        for (std::size_t index = 0; index < position.rotated.size();) {
            const CollectCommand::Rotated rotated = position.rotated[index];
            const Beside* file = findBeside(rotated.device, rotated.inode);
            if (!file) {
                sayGone(log, rotated);
                position.rotated.erase(position.rotated.begin() + static_cast<std::ptrdiff_t>(index));
                continue;
            }
            bool quiet = rotated.seen && *rotated.seen == file->identity.size;
            ok = append(log, file->path, *file->opened, file->changed, rotated.offset, file->identity.size,
                        quiet && logWritten,
                        [index](Position& kept, std::uint64_t end, std::uint64_t headLength, const std::string& digest) {
                            kept.rotated[index].offset = end;
                            kept.rotated[index].headLength = headLength;
                            kept.rotated[index].headDigest = digest;
                        }) &&
                 ok;
            position.rotated[index].seen = file->identity.size;
            ++index;
        }

        if (present) {
            if (position.offset > 0 &&
                (now.size < position.offset || !sameHead(*logFile, position.headLength, position.headDigest, log))) {
                err_ << "datalog collect: " << log << " is shorter than collected or was rewritten (truncated); "
                     << "collected again from its start\n";
                position.offset = 0;
                position.headLength = 0;
                position.headDigest.clear();
                save();
            }
            ok = append(log, log, *logFile, logChanged, position.offset, now.size, false,
                        [](Position& kept, std::uint64_t end, std::uint64_t headLength, const std::string& digest) {
                            kept.offset = end;
                            kept.headLength = headLength;
                            kept.headDigest = digest;
                        }) &&
                 ok;
        }
        saveIfChanged();
        return ok;
    }

    // Wraps the lines of `file` in [from, size) into one data log: its complete
    // lines, or all of it when `last` (a last line without its line feed is
    // complete then). They are read through `opened`, the file as opened at
    // the start of the run; `size` is its size then. The position file names
    // the data log together with the position `advance` gives, then the data
    // log is moved into DIR.
    bool append(const std::string& log, const std::string& file, const Opened& opened, std::int64_t changed,
                std::uint64_t from, std::uint64_t size, bool last, const Advance& advance) {
        if (size <= from) return true;
        std::string bytes = readAt(opened, from, size - from, file);
        if (bytes.size() != size - from) throw std::runtime_error("cannot read \"" + file + "\": it is shorter than it was");
        if (!last) {
            auto lastEnd = bytes.rfind('\n');
            if (lastEnd == std::string::npos) return true; // only a partial line so far
            bytes.resize(lastEnd + 1);
        }
        if (bytes.empty()) return true;

        std::uint64_t time = settings_.time.value_or(0);
        if (!settings_.time && changed != 0) time = NexlorCorelib::DateTime::fromUnixMilliseconds(changed);
        if (time == 0) time = NexlorCorelib::DateTime::now().value();
        std::istringstream lines(bytes);
        std::string working;
        try {
            working = WrapCommand::writeRawLog(work_, settings_, time, [&lines](std::string& line) {
                if (!std::getline(lines, line)) return false;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            });
        } catch (const std::exception& e) {
            err_ << "datalog collect: " << file << ": " << e.what() << "; nothing written, its position is unchanged\n";
            return false;
        }
        std::uint64_t end = from + bytes.size();
        std::uint64_t headLength = std::min<std::uint64_t>(end, CollectCommand::kHeadBytes);
        std::string digest;
        std::string target;
        try {
            digest = headOf(opened, headLength, file);
            target = freeTarget(dir_, nameOf(working));
        } catch (...) {
            FileTools::removeFile(working, false);
            throw;
        }
        // Named first, then moved: a kill between the two is finished by the next run.
        Position& kept = positions_[log];
        Position before = kept;
        advance(kept, end, headLength, digest);
        kept.pendingWork = working;
        kept.pendingTarget = target;
        try {
            save();
        } catch (...) {
            kept = before;
            FileTools::removeFile(working, false);
            throw;
        }
        if (!Platform::renameFile(working, target))
            throw std::runtime_error("cannot move \"" + working + "\" into \"" + dir_ + "\"; the next run does");
        out_ << target << '\n';
        kept.pendingWork.clear();
        kept.pendingTarget.clear();
        save();
        return true;
    }

    const WrapCommand::Settings& settings_;
    std::ostream& out_;
    std::ostream& err_;
    std::string dir_;
    std::string positionsPath_;
    std::string work_;
    CollectCommand::Positions positions_;
    // The position file as last read or written.
    std::string saved_;
};

} // namespace

WrapCommand::Settings CollectCommand::settingsOf(const std::vector<std::string>& args) {
    WrapCommand::Settings settings;
    try {
        settings = WrapCommand::settingsOf(args);
    } catch (const UsageError& e) {
        std::string what = e.what();
        if (what == "wrap needs at least one file") throw UsageError("collect needs at least one log");
        throw;
    }
    return settings;
}

int CollectCommand::run(const WrapCommand::Settings& settings, std::ostream& out, std::ostream& err) {
    Collector collector(settings, out, err);
    return collector.run();
}

// One line a log, fields parted by tabs: the log, its file's device and
// inode, the bytes collected, the head's length and digest, a pending data
// log's work path and target, then the number of rotated files and six fields
// for each (device, inode, bytes collected, size last seen or "-", head
// length, head digest). A line of an earlier version ends after the target.
bool CollectCommand::load(const std::string& path, Positions& positions, std::string& reason) {
    positions.clear();
    if (!FileTools::exists(path)) return true;
    std::string content;
    if (!FileTools::readWholeFile(path, content)) {
        reason = "cannot be read";
        return false;
    }
    std::istringstream in(content);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab = 0; tab != std::string::npos; from = tab + 1) {
            tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
        }
        Position position;
        try {
            if (fields.size() < 8) throw std::invalid_argument("fields");
            position.device = std::stoull(fields[1]);
            position.inode = std::stoull(fields[2]);
            position.offset = std::stoull(fields[3]);
            position.headLength = std::stoull(fields[4]);
            position.rotatedListed = fields.size() > 8;
            if (position.rotatedListed) {
                std::uint64_t count = std::stoull(fields[8]);
                if (count > fields.size() || fields.size() != 9 + 6 * count) throw std::invalid_argument("rotated");
                for (std::size_t at = 9; at < fields.size(); at += 6) {
                    Rotated rotated;
                    rotated.device = std::stoull(fields[at]);
                    rotated.inode = std::stoull(fields[at + 1]);
                    rotated.offset = std::stoull(fields[at + 2]);
                    if (fields[at + 3] != "-") rotated.seen = std::stoull(fields[at + 3]);
                    rotated.headLength = std::stoull(fields[at + 4]);
                    rotated.headDigest = fields[at + 5];
                    position.rotated.push_back(rotated);
                }
            }
        } catch (const std::exception&) {
            reason = "is damaged (line " + std::to_string(number) + ")";
            return false;
        }
        position.headDigest = fields[5];
        position.pendingWork = fields[6];
        position.pendingTarget = fields[7];
        positions[fields[0]] = position;
    }
    return true;
}

std::string CollectCommand::text(const Positions& positions) {
    std::string content;
    for (const auto& [log, p] : positions) {
        content += log + '\t' + std::to_string(p.device) + '\t' + std::to_string(p.inode) + '\t' +
                   std::to_string(p.offset) + '\t' + std::to_string(p.headLength) + '\t' + p.headDigest + '\t' +
                   p.pendingWork + '\t' + p.pendingTarget + '\t' + std::to_string(p.rotated.size());
        for (const auto& r : p.rotated)
            content += '\t' + std::to_string(r.device) + '\t' + std::to_string(r.inode) + '\t' + std::to_string(r.offset) +
                       '\t' + (r.seen ? std::to_string(*r.seen) : std::string("-")) + '\t' +
                       std::to_string(r.headLength) + '\t' + r.headDigest;
        content += '\n';
    }
    return content;
}

} // namespace Nexlor::DataLogTool
