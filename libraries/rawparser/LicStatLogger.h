// The license status logger: it reads the settings of the license poller
// that runs beside the parser (its configuration folder, lookout.conf and the
// scheduler's client-parser file), keeps the license usage per product and
// feature across runs (two state files in the target directory), and after
// parsing writes one status file per product into the poller's status folder:
// a header block, a server block and a block per feature with its current
// usage entries. Each status file is written as ".bak" and then moved onto
// ".log" in one step, so a reader never sees half a file.
//
// Memory is bounded by the status window: only the fields of an entry are
// kept, once per use, and a use already past the window is never kept. The
// uses of a source file wait aside until the parser commits it; then they are
// appended to the parser's own status journal and join the usage. The applied
// commit of the saved usage is kept per parser configuration, so the event
// and the record parser can share one target directory.
#pragma once

#include "CmdParser.h"
#include "ConfAgent.h"
#include "DateTime.h"
#include "Exception.h"
#include "Logger.h"
#include "Record.h"
#include "Throws.h"
#include "TimeSpan.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Nexlor {

class LicStatLogger : public NexlorCorelib::Throws {
public:
    NEXLOR_EXCEPTION(LicStatLogger_OutOfMemory);
    NEXLOR_EXCEPTION(State_OpenError);
    NEXLOR_EXCEPTION(State_ReadError);
    NEXLOR_EXCEPTION(Status_WriteError);

    // Milliseconds from the core epoch to 1970-01-01.
    static constexpr std::uint64_t kUnixEpochMs = 2209075200000ULL;
    // The status window without a timeout or a configured window: one day.
    static constexpr std::int64_t kDefaultWindowSeconds = 86400;

    // A use as the status lists it; the two further texts of an entry line
    // are always empty for uses made from records, and are not kept.
    struct Entry {
        std::string user;
        std::string host;
        std::int64_t used = 0;
        std::int64_t queued = 0;
        std::uint64_t start = 0; // core epoch milliseconds
    };
    struct Feature {
        std::string product;
        std::string name;
        std::string version;
        std::string daemon;
        std::string vendor = "undef";
        std::uint64_t issued = 0;
        std::uint64_t expiry = 0;
        std::int64_t licenses = 0;
        std::vector<Entry> entries;
    };
    struct Product {
        std::string name;
        // A deque: a feature stays where it is while others are added.
        std::deque<Feature> features;
    };

    explicit LicStatLogger(NexlorCorelib::ConfAgent& agent);

    // What a user must hear of on the console, such as saved usage that was
    // damaged and set aside.
    const std::vector<std::string>& notices() const { return notices_; }

    void setCommandLine(NexlorCorelib::CmdParser& cmdParser) { cmdParser_ = &cmdParser; }
    // Loads the poller's configuration files and fixes the status prefix.
    void init(const std::string& instance);

    void setVersion(const std::string& version) { version_ = version; }
    // Keeps the file name of the program path (the text after its last separator).
    void setProgramPath(const std::string& path);
    void setPollingInterval(const NexlorCorelib::TimeSpan& span) { pollingInterval_ = span; }
    void setPollingOffset(const NexlorCorelib::TimeSpan& span) { pollingOffset_ = span; }
    void setCollectorOperation(const std::string& text) { collectorOperation_ = text; }
    void setClientName(const std::string& name) { clientName_ = name; }
    // Entries older than this (seconds) are no longer listed nor kept; 0 or
    // less lists and keeps all.
    void setAgeLimit(std::int64_t seconds) { ageLimit_ = seconds; }
    std::int64_t ageLimit() const { return ageLimit_; }

    // One entry for a record that names a user and a host (none when it is
    // already past the age limit).
    void addUsage(const Record& record);

