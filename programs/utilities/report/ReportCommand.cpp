/*
 * Runs the report tool's commands from argument lists. runCommand picks the command from the first
 * argument, builds a CommandLine with the options that command takes, and hands it to load, owned,
 * html or serve, or to the shared path of the table reports (peak, utilisation, hours, denials,
 * heatmap). For the table reports, filter, period and format are checked before the store is
 * opened, and rows are streamed through a TableStream as the report yields them, then finished
 * with the returned table. Usage errors give exit code 2 with a hint to --help; other exceptions
 * give 1 with their message.
 */
#include "ReportCommand.h"

#include "CommandLine.h"
#include "DashboardPage.h"
#include "DashboardServer.h"
#include "Reports.h"
#include "TableWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Nexlor::Report {

using DataLogTool::CommandLine;
using DataLogTool::UsageError;
namespace fs = std::filesystem;

namespace {

// These are the options every table report and html accept; with() adds each command's own.
const std::set<std::string> kFilterOptions = {"--store", "--from", "--to", "--feature", "--denied", "--format"};

// The set is taken by value and the extended copy is returned, so kFilterOptions itself never
// changes.
std::set<std::string> with(std::set<std::string> options, std::initializer_list<std::string> more) {
    options.insert(more);
    return options;
}

// --store takes precedence over NEXLOR_STORE, and an empty variable counts as unset; a URL that
// does not parse becomes a usage error, exit code 2.
Usage::StoreUrl storeOf(const CommandLine& line) {
    std::optional<std::string> text = line.value("--store");
    if (!text) {
        const char* env = std::getenv("NEXLOR_STORE");
        if (env && *env) text = env;
    }
    if (!text) throw UsageError("no store: give --store URL (sqlite:PATH or postgresql://...) or set NEXLOR_STORE");
    try {
        return Usage::StoreUrl::parse(*text);
    } catch (const Usage::StoreUrl::Invalid& e) {
        throw UsageError(e.what());
    }
}

// Empty pieces are dropped: "A,,B," gives A and B, and "" gives nothing.
std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> values;
    for (std::size_t start = 0, comma; start <= text.size(); start = comma + 1) {
        comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) values.push_back(text.substr(start, comma - start));
    }
    return values;
}

Usage::ReportFilter filterOf(const CommandLine& line) {
    Usage::ReportFilter filter;
    // Both bounds go through one loop by pointing at the filter member each option fills.
    for (auto [option, target] : {std::pair{"--from", &filter.from}, std::pair{"--to", &filter.to}}) {
        if (auto text = line.value(option)) {
            auto ms = Usage::UtcTime::parse(*text);
            if (!ms) throw UsageError(std::string("option ") + option + " takes an ISO 8601 UTC time, not \"" + *text + "\"");
            *target = ms;
        }
    }
    // Equal bounds are refused too, so the range must have positive length.
    if (filter.from && filter.to && *filter.to <= *filter.from) throw UsageError("--to must be later than --from");
    filter.feature = line.value("--feature");
    // The list is set only when --denied is given; otherwise the filter keeps its own default.
    if (auto denied = line.value("--denied")) filter.denied = listOf(*denied);
    return filter;
}

// peak passes required as true; utilisation passes false and falls back to Day.
Usage::UtcTime::Period periodOf(const CommandLine& line, bool required) {
    auto by = line.value("--by");
    if (!by) {
        if (required) throw UsageError("option --by is required: hour, day or month");
        return Usage::UtcTime::Period::Day;
    }
    auto period = Usage::UtcTime::periodOf(*by);
    if (!period) throw UsageError("option --by takes hour, day or month, not \"" + *by + "\"");
    return *period;
}

bool jsonFormat(const CommandLine& line) {
    std::string format = line.value("--format").value_or("csv");
    // Anything other than csv or json is a usage error; csv is the default.
    if (format != "csv" && format != "json") throw UsageError("option --format takes csv or json, not \"" + format + "\"");
    return format == "json";
}

// Only load and owned take positional arguments; the other commands reject the first one they
// find.
void noFiles(const CommandLine& line) {
    if (!line.files().empty()) throw UsageError("unexpected argument \"" + line.files().front() + "\"");
}

