// The license status logger: the poller's settings, usage entries and the
// status files.
#include "LicStatLogger.h"

#include "BasicFile.h"
#include "ConfFile.h"
#include "ConfOldFile.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/FileSystem.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// A lone "/" is kept, because the loop stops at one character.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Core epoch milliseconds as whole seconds since 1970.
std::int64_t unixSeconds(std::uint64_t value) {
    // The epoch offset is subtracted and the result divided, which truncates toward zero:
    // kUnixEpochMs + 1500 gives 1.
    return (static_cast<std::int64_t>(value) - static_cast<std::int64_t>(LicStatLogger::kUnixEpochMs)) / 1000;
}

// A text of an entry line as the poller splits it at ':': '%', ':' and
// control characters as '%' and two hexadecimal digits ("fe80%3A%3A1").
std::string entryField(const std::string& text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // '%' must be escaped too, so that a literal "%3A" in the text cannot be read back as ':'.
        // Tab becomes "%09" and '%' becomes "%25". Bytes of 128 and above pass unchanged.
        if (c == '%' || c == ':' || byte < 32 || byte == 127) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A polling span in whole seconds; a month counts 30 days and a year 365,
// as the poller has no calendar to place them by.
std::int64_t spanSeconds(const TimeSpan& span) {
    // 1 month and 2 hours gives 7200 + 30 × 86400 = 2599200.
    return span.milliseconds() / 1000 + (span.years() * 365 + span.months() * 30) * 86400LL;
}

} // namespace

LicStatLogger::LicStatLogger(ConfAgent& agent) : agent_(agent) {}

void LicStatLogger::init(const std::string& instance) {
    instance_ = instance;
    std::string confdir;
    // A confdir given on the command line wins over the agent's ConfigurationDir setting.
    if (cmdParser_ && cmdParser_->getValue("confdir", confdir)) {
        configurationDir_ = confdir;
    } else {
        try {
            configurationDir_ = agent_.getLocalString("Resources\\ConfigurationDir", false);
        } catch (const Exception& e) {
            NEXLOR_WRAP(Exception, e);
        }
    }
    // The directory is normalised before the slashes are stripped, so the file names built from it
    // below have exactly one '/' after the directory.
    configurationDir_ = withoutTrailingSlash(FileTools::normalisePath(configurationDir_));
    // Every missing file at once, with the way to go on without the status.
    std::string missing;
    for (const std::string& file : {configurationDir_ + "/lookout.conf",
                                    configurationDir_ + "/scheduler/client-parser-" + instance + ".oconf"})
        if (!FileTools::exists(file)) missing += (missing.empty() ? "\"" : ", \"") + file + "\"";
    if (!missing.empty())
        NEXLOR_THROW(Exception,
                     "@licstatlogger.init.missing-files{The license status needs the poller's settings, and % cannot "
                     "be found; create them, or switch the status off with --disable-statlogging (or "
                     "disable-statlogging in the configuration)};",
                     missing);
    try {
        ConfOldFile poller;
        poller.load(configurationDir_ + "/lookout.conf", false);
        ConfFile scheduler;
        scheduler.load(configurationDir_ + "/scheduler/client-parser-" + instance + ".oconf", false);
        // statusPrefix_ is a file-name prefix, not a folder: statusPath appends "-<product>.log"
        // to it.
        statusPrefix_ = FileTools::normalisePath(withoutTrailingSlash(agent_.getDir("lookout.working-dir")) + "/status");
    } catch (const Exception& e) {
        NEXLOR_WRAP(Exception, e);
    }
    // The status files are replaced by rename in their folder: one that
    // other accounts may write in could hold links planted there.
    std::string folder = statusPrefix_.substr(0, statusPrefix_.find_last_of('/') + 1);
    // A folder that does not exist yet is not examined here.
    std::string doubt = FileTools::isDirectory(folder) ? FileTools::folderDoubt(folder) : std::string();
    if (!doubt.empty())
        NEXLOR_THROW(Exception,
                     "@licstatlogger.init.open-folder{The license status folder \"%\" %: files planted there would be "
                     "trusted; let only its owner write in it (chmod go-w), or make it sticky};",
                     folder, doubt);
}

void LicStatLogger::setProgramPath(const std::string& path) {
    // Both separators are searched, so Windows paths work too. A path with no separator is kept
    // whole.
    std::size_t separator = path.find_last_of("/\\");
    programName_ = separator == std::string::npos ? path : path.substr(separator + 1);
}

LicStatLogger::Feature& LicStatLogger::featureOf(const std::string& product, const std::string& feature,
                                                 const std::string& version) {
    // operator[] creates the product on first use. Because the map's nodes and the deque's
    // elements do not move, the Feature pointers held in pending_ stay valid while later features
    // are added.
    Product& entry = products_[product];
    entry.name = product;
    for (auto& known : entry.features)
        if (known.name == feature && known.version == version) return known;
    entry.features.push_back({});
    entry.features.back().product = product;
    entry.features.back().name = feature;
    entry.features.back().version = version;
    return entry.features.back();
}

