// The license status logger's saved state: the usage entries as a signed
// data log ("license-usage-<name>.temp") and the product and feature data as
// text ("products-info-<name>.temp"), both in the target directory. Each is
// written complete under another name, flushed to disk and renamed into place.
#include "LicStatLogger.h"

#include "BasicFile.h"
#include "DataLog.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <new>
#include <optional>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

const char* const kUsageColumns = "time:time|product:string|feature:string|feature_version:string|user:string|"
                                  "host:string|used_licenses:int64|queued:int64";

// Adds a slash to a non-empty directory so that file names can be appended; "/var/x" becomes
// "/var/x/", and an empty directory stays empty, which leaves bare file names.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// "|" as "\_", "\" as "\\" and a line feed as "\n", as in data-log fields.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '|') out += "\\_";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Reverses escape: a backslash plus "_" gives "|", plus "n" gives a line feed, and plus any other
// byte gives that byte. So "a\_b" gives "a|b" and a doubled backslash gives one, while a lone
// backslash at the very end is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == '_' ? '|' : next == 'n' ? '\n' : next;
    }
    return out;
}

// The fields of a line joined by "|", unescaped.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    // An escape pair is copied whole before the bar test, so "x\_y|z" splits into "x|y" and "z":
    // an escaped bar never ends a field, and each field is unescaped only once it is complete.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            field += line[i];
            field += line[++i];
        } else if (line[i] == '|') {
            fields.push_back(unescape(field));
            field.clear();
        } else {
            field += line[i];
        }
    }
    // The last field has no bar after it; an empty line still gives one empty field, so the result
    // is never empty.
    fields.push_back(unescape(field));
    return fields;
}

// A parser configuration's name in the list of applied commits: '%', ' ' and
// '=' as "%25", "%20" and "%3D".
std::string commitKey(const std::string& parser) {
    std::string out;
    // Encoding space and '=' lets saveUsage join the entries as "key=number" with spaces between
    // them; parser "a b" at commit 7 is stored as "a%20b=7". Encoding '%' as well keeps the
    // decoding unambiguous.
    for (char c : parser) {
        if (c == '%') out += "%25";
        else if (c == ' ') out += "%20";
        else if (c == '=') out += "%3D";
        else out += c;
    }
    return out;
}

std::string fromCommitKey(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Only these three sequences are decoded and any other '%' is copied as it is; i += 2 plus
        // the loop's step passes over the whole three-byte sequence.
        if (key[i] == '%' && key.compare(i, 3, "%25") == 0) out += '%', i += 2;
        else if (key[i] == '%' && key.compare(i, 3, "%20") == 0) out += ' ', i += 2;
        else if (key[i] == '%' && key.compare(i, 3, "%3D") == 0) out += '=', i += 2;
        else out += key[i];
    }
    return out;
}