// The data logs of the arguments: files as named, folders searched for "*.data", in name order.
std::vector<std::string> inputsOf(const std::vector<std::string>& paths, std::ostream& err, bool& missing) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<std::string> found;
            // The search descends into subfolders and skips those it may not read; an error while
            // iterating ends that folder's search without a message, keeping what was found so
            // far.
            for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && it->path().extension() == ".data") found.push_back(it->path().string());
            // Each folder is sorted on its own, so folders keep their argument order and the files
            // inside each are in name order.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::exists(path, ec)) {
            files.push_back(path);
        } else {
            // A missing path is reported and flagged while the others still load; it makes the
            // exit code 1 at the end.
            err << "nexlor-report load: " << path << ": no such file or folder\n";
            missing = true;
        }
    }
    return files;
}

int load(const CommandLine& line, std::ostream& out, std::ostream& err) {
    Usage::LoadSettings settings;
    if (auto column = line.value("--status-column")) settings.statusColumn = *column;
    // This is checked before any path is searched or the store is opened.
    if (line.files().empty()) throw UsageError("load takes one or more files or folders");
    bool missing = false;
    std::vector<std::string> files = inputsOf(line.files(), err, missing);
    Usage::UsageStore store(storeOf(line));
    std::uint64_t loaded = 0, already = 0, empty = 0, failed = 0, records = 0;
    auto started = std::chrono::steady_clock::now(), shown = started;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file is loaded on its own: a LoadError only marks that file as failed, while any
        // other exception leaves load and reaches runCommand.
        try {
            Usage::LoadResult result = store.load(files[i], settings);
            records += result.records;
            // A file loaded before is counted, not loaded again; any outcome other than the two
            // named ones counts as without usage.
            if (result.outcome == Usage::LoadResult::Loaded) ++loaded;
            else if (result.outcome == Usage::LoadResult::AlreadyLoaded) ++already;
            else ++empty;
        } catch (const Usage::UsageStore::LoadError& e) {
            err << "nexlor-report load: " << files[i] << ": " << e.what() << "; not loaded\n";
            ++failed;
        }
        // On big inputs a line every few seconds tells how far the load is.
        auto now = std::chrono::steady_clock::now();
        // The rate is records so far over the time since the start, so 10000 records after 4 s
        // prints 2500 records/s; the first line comes only after 2 seconds, so short loads print
        // none.
        if (now - shown >= std::chrono::seconds(2)) {
            double seconds = std::chrono::duration<double>(now - started).count();
            err << "nexlor-report load: " << i + 1 << " of " << files.size() << " files, " << records << " records ("
                << static_cast<long long>(static_cast<double>(records) / seconds) << " records/s)\n";
            shown = now;
        }
    }
    out << "loaded " << loaded << " files (" << records << " records) into " << store.url().shown() << "; " << already
        << " loaded before, " << empty << " without usage, " << failed << " failed\n";
    // The exit code is 1 when any file failed or any path was missing, even if the rest loaded.
    return failed || missing ? 1 : 0;
}

int owned(const CommandLine& line, std::ostream& out) {
    Usage::UsageStore store(storeOf(line));
    for (const auto& entry : line.files()) {
        // The split is at the last '=', so "a=b=3" sets feature "a=b" to 3; a missing '=', an
        // empty feature, an empty or negative count, or text after the digits is a usage error.
        auto equals = entry.rfind('=');
        char* end = nullptr;
        long long count = equals == std::string::npos ? -1 : std::strtoll(entry.c_str() + equals + 1, &end, 10);
        if (equals == std::string::npos || equals == 0 || count < 0 || !end || *end != '\0' || equals + 1 == entry.size())
            throw UsageError("owned takes FEATURE=COUNT, not \"" + entry + "\"");
        // Each value is stored as soon as its argument passes, so earlier valid arguments are
        // already set when a later one is refused.
        store.setOwned(entry.substr(0, equals), count);
    }
    // Every owned count in the store is listed, not only the ones just set.
    auto query = store.database().prepare("SELECT feature, licenses FROM owned_licenses ORDER BY feature");
    Usage::ReportTable table;
    table.columns = {{"feature", Usage::ReportTable::Text}, {"owned_licenses", Usage::ReportTable::Integer}};
    while (query->step()) table.rows.push_back({query->text(0), std::to_string(query->integer(1))});
    jsonFormat(line) ? writeJson(table, out) : writeCsv(table, out);
    return 0;
}