bool LicStatLogger::entryOf(const Record& record, Feature*& feature, Entry& entry) {
    try {
        // The feature is created before the user and host are checked, so a record that adds no
        // entry still makes its product and feature appear in the status.
        feature = &featureOf(RecordFields::text(record, "product"), RecordFields::text(record, "feature"),
                             RecordFields::text(record, "feature_version"));
        if (!RecordFields::has(record, "user") || !RecordFields::has(record, "host")) return false;
        // The start is taken from license_start when the record has it, and otherwise from time.
        entry.start = static_cast<std::uint64_t>(RecordFields::integer(
            record, RecordFields::has(record, "license_start") ? "license_start" : "time"));
        // A use already past the window is never listed: it is not kept.
        if (ageLimit_ > 0 && !current(entry, unixSeconds(now().value()))) return false;
        entry.user = RecordFields::text(record, "user");
        entry.host = RecordFields::text(record, "host");
        entry.used = RecordFields::integer(record, "used_licenses");
        entry.queued = RecordFields::integer(record, "queued");
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into the logger's own exception, so callers can tell it
        // apart from bad record data.
        NEXLOR_THROW(LicStatLogger_OutOfMemory, kOutOfMemoryMessage);
    }
}

void LicStatLogger::addUsage(const Record& record) {
    Feature* feature = nullptr;
    Entry entry;
    if (!entryOf(record, feature, entry)) return;
    try {
        // entryOf has already filled the entry, so it is moved in without a copy.
        feature->entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        NEXLOR_THROW(LicStatLogger_OutOfMemory, kOutOfMemoryMessage);
    }
}

void LicStatLogger::addPending(const Record& record) {
    Feature* feature = nullptr;
    Entry entry;
    if (!entryOf(record, feature, entry)) return;
    try {
        pending_.emplace_back(feature, std::move(entry));
    } catch (const std::bad_alloc&) {
        NEXLOR_THROW(LicStatLogger_OutOfMemory, kOutOfMemoryMessage);
    }
}

void LicStatLogger::commitPending() {
    try {
        for (auto& [feature, entry] : pending_) feature->entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // If memory runs out, the entries moved so far stay in their features and the rest are
        // dropped with pending_.
        pending_.clear();
        NEXLOR_THROW(LicStatLogger_OutOfMemory, kOutOfMemoryMessage);
    }
    pending_.clear();
    // shrink_to_fit hands back the memory of a large source file's waiting uses.
    pending_.shrink_to_fit();
}

bool LicStatLogger::current(const Entry& entry, std::int64_t nowUnixSeconds) const {
    // The comparison is strict: with a limit of 86400, an entry that started exactly 86400 seconds
    // ago is no longer current.
    return ageLimit_ <= 0 || nowUnixSeconds - unixSeconds(entry.start) < ageLimit_;
}

std::string LicStatLogger::statusPath(const std::string& product) const {
    std::string name = product;
    for (char& c : name) {
        // Bytes of 128 and above are kept, and the product "a/b" becomes prefix + "-a_b.log".
        if (std::string(",:;*?/\\").find(c) != std::string::npos || static_cast<unsigned char>(c) < 32) c = '_';
    }
    return statusPrefix_ + "-" + name + ".log";
}

std::string LicStatLogger::headerText(std::uint64_t now) const {
    return "HEADER"
           "\ntime=" + std::to_string(unixSeconds(now)) +
           "\nlookout-version=" + version_ +
           "\nlicense-type=" + instance_ +
           "\nserver-ip=" + serverAddress_ +
           "\nclient-name=" + clientName_ +
           "\npoller-lmstat=" + collectorOperation_ +
           "\npolling-interval=" + std::to_string(spanSeconds(pollingInterval_)) +
           "\npolling-offset=" + std::to_string(spanSeconds(pollingOffset_)) +
           "\ncollector=" + programName_;
}

std::string LicStatLogger::serverText() const {
    // Each server and daemon gets its own line, in the stored order.
    std::string text = "SERVERS\nserver-list=" + serverList_ + "\nlicense-file=" + licenseFile_;
    for (const auto& server : servers_) text += "\nserver=" + server;
    for (const auto& daemon : daemons_) text += "\ndaemon=" + daemon;
    return text + "\nEND_SERVERS\n";
}