// Backslash, tab, line feed and carriage return as escapes: a journal line
// holds its fields between tabs.
std::string journalEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Returns false on a trailing lone backslash or an unknown escape, which replayJournal takes as a
// damaged line; out then holds only part of the text.
bool journalUnescape(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Splits at every tab without unescaping; "a\tb\t" gives "a", "b" and an empty last field, and a
// line without tabs gives one field, so fields[0] always exists.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool wholeNumber(const std::string& text, std::uint64_t& value) {
    // At most 19 digits keeps the value below 10^19, inside the uint64 range; an empty text, a
    // sign or any other non-digit is refused.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// A leading '-' is taken off and the rest is read as a whole number; "-12" gives -12, while "+5"
// and a bare "-" are refused.
bool signedNumber(const std::string& text, std::int64_t& value) {
    std::uint64_t magnitude = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (!wholeNumber(negative ? text.substr(1) : text, magnitude)) return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// No saved usage is larger: a million uses take some 100 MB.
constexpr std::uint64_t kLargestUsageFile = 1024ULL * 1024 * 1024;
// The product data holds a line per feature: no site comes near this.
constexpr std::uint64_t kLargestProductsFile = 64ULL * 1024 * 1024;

// A journal line longer than this is damaged: no use comes near it.
constexpr std::size_t kLongestJournalLine = 64 * 1024;

} // namespace

// A parser with no number of its own falls back to appliedForAll_, which loadUsage takes from the
// older single-value meta.
std::uint64_t LicStatLogger::appliedCommit(const std::string& parser) const {
    auto found = appliedCommits_.find(parser);
    return found == appliedCommits_.end() ? appliedForAll_ : found->second;
}

// Appends one block, "commit N", one "use" line per pending entry, then "end N". replayJournal
// counts a block only once it reads the end line with the same number, so a block cut short by a
// crash or a full disk is dropped whole.
bool LicStatLogger::journalPending(const std::string& journal, std::uint64_t number) {
    // Each block begins on a line of its own, even after a block a full disk cut short.
    std::string text = "\ncommit\t" + std::to_string(number) + "\n";
    for (const auto& [feature, entry] : pending_) {
        text += "use\t" + journalEscape(feature->product) + "\t" + journalEscape(feature->name) +
                "\t" + journalEscape(feature->version) + "\t" + journalEscape(entry.user) + "\t" +
                journalEscape(entry.host) + "\t" + std::to_string(entry.start) + "\t" + std::to_string(entry.used) +
                "\t" + std::to_string(entry.queued) + "\n";
    }
    text += "end\t" + std::to_string(number) + "\n";
    // Checked before the open, since opening in Append mode creates the file.
    bool existed = FileTools::exists(journal);
    BasicFile file;
    bool written = file.open(journal, BasicFile::Mode::Append) && file.write(text.data(), text.size()) == text.size() &&
                   file.sync() && file.close();
    // For a newly created journal the directory is synced as well, so that the file's entry, and
    // not only its contents, survives a crash.
    if (written && !existed) FileTools::syncDirectory(journal.substr(0, journal.find_last_of('/') + 1));
    if (!written)
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@licstatlogger.journal.write-error{The status journal \"%\" could not be written (%); the uses of "
                   "the last source file are saved only at the end of the run};",
                   journal, Platform::errorText(Platform::lastError()));
    // False if the open, a short write, the sync or the close fails; because of &&, nothing after
    // the first failure is tried.
    return written;
}

void LicStatLogger::replayJournal(const std::string& journal, const std::string& parser, std::uint64_t committed) {
    if (!FileTools::exists(journal)) return;
    BasicFile file;
    if (!file.open(journal, BasicFile::Mode::Read)) {
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@licstatlogger.journal.read-error{The status journal \"%\" cannot be read (%); the status goes on "
                   "without it};",
                   journal, Platform::errorText(Platform::lastError()));
        return;
    }
    // Blocks at or below this number are already in the saved usage and are skipped.
    std::uint64_t applied = appliedCommit(parser);
    // The block being read, and the last complete one, held until a block of
    // another commit shows that no later block replaces it.
    struct Block {
        std::uint64_t number = 0;
        std::vector<Record> uses;
    };
    std::optional<Block> reading, held;
    auto apply = [&](Block& block) {
        // Only blocks above the applied number and up to committed count; with applied 4 and
        // committed 6, blocks 5 and 6 are added, while 4 and 7 are not.
        if (block.number <= applied || block.number > committed) return;
        for (const auto& use : block.uses) addUsage(use);
    };
    auto take = [&](const std::string& line) {
        std::vector<std::string> fields = tabFields(line);
        std::uint64_t number = 0;
        // A commit line starts a new block and drops any block still being read, which never got
        // its end line.
        if (fields[0] == "commit" && fields.size() == 2 && wholeNumber(fields[1], number)) {
            reading = Block{number, {}};
        } else if (reading && fields[0] == "end" && fields.size() == 2 && wholeNumber(fields[1], number) &&
                   number == reading->number) {
            // A later complete block with the same number replaces the held one instead of adding
            // to it, so a commit journaled twice counts once. A different number shows the held
            // block is final. For blocks 5, 5, 6: the second 5 replaces the first, the end of 6
            // applies 5, and 6 is applied after the loop.
            if (held && held->number != reading->number) apply(*held);
            held = std::move(reading);
            reading.reset();
        } else if (reading && fields[0] == "use" && fields.size() == 9) {
            Record use;
            std::string text;
            const char* names[] = {"product", "feature", "feature_version", "user", "host"};
            for (int i = 0; i < 5; ++i) {
                // A bad escape drops the whole block being read; the lambda returns void, so
                // returning reset() also ends this line.
                if (!journalUnescape(fields[1 + i], text)) return reading.reset();
                use[names[i]] = text;
            }
            std::int64_t value = 0;
            const char* numbers[] = {"license_start", "used_licenses", "queued"};
            for (int i = 0; i < 3; ++i) {
                if (!signedNumber(fields[6 + i], value)) return reading.reset();
                use[numbers[i]] = std::to_string(value);
            }
            reading->uses.push_back(std::move(use));
        } else if (!line.empty()) {
            // A line cut short or damaged: the block it is in does not count.
            reading.reset();
        }
    };
    // Lines are cut at line feeds across read buffers. A line past kLongestJournalLine is not kept
    // whole; it is only marked, and its block is dropped when the line ends.
    std::string line;
    bool tooLong = false;
    char buffer[65536];
    // Reads until read returns 0. A last line without a line feed never reaches take, so a block
    // left unfinished at the end of the file is dropped.
    for (std::size_t n; (n = file.read(buffer, sizeof buffer)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (line.size() < kLongestJournalLine) line += buffer[i];
                else tooLong = true;
                continue;
            }
            // Empty lines, such as the one from the line feed each block starts with, reach take
            // and are ignored there.
            if (tooLong) reading.reset();
            else take(line);
            line.clear();
            tooLong = false;
        }
    }
    // The last held block has no later block that could replace it, so it is applied once the file
    // ends.
    if (held) apply(*held);
}