int html(const CommandLine& line, std::ostream& out) {
    noFiles(line);
    auto path = line.value("--out");
    if (!path) throw UsageError("html needs --out FILE");
    Usage::UsageStore store(storeOf(line), true);
    Usage::Reports reports(store);
    DashboardData data = collectDashboard(reports, filterOf(line));
    if (auto title = line.value("--title")) data.title = *title;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // now is in whole seconds and is turned into the milliseconds that format takes.
    data.generated = Usage::UtcTime::format(now * 1000);
    // The page is written to a ".tmp" sibling and then renamed, so the target is replaced whole
    // rather than left half written.
    std::string temporary = *path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << dashboardHtml(data);
        // A failed write reports the target path and ends with exit code 1 through runCommand.
        if (!file.flush()) throw std::runtime_error("cannot write " + *path);
    }
    fs::rename(temporary, *path);
    out << "wrote " << *path << "\n";
    return 0;
}

int serve(const CommandLine& line, std::ostream& out, std::ostream& err, const std::atomic<bool>* stop) {
    noFiles(line);
    std::string listen = line.value("--listen").value_or("127.0.0.1:7480");
    // The split is at the last colon, so "[::1]:7480" gives address "[::1]" and port 7480; the
    // brackets are removed below.
    auto colon = listen.rfind(':');
    char* end = nullptr;
    long port = colon == std::string::npos ? -1 : std::strtol(listen.c_str() + colon + 1, &end, 10);
    // The port must be 0 to 65535 with nothing after the digits; 0 lets the server pick a free
    // port.
    if (colon == std::string::npos || port < 0 || port > 65535 || !end || *end)
        throw UsageError("option --listen takes ADDRESS:PORT, not \"" + listen + "\"");
    std::string address = listen.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    Usage::UsageStore store(storeOf(line), true);
    DashboardServer server(store, err);
    if (!server.bind(address, static_cast<std::uint16_t>(port))) {
        err << "nexlor-report serve: cannot listen on " << listen << "\n";
        return 1;
    }
    if (auto portFile = line.value("--port-file")) {
        // Written under a temporary name and renamed, so a reader of the port file never sees a
        // partial number; it holds the real port even when 0 was asked for.
        std::ofstream(*portFile + ".tmp") << server.port() << "\n";
        fs::rename(*portFile + ".tmp", *portFile);
    }
    out << "nexlor-report serve: the dashboard of " << store.url().shown() << " is at http://"
        << (address.find(':') != std::string::npos ? "[" + address + "]" : address) << ":" << server.port() << "/"
        << std::endl;
    std::thread watcher;
    // run() blocks the calling thread, so this thread polls the flag every 50 ms and stops the
    // server from outside.
    if (stop) watcher = std::thread([&] {
            while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            server.stop();
        });
    server.run();
    // The thread is joined before return, so it never outlives server, which it uses by reference.
    if (watcher.joinable()) watcher.join();
    return 0;
}

} // namespace