std::string LicStatLogger::featureText(Feature& feature, std::int64_t nowUnixSeconds) const {
    std::string entries;
    std::int64_t listed = 0, used = 0, queued = 0;
    for (const auto& entry : feature.entries) {
        // Only current entries are listed, and only they add to used and queued.
        if (!current(entry, nowUnixSeconds)) continue;
        ++listed;
        used += entry.used;
        queued += entry.queued;
        // The empty fields between "::" are the two entry texts that are never kept. User "a:b",
        // host "h", used 2 and queued 0 give "entry=a%3Ab::h:2:0::<seconds>".
        entries += "\nentry=" + entryField(entry.user) + "::" + entryField(entry.host) + ":" + std::to_string(entry.used) +
                   ":" + std::to_string(entry.queued) + "::" +
                   std::to_string(unixSeconds(entry.start));
    }
    if (feature.licenses < listed) {
        NEXLOR_LOG(logger_, LogLevel::Debug,
                   "LicStatLogger::logStatusFeatures: Max available licenses is lower than the usage entries. Setting "
                   "max available licenses to entries count.");
        // The change is made to the feature passed in. writeProduct passes a copy, so the stored
        // count stays as it was.
        feature.licenses = listed;
    }
    return "FEATURE"
           "\ntype=feature"
           "\nname=" + feature.name +
           "\nversion=" + feature.version +
           "\ndaemon=" + feature.daemon +
           "\nvendor=" + (feature.vendor == "undef" ? feature.daemon : feature.vendor) +
           // An expiry that is not known is written empty.
           "\nexpires=" + (feature.expiry == 0 ? std::string() : std::to_string(unixSeconds(feature.expiry))) +
           "\nlicenses=" + std::to_string(feature.licenses) + entries +
           "\nused=" + std::to_string(used) +
           "\nqueued=" + std::to_string(queued) + "\nEND_FEATURE\n\n";
}

void LicStatLogger::writeStatus() {
    NEXLOR_LOG(logger_, LogLevel::Debug, "Logging status...");
    NEXLOR_LOG(logger_, LogLevel::Debug, "Logging status for products...");
    // One instant serves the header of every product. writeProduct reads the clock again for its
    // age test.
    std::uint64_t instant = now().value();
    std::string header = headerText(instant);
    std::string servers = serverText();
    std::string failed, reason;
    for (auto& [name, product] : products_) {
        // When a product fails, the others are still written. Only the first failure's reason is
        // kept for the message.
        if (writeProduct(product, header, servers)) continue;
        if (reason.empty()) reason = writeFailure_;
        failed += (failed.empty() ? "" : ", ") + statusPath(product.name);
    }
    // The other products are written; then the run hears of those that were not.
    if (!failed.empty())
        NEXLOR_THROW(Status_WriteError,
                     "@licstatlogger.log-status.failed{The license status could not be written to the folder \"%\" (%): %};",
                     statusPrefix_.substr(0, statusPrefix_.find_last_of('/') + 1), reason, failed);
}

bool LicStatLogger::writeProduct(const Product& product, const std::string& header, const std::string& servers) {
    if (product.name.empty()) {
        NEXLOR_LOG(logger_, LogLevel::Warning,
                   "@licstatlogger.log-product-status.no-product{Usage of records without a product is not written};");
        // A product without a name gets no file, but it counts as written, so it does not cause a
        // Status_WriteError.
        return true;
    }
    std::string path = statusPath(product.name);
    NEXLOR_LOG(logger_, LogLevel::Debug, "Logging status for product \"%\" to file \"%\"...", product.name, path);
    std::int64_t nowUnix = unixSeconds(now().value());
    std::string text = header + "\nproduct=" + product.name + "\nEND_HEADER\n" + "\n" + servers + "\n";
    // Listing goes through a copy, because featureText may raise a feature's license count.
    Product copy = product; // licenses raised to the entry count belong to this status only
    for (auto& feature : copy.features) text += featureText(feature, nowUnix);
    std::string backup = path + ".bak";
    // The ".bak" is made anew: whatever was left under its name (a file of a
    // run that ended early, a link planted there) is removed, never written through.
    if (FileTools::exists(backup) || FileTools::isLink(backup)) Platform::deleteFile(backup);
    BasicFile file;
    // Each step runs only if the one before succeeded. The write must cover the whole text, and
    // sync() puts the data on disk before the rename makes it visible.
    bool written = file.create(backup, 0640) && file.write(text.data(), text.size()) == text.size() && file.sync() &&
                   file.close();
    if (!written) {
        // The system's error text is read first, because the close and delete calls below may
        // change the last error.
        writeFailure_ = Platform::errorText(Platform::lastError());
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@licstatlogger.log-product-status.unable-to-write-file{Unable to write status data to \"%\"}", backup);
        if (file.isOpen()) file.close();
        // A partly written ".bak" is removed so that it can never be renamed onto the ".log".
        Platform::deleteFile(backup);
        return false;
    }
    // The complete ".bak" replaces the ".log" in one step.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (Platform::rename(backup, path)) return true;
        if (attempt < 3) Platform::sleepMilliseconds(10);
    }
    writeFailure_ = Platform::errorText(Platform::lastError());
    NEXLOR_LOG(logger_, LogLevel::Error,
               "@licstatlogger.log-product-status.unable-to-write-file{Unable to write status data to \"%\"}", path);
    return false;
}

} // namespace Nexlor