void LicStatLogger::saveState(const std::string& targetDir, const std::string& parser, std::uint64_t appliedCommit) {
    // The applied commit of a parser never goes back.
    appliedCommits_[parser] = std::max(this->appliedCommit(parser), appliedCommit);
    std::string dir = withSlash(targetDir);
    // Shifting by kUnixEpochMs and dividing by 1000 turns now() into the Unix-seconds value that
    // current() is given below.
    std::int64_t nowUnix = (static_cast<std::int64_t>(now().value()) - static_cast<std::int64_t>(kUnixEpochMs)) / 1000;
    // Entries past the age limit are never listed again: they are not kept.
    if (ageLimit_ > 0) {
        // Erasing before the save means both files written below leave out entries for which
        // current() is false; with ageLimit_ at 0, all entries are kept.
        for (auto& [name, product] : products_)
            for (auto& feature : product.features)
                std::erase_if(feature.entries, [&](const Entry& entry) { return !current(entry, nowUnix); });
    }
    // Usage is written first, then products, each under a fixed name built from stateName() in the
    // target directory.
    saveUsage(dir + "license-usage-" + stateName() + ".temp");
    saveProducts(dir + "products-info-" + stateName() + ".temp");
}

void LicStatLogger::loadState(const std::string& targetDir) {
    std::string dir = withSlash(targetDir);
    // A damaged file is set aside: the status is a display, and a run must not
    // stop for ever because of it.
    for (auto [load, name] : {std::pair{&LicStatLogger::loadProducts, "products-info-"},
                              std::pair{&LicStatLogger::loadUsage, "license-usage-"}}) {
        std::string path = dir + name + stateName() + ".temp";
        // Snapshots of everything a load can change, so a file that fails part way leaves the
        // state as it was before that file. Products load first, so a failed usage load keeps the
        // products already loaded.
        std::map<std::string, Product> before = products_;
        auto appliedBefore = appliedCommits_;
        std::uint64_t forAllBefore = appliedForAll_;
        auto restore = [&] {
            products_ = std::move(before);
            appliedCommits_ = std::move(appliedBefore);
            appliedForAll_ = forAllBefore;
        };
        // A file this account did not make (a link, a file of another account
        // in a sticky folder) is not read: anybody could have written it.
        if (FileTools::exists(path) || FileTools::isLink(path)) {
            // An empty text means ownershipDoubt found nothing against the file; otherwise the
            // text names the doubt, and the file is set aside without being read.
            std::string doubt = FileTools::ownershipDoubt(path);
            if (!doubt.empty()) {
                setAside(path, Exception("@licstatlogger.load-state.untrusted{The saved status data \"%\" % and is not "
                                         "read};",
                                         makeParameters(path, doubt)),
                         doubt);
                continue;
            }
        }
        // Exceptions other than the three caught here pass out of loadState.
        try {
            (this->*load)(path);
        } catch (const State_OpenError& e) {
            restore();
            setAside(path, e, "it cannot be read");
        } catch (const State_ReadError& e) {
            restore();
            setAside(path, e, "it is damaged");
        } catch (const std::bad_alloc&) {
            restore();
            setAside(path, Exception("@licstatlogger.load-state.too-large{The saved status data \"%\" does not fit in "
                                     "memory};",
                                     makeParameters(path)),
                     "it does not fit in memory");
        }
    }
}