void printUsage(std::ostream& out) {
    out << "Usage: nexlor-report COMMAND --store URL [options]\n"
           "\n"
           "  load [--status-column NAME] PATH...     load data logs (files, or folders searched for *.data)\n"
           "  peak --by hour|day|month                peak concurrent licenses, license-hours and uses\n"
           "  hours --by feature|user|host            license-hours and uses\n"
           "  denials                                 denials per feature per day\n"
           "  heatmap                                 peak by feature, weekday (0 Monday) and hour\n"
           "  utilisation [--by hour|day|month]       peak against the licenses owned (default day)\n"
           "  owned [FEATURE=COUNT...]                set and list the licenses owned\n"
           "  html --out FILE [--title TEXT]          write the dashboard page\n"
           "  serve [--listen ADDRESS:PORT] [--port-file FILE]\n"
           "                                          serve the dashboard and JSON API (default 127.0.0.1:7480)\n"
           "\n"
           "Options of the reports:\n"
           "  --store URL          sqlite:PATH or postgresql://... (default: $NEXLOR_STORE)\n"
           "  --from ISO, --to ISO UTC times (2024-03-05 or 2024-03-05T10:00:00Z), widened to whole periods\n"
           "  --feature NAME       only this feature\n"
           "  --denied V1,V2       status values that mean denied (default DENIED)\n"
           "  --format csv|json    output format (default csv)\n"
           "\n"
           "Exit codes: 0 success, 1 failure, 2 usage error.\n";
}

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::atomic<bool>* stop) {
    // With no arguments, the usage goes to the error stream with exit code 2, as for any usage
    // error.
    if (args.empty()) {
        printUsage(err);
        return 2;
    }
    const std::string& command = args.front();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        printUsage(out);
        return 0;
    }
    try {
        // load, owned, html and serve each get an option set of their own; the table reports share
        // kFilterOptions plus --by.
        if (command == "load") return load(CommandLine(rest, {"--store", "--status-column"}, {}), out, err);
        if (command == "owned") return owned(CommandLine(rest, {"--store", "--format"}, {}), out);
        if (command == "html") return html(CommandLine(rest, with(kFilterOptions, {"--out", "--title"}), {}), out);
        if (command == "serve") return serve(CommandLine(rest, {"--store", "--listen", "--port-file"}, {}), out, err, stop);
        CommandLine line(rest, with(kFilterOptions, {"--by"}), {});
        noFiles(line);
        Usage::ReportTable table;
        // Filter, format and period are read before any store is opened, so mistakes in them exit
        // 2 without connecting.
        auto filter = filterOf(line);
        // Rows are written as the store's engine gives them.
        TableStream stream(out, jsonFormat(line));
        // The sink passes each row, with the table it belongs to, straight to the stream.
        Usage::RowSink sink = [&](const Usage::ReportTable& head, std::vector<std::string>&& row) { stream.row(head, row); };
        if (command == "peak") {
            auto by = periodOf(line, true);
            Usage::UsageStore store(storeOf(line), true);
            table = Usage::Reports(store, sink).peak(by, filter);
        } else if (command == "utilisation") {
            auto by = periodOf(line, false);
            Usage::UsageStore store(storeOf(line), true);
            table = Usage::Reports(store, sink).utilisation(by, filter);
        } else if (command == "hours") {
            std::string by = line.value("--by").value_or("feature");
            Usage::Reports::Grouping grouping;
            if (by == "feature") grouping = Usage::Reports::Grouping::Feature;
            else if (by == "user") grouping = Usage::Reports::Grouping::User;
            else if (by == "host") grouping = Usage::Reports::Grouping::Host;
            else throw UsageError("option --by of hours takes feature, user or host, not \"" + by + "\"");
            Usage::UsageStore store(storeOf(line), true);
            table = Usage::Reports(store, sink).hours(grouping, filter);
        } else if (command == "denials" || command == "heatmap") {
            if (line.value("--by")) throw UsageError(command + " takes no --by");
            Usage::UsageStore store(storeOf(line), true);
            Usage::Reports reports(store, sink);
            // Neither takes a period; one store and one Reports serve whichever was asked for.
            table = command == "denials" ? reports.denials(filter) : reports.heatmap(filter);
        } else {
            throw UsageError("unknown command \"" + command + "\"");
        }
        // finish runs after the branch's store has gone out of scope, using only the returned
        // table.
        stream.finish(table);
        out.flush();
        // A failing output stream turns into exit code 1 even though the report itself ran.
        if (!out) {
            err << "nexlor-report: cannot write the output\n";
            return 1;
        }
        return 0;
    } catch (const UsageError& e) {
        // Usage errors name the command and point to --help, with exit code 2.
        err << "nexlor-report " << command << ": " << e.what() << " (nexlor-report --help tells more)\n";
        return 2;
    } catch (const std::exception& e) {
        // Store errors never hold a password: the store classes leave it out.
        err << "nexlor-report " << command << ": " << e.what() << "\n";
        return 1;
    }
}

} // namespace Nexlor::Report
