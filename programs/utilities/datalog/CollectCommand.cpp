#include "CollectCommand.h"

#include "DateTime.h"
#include "FileTools.h"
#include "Md5.h"
#include "platform/FileTime.h"
#include "platform/LogFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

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

class Collector {
public:
    Collector(const WrapCommand::Settings& settings, std::ostream& out, std::ostream& err)
        : settings_(settings), out_(out), err_(err), dir_(settings.outDir), positionsPath_(dir_ + "/" + CollectCommand::kPositions),
          work_(dir_ + "/" + CollectCommand::kWorkFolder) {}

    int run() {
        if (!FileTools::isDirectory(dir_)) return fail("the output directory \"" + dir_ + "\" does not exist");
        std::string reason;
        if (!CollectCommand::load(positionsPath_, positions_, reason))
            return fail("the position file \"" + positionsPath_ + "\" " + reason +
                        "; move it aside to collect every log again from its start");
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
    int fail(const std::string& reason) {
        err_ << "datalog collect: " << reason << '\n';
        return 1;
    }

    void save() {
        if (!Platform::replaceFile(positionsPath_, CollectCommand::text(positions_)))
            throw std::runtime_error("cannot write the position file \"" + positionsPath_ + "\"");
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

    bool collect(const std::string& log) {
        Platform::FileIdentity now;
        bool present = Platform::identify(log, now);
        auto known = positions_.find(log);
        bool hadPosition = known != positions_.end();
        bool ok = true;
        if (hadPosition && (!present || now.device != known->second.device || now.inode != known->second.inode)) {
            // Rotated: the rest of the old file, where it still is.
            std::string old = Platform::findByIdentity(folderOf(log), known->second.device, known->second.inode);
            if (!old.empty()) {
                Platform::FileIdentity oldIdentity;
                Platform::identify(old, oldIdentity);
                ok = append(log, old, oldIdentity, known->second);
            } else {
                err_ << "datalog collect: " << log << " was replaced (rotated) and its old file is no longer beside it; "
                     << "lines written to it after the last collection cannot be collected\n";
            }
            // While the log is not made again, the renamed file keeps its
            // position: it may still be written to.
            if (present) positions_[log] = Position{now.device, now.inode, 0, 0, "", "", ""};
            else if (old.empty()) positions_.erase(log);
            save();
        }
        if (!present) {
            // A log rotated away and not made again yet is no failure.
            if (hadPosition) return ok;
            err_ << "datalog collect: " << log << " cannot be read (no such file)\n";
            return false;
        }
        Position& position = positions_.emplace(log, Position{now.device, now.inode, 0, 0, "", "", ""}).first->second;
        if (position.offset > 0) {
            std::string head;
            bool same = now.size >= position.offset && Platform::readBytes(log, 0, position.headLength, head) &&
                        head.size() == position.headLength && hexDigest(head) == position.headDigest;
            if (!same) {
                err_ << "datalog collect: " << log << " is shorter than collected or was rewritten (truncated); "
                     << "collected again from its start\n";
                position = Position{now.device, now.inode, 0, 0, "", "", ""};
                save();
            }
        }
        return append(log, log, now, position) && ok;
    }

    // Wraps the complete lines of `file` after the position into one data log
    // and moves the position past them.
    bool append(const std::string& log, const std::string& file, const Platform::FileIdentity& identity,
                Position position) {
        if (identity.size <= position.offset) return true;
        std::string bytes;
        if (!Platform::readBytes(file, position.offset, identity.size - position.offset, bytes))
            throw std::runtime_error("cannot read \"" + file + "\"");
        auto lastEnd = bytes.rfind('\n');
        if (lastEnd == std::string::npos) return true; // only a partial line so far
        bytes.resize(lastEnd + 1);

        std::uint64_t time = settings_.time.value_or(0);
        std::int64_t changed = 0;
        if (!settings_.time && Platform::modificationTime(file, changed))
            time = NexlorCorelib::DateTime::fromUnixMilliseconds(changed);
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
        position.offset += bytes.size();
        position.headLength = std::min<std::uint64_t>(position.offset, CollectCommand::kHeadBytes);
        std::string head;
        if (!Platform::readBytes(file, 0, position.headLength, head)) throw std::runtime_error("cannot read \"" + file + "\"");
        position.headDigest = hexDigest(head);
        position.pendingWork = working;
        position.pendingTarget = freeTarget(dir_, nameOf(working));
        // Named first, then moved: a kill between the two is finished by the next run.
        Position& kept = positions_[log];
        Position before = kept;
        kept = position;
        try {
            save();
        } catch (...) {
            kept = before;
            FileTools::removeFile(working, false);
            throw;
        }
        if (!Platform::renameFile(position.pendingWork, position.pendingTarget))
            throw std::runtime_error("cannot move \"" + working + "\" into \"" + dir_ + "\"; the next run does");
        out_ << position.pendingTarget << '\n';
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
            if (fields.size() != 8) throw std::invalid_argument("fields");
            position.device = std::stoull(fields[1]);
            position.inode = std::stoull(fields[2]);
            position.offset = std::stoull(fields[3]);
            position.headLength = std::stoull(fields[4]);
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
    for (const auto& [log, p] : positions)
        content += log + '\t' + std::to_string(p.device) + '\t' + std::to_string(p.inode) + '\t' +
                   std::to_string(p.offset) + '\t' + std::to_string(p.headLength) + '\t' + p.headDigest + '\t' +
                   p.pendingWork + '\t' + p.pendingTarget + '\n';
    return content;
}

} // namespace Nexlor::DataLogTool