// Moves path to a free name in the same directory, first ".tessaly-damaged-<name>", then
// ".tessaly-damaged-1-<name>", "-2-" and so on, so files set aside earlier are not overwritten.
void LicStatLogger::setAside(const std::string& path, const Exception& why, const std::string& reason) {
    std::size_t slash = path.find_last_of('/');
    std::string dir = path.substr(0, slash + 1), name = path.substr(slash + 1);
    std::string aside = dir + ".tessaly-damaged-" + name;
    for (int n = 1; FileTools::exists(aside); ++n) aside = dir + ".tessaly-damaged-" + std::to_string(n) + "-" + name;
    // The cause is logged whether or not the rename below works.
    logger_.error(why);
    // Whatever is there (a damaged file, a folder) is renamed, never followed.
    if (Platform::rename(path, aside)) {
        notices_.push_back("the saved status data \"" + path + "\" cannot be used (" + reason + ") and is set aside as \"" +
                           aside + "\"; the license status starts without it");
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@licstatlogger.load-state.set-aside{The saved status data \"%\" is damaged and was set aside as "
                   "\"%\"; the status starts without it};",
                   path, aside);
        return;
    }
    // The status never stops the parse: it goes on without the saved data,
    // and saving it at the end reports what stands in the way.
    notices_.push_back("the saved status data \"" + path + "\" cannot be read nor set aside (" +
                       Platform::errorText(Platform::lastError()) + "); the license status starts without it");
    NEXLOR_LOG(logger_, LogLevel::Error,
               "@licstatlogger.load-state.not-set-aside{The saved status data \"%\" cannot be read nor set aside (%); "
               "the status starts without it};",
               path, Platform::errorText(Platform::lastError()));
}

// Builds the DataLog in a scratch directory ".tessaly-licstat/" beside path, emptied before and
// after, then renames the log's working file onto path.
void LicStatLogger::saveUsage(const std::string& path) {
    std::string scratch = path.substr(0, path.find_last_of('/') + 1) + ".tessaly-licstat/";
    auto failed = [&path]() {
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.save-license-usage.failed-open-file{Failed to open file for writing \"%\".}", path);
    };
    try {
        // Clears whatever an interrupted save left before the new log is made there.
        FileTools::removeDirectory(scratch, true, true);
        DataLog log;
        log.setAutoOpen(false);
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("LicStatLogger", "license", "usage", TimeSpan(0), TimeSpan(0));
        std::string applied;
        // Entries are joined as "key=number" with single spaces, which loadUsage splits at the
        // spaces and at the last '='.
        for (const auto& [name, number] : appliedCommits_)
            applied += (applied.empty() ? "" : " ") + commitKey(name) + "=" + std::to_string(number);
        log.setMeta("source", "applied-commits", applied);
        log.parseColumns(kUsageColumns);
        log.makeReadyToOpenWriteFile(scratch, "Nexlor", true, false);
        log.openWriteFile(DataLog::Create, DateTime::now());
        for (const auto& [name, product] : products_) {
            for (const auto& feature : product.features) {
                for (const auto& entry : feature.entries) {
                    // The indexes 0 to 7 follow the order of kUsageColumns.
                    log.setTime(0, DateTime(entry.start));
                    log.setString(1, product.name);
                    log.setString(2, feature.name);
                    log.setString(3, feature.version);
                    log.setString(4, entry.user);
                    log.setString(5, entry.host);
                    log.setInt64(6, entry.used);
                    log.setInt64(7, entry.queued);
                    log.write(false);
                }
            }
        }
        // The path is taken before the close, while the working file is still the log's current
        // one.
        std::string working = log.currentPath();
        log.closeWorkingFile();
        // failed() throws State_OpenError, which the catch below passes on unchanged; the scratch
        // directory then stays until the next save clears it.
        if (!Platform::rename(working, path)) failed();
        // Syncing the directory makes the rename itself last across a crash.
        FileTools::syncDirectory(path.substr(0, path.find_last_of('/') + 1));
        FileTools::removeDirectory(scratch, true, true);
    } catch (const State_OpenError&) {
        throw;
    } catch (const Exception& e) {
        State_OpenError failure("@licstatlogger.save-license-usage.failed-open-file{Failed to open file for writing "
                                "\"%\".}",
                                locationMarker(__FILE__, __LINE__), makeParameters(path));
        failure.addInner(e);
        throw failure;
    }
}