    // The uses of the source file in hand wait aside until it is committed.
    void addPending(const Record& record);
    void dropPending() { pending_.clear(); }
    std::size_t pendingCount() const { return pending_.size(); }
    // Appends the uses waiting aside to the parser's status journal as the
    // block of commit `number`, flushed to disk; false (logged) when it
    // could not be written.
    bool journalPending(const std::string& journal, std::uint64_t number);
    // The uses waiting aside join the usage (their source is committed).
    void commitPending();
    // Adds the uses of the journal's complete blocks of commits after the
    // parser's applied one and up to `committed` (the parser's last commit);
    // of several blocks of one commit (a run ended between writing one and
    // committing), the last counts.
    void replayJournal(const std::string& journal, const std::string& parser, std::uint64_t committed);

    // The saved usage and product data of earlier runs, in the target directory.
    void loadState(const std::string& targetDir);
    // Saves them, noting the parser configuration's last commit whose uses
    // they hold (never less than noted before); entries that can never be
    // listed again are left out.
    void saveState(const std::string& targetDir, const std::string& parser = {}, std::uint64_t appliedCommit = 0);
    // The last commit of the parser configuration whose uses the loaded usage holds.
    std::uint64_t appliedCommit(const std::string& parser) const;
    // Writes the status file of every product; the products it could not
    // write are named in the log, and the failure is thrown after all
    // others are written (Status_WriteError, naming the folder and why).
    void writeStatus();

    // The status file of a product: the listed characters become '_'.
    std::string statusPath(const std::string& product) const;
    std::string headerText(std::uint64_t now) const;
    std::string serverText() const;
    std::string featureText(Feature& feature, std::int64_t nowUnixSeconds) const;

    const std::string& configurationDir() const { return configurationDir_; }
    const std::string& statusPrefix() const { return statusPrefix_; }
    const std::map<std::string, Product>& products() const { return products_; }

protected:
    // The clock of the header and of the age limit (tests fix it).
    virtual NexlorCorelib::DateTime now() const { return NexlorCorelib::DateTime::now(); }

private:
    Feature& featureOf(const std::string& product, const std::string& feature, const std::string& version);
    bool current(const Entry& entry, std::int64_t nowUnixSeconds) const;
    // The entry of a record, with its feature (found or created); false when
    // the record adds none.
    bool entryOf(const Record& record, Feature*& feature, Entry& entry);
    bool writeProduct(const Product& product, const std::string& header, const std::string& servers);
    void saveUsage(const std::string& path);
    void loadUsage(const std::string& path);
    // Moves a damaged state file aside, so that a run goes on without it.
    // Renames the file (never what it links to) aside as ".tessaly-damaged-<name>",
    // saying why (`reason`, after "cannot be used") on the console.
    void setAside(const std::string& path, const NexlorCorelib::Exception& why, const std::string& reason);
    void saveProducts(const std::string& path);
    void loadProducts(const std::string& path);
    std::string stateName() const { return instance_; }

    NexlorCorelib::ConfAgent& agent_;
    NexlorCorelib::CmdParser* cmdParser_ = nullptr;
    mutable NexlorCorelib::Logger logger_{"LicStatLogger"};
    std::string instance_;
    std::string configurationDir_;
    std::string statusPrefix_;
    std::string version_ = "6.3.0.0";
    std::string programName_;
    NexlorCorelib::TimeSpan pollingInterval_;
    NexlorCorelib::TimeSpan pollingOffset_;
    std::string collectorOperation_;
    std::string clientName_;
    std::string serverAddress_;
    std::string licenseFile_;
    std::string serverList_;
    std::vector<std::string> servers_;
    std::vector<std::string> daemons_;
    std::int64_t ageLimit_ = kDefaultWindowSeconds;
    // The applied commit of each parser configuration, and the one a usage
    // file of an older version noted for all.
    std::map<std::string, std::uint64_t> appliedCommits_;
    std::uint64_t appliedForAll_ = 0;
    std::map<std::string, Product> products_;
    std::vector<std::pair<Feature*, Entry>> pending_;
    // Why the last status file could not be written, in the system's words.
    std::string writeFailure_;
    std::vector<std::string> notices_;
};

} // namespace Nexlor