void LicStatLogger::loadUsage(const std::string& path) {
    // A missing file is not an error: the status starts with no saved usage.
    if (!FileTools::exists(path)) return;
    // A file that is no saved usage is refused before it is read: by its
    // first line, and by a size no saved usage reaches.
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string head;
    // Eight bytes are enough for both headers: "@META:\r\n" has 8 bytes and "@META:\n" has 7.
    // rfind at position 0 only tests for a prefix.
    if (!Platform::fileStatus(path, size, modified) || !FileTools::readRange(path, 0, 8, head))
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.load-license-usage.failed-open-file{Failed to open file for reading \"%\".}", path);
    if (size > kLargestUsageFile || (head.rfind("@META:\n", 0) != 0 && head.rfind("@META:\r\n", 0) != 0))
        NEXLOR_THROW(State_ReadError, "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}",
                     path);
    // The meta block of a saved usage is a few lines: a file whose first block
    // runs on past this is refused before it is read whole.
    constexpr std::uint64_t kLongestMeta = 64 * 1024;
    std::string start;
    // In a file larger than kLongestMeta, the "@DATA:" line must start within the first 64 KiB; a
    // smaller file is opened directly.
    if (size > kLongestMeta && (!FileTools::readRange(path, 0, kLongestMeta, start) ||
                                start.find("\n@DATA:") == std::string::npos))
        NEXLOR_THROW(State_ReadError, "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}",
                     path);
    DataLog log;
    try {
        log.openFileForReading(path);
    } catch (const Exception& e) {
        State_OpenError failure("@licstatlogger.load-license-usage.failed-open-file{Failed to open file for reading "
                                "\"%\".}",
                                locationMarker(__FILE__, __LINE__), makeParameters(path));
        failure.addInner(e);
        throw failure;
    }
    // A log whose signature does not check is refused like a damaged one.
    if (log.signatureInvalid())
        NEXLOR_THROW(State_ReadError, "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}",
                     path);
    // Usage of an older version noted one applied commit for every parser.
    if (log.hasMeta("source", "applied-commit")) appliedForAll_ = StringTools::toUInt64(log.getSourceMeta("applied-commit"));
    // Values read here are per parser and take precedence over appliedForAll_. A malformed item
    // such as "x" or "x=abc", or an empty item from two spaces in a row, makes the whole file
    // count as damaged.
    if (log.hasMeta("source", "applied-commits")) {
        std::string list = log.getSourceMeta("applied-commits");
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(' ', start);
            std::string item = list.substr(start, end == std::string::npos ? end : end - start);
            start = end == std::string::npos ? list.size() : end + 1;
            // The last '=' separates the name from the number, and the name part is decoded by
            // fromCommitKey.
            std::size_t equals = item.rfind('=');
            std::uint64_t number = 0;
            if (equals == std::string::npos || !wholeNumber(item.substr(equals + 1), number))
                NEXLOR_THROW(State_ReadError,
                             "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}", path);
            appliedCommits_[fromCommitKey(item.substr(0, equals))] = number;
        }
    }
    std::string line;
    try {
        for (;;) {
            // read throws Read_EndOfData after the last line, and that is the only normal way out
            // of the loop.
            log.read(line, true);
            std::vector<std::string> fields = split(line);
            // Each line must have exactly one field per column; empty fields are left out of the
            // record rather than stored as empty values.
            if (fields.size() != log.columns().size()) throw Exception();
            Record record;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (!fields[i].empty()) record[log.columns()[i].name] = fields[i];
            addUsage(record);
        }
    } catch (const DataLog::Read_EndOfData&) {
    } catch (const LicStatLogger_OutOfMemory&) {
        throw;
    } catch (const Exception&) {
        NEXLOR_THROW(State_ReadError, "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}",
                     path);
    }
}

// Writes one "product: name:..." line per product, each of its features on a following line that
// starts with a tab, as "key:value" pieces joined by "|". escape keeps bars and line feeds inside
// values from splitting pieces or lines.
void LicStatLogger::saveProducts(const std::string& path) {
    std::string text;
    for (const auto& [name, product] : products_) {
        text += "product: name:" + escape(product.name);
        for (const auto& feature : product.features)
            text += "\n\tfeature: name:" + escape(feature.name) + "|version:" + escape(feature.version) +
                    "|issued:" + std::to_string(feature.issued) + "|expire:" + std::to_string(feature.expiry) +
                    "|licenses:" + std::to_string(feature.licenses) + "|vendor:" + escape(feature.vendor) +
                    "|daemon:" + escape(feature.daemon);
        text += "\n";
    }
    if (!FileTools::writeWholeFile(path, text))
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.save-products-info.failed-open-file{Failed to open file for writing \"%\".}", path);
}

void LicStatLogger::loadProducts(const std::string& path) {
    if (!FileTools::exists(path)) return;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    // If the size cannot be read, this check is skipped and readWholeFile decides.
    if (Platform::fileStatus(path, size, modified) && size > kLargestProductsFile)
        NEXLOR_THROW(State_ReadError,
                     "@licstatlogger.load-products-info.too-large{The product data \"%\" has % bytes, more than any "
                     "product data has};",
                     path, size);
    std::string text;
    if (!FileTools::readWholeFile(path, text))
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.load-products-info.failed-open-file{Failed to open file for reading \"%\".}", path);
    Product* product = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::map<std::string, std::string> values;
        // Lines with neither prefix are skipped, so blank or unknown lines do not fail the load.
        bool isProduct = line.rfind("product: ", 0) == 0, isFeature = line.rfind("\tfeature: ", 0) == 0;
        if (!isProduct && !isFeature) continue;
        // The prefix is 9 or 10 bytes long. Each piece splits at its first colon, so "name:a:b"
        // gives key "name" and value "a:b"; a piece without a colon is dropped.
        for (const auto& piece : split(line.substr(isProduct ? 9 : 10))) {
            std::size_t colon = piece.find(':');
            if (colon != std::string::npos) values[piece.substr(0, colon)] = piece.substr(colon + 1);
        }
        if (isProduct) {
            // Pointers to std::map elements stay valid while other elements are inserted, so
            // product can be kept across lines; a repeated product line reuses the same entry.
            product = &products_[values["name"]];
            product->name = values["name"];
        } else if (product) {
            Feature& feature = featureOf(product->name, values["name"], values["version"]);
            feature.issued = StringTools::toUInt64(values["issued"]);
            feature.expiry = StringTools::toUInt64(values["expire"]);
            feature.licenses = StringTools::toInt64(values["licenses"]);
            // A missing vendor leaves the feature's vendor as it was, unlike daemon, which
            // operator[] sets empty when its key is missing.
            if (values.count("vendor")) feature.vendor = values["vendor"];
            feature.daemon = values["daemon"];
        }
    }
}

} // namespace Nexlor
