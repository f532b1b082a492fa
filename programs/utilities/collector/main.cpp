// collector: the test collecting server for skiffer (see README).
#include "Collector.h"
#include "InboxLoader.h"
#include "platform/Process.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Set by the stop handler installed below; `volatile sig_atomic_t` is the type a signal handler
// may write. `serve` waits on a `std::atomic<bool>` instead, so the watcher thread turns this flag
// into that stop.
volatile std::sig_atomic_t stopSignal = 0;

// Printed on stdout, both for `--help` (exit status 0) and after an unknown option (exit status
// 2).
void usage() {
    std::cout << "Usage: collector [<options>]\n"
                 "\n"
                 " -a <address>        : listen address (default 127.0.0.1)\n"
                 " -p <port>           : port (default 7478; 0 picks a free one)\n"
                 " -d <inbox>          : directory for received files (default ./inbox)\n"
                 " --port-file <file>  : write the port in use to this file once listening\n"
                 " --concurrent        : serve connections at the same time\n"
                 " --connections <n>   : end after n conversations\n"
                 " --timeout <s>       : longest wait for the client (default 60)\n"
                 " --store <url>       : load every received file into this usage store\n"
                 "                       (sqlite:PATH or postgresql://...; default: $NEXLOR_STORE, else none)\n"
                 " --keep-days <n>     : keep loaded files in the inbox this many days (default 30)\n"
                 " --status-column <c> : the column that tells denials (default status)\n"
                 "\n"
                 "Misbehaviour for tests:\n"
                 " --refuse-token      : answer every file token with FL_NO_GO_____\n"
                 " --refuse-checksum   : answer every checksum with NO\n"
                 " --resend <n|always> : answer the first n bodies of each file with RESEND\n"
                 " --resend-limit <n>  : bodies of one file after which the client gives up (default 999)\n"
                 " --close-mid-body    : hang up halfway through the first body\n"
                 " --stall <s>         : say nothing for s seconds after the first request\n";
}

} // namespace

int main(int argc, char** argv) {
    Nexlor::CollectorOptions options;
    std::string portFile;
    Nexlor::InboxLoaderOptions loading;
    // Read before the options are parsed, so a `--store` given on the command line replaces the
    // environment's store.
    if (const char* store = std::getenv("NEXLOR_STORE")) loading.store = store;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the option's argument by moving `i` past it, so the loop does not read it again as
        // an option. When the option is the last argument, the program ends with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cout << "ERROR: Missing argument for " << option << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (option == "-a") options.address = value();
        else if (option == "-p") options.port = static_cast<std::uint16_t>(std::atoi(value().c_str()));
        else if (option == "-d") options.inbox = value();
        else if (option == "--port-file") portFile = value();
        else if (option == "--concurrent") options.concurrent = true;
        else if (option == "--connections") options.maxConnections = std::atoi(value().c_str());
        else if (option == "--timeout") options.timeoutSeconds = std::atoi(value().c_str());
        else if (option == "--store") loading.store = value();
        else if (option == "--keep-days") {
            std::string days = value();
            char* end = nullptr;
            long n = std::strtol(days.c_str(), &end, 10);
            // `*end` is non-zero when characters follow the digits. So "3x", an empty value and
            // "-1" are all refused, while "2" gives a keeping time of 2 × 86400 = 172800 seconds.
            if (days.empty() || *end || n < 0) {
                std::cout << "ERROR: --keep-days takes a number of days\n";
                return 2;
            }
            loading.keep = std::chrono::seconds(n * 86400);
        } else if (option == "--status-column") loading.statusColumn = value();
        else if (option == "--refuse-token") options.refuseToken = true;
        else if (option == "--refuse-checksum") options.refuseChecksum = true;
        else if (option == "--resend") {
            std::string n = value();
            // "always" becomes -1. Any other text goes through `atoi`, so a word other than
            // "always" gives 0.
            options.resendTimes = n == "always" ? -1 : std::atoi(n.c_str());
        } else if (option == "--close-mid-body") options.closeMidBody = true;
        else if (option == "--stall") options.stallSeconds = std::atoi(value().c_str());
        else if (option == "--help" || option == "-h") {
            usage();
            return 0;
        } else {
            std::cout << "ERROR: Unknown option " << option << "\n";
            usage();
            return 2;
        }
    }
    // Installed once parsing has passed, before anything listens, so a stop during `serve` always
    // reaches `stopSignal`.
    Nexlor::Platform::installStopHandler(&stopSignal);
    std::unique_ptr<Nexlor::InboxLoader> loader;
    // The loader exists only when a store is known from `--store` or `NEXLOR_STORE`. It is given
    // the collector's inbox so that it sweeps the same folder the server writes into.
    if (!loading.store.empty()) {
        loading.inbox = options.inbox;
        try {
            loader = std::make_unique<Nexlor::InboxLoader>(loading, std::cout);
        } catch (const std::exception& e) {
            // A store that cannot be opened ends the program with status 1 before anything is
            // listened on.
            std::cout << "collector: cannot open the usage store: " << e.what() << std::endl;
            return 1;
        }
        // Captures `loader` by reference. The pointer lives in `main` until after `serve` returns,
        // so every file the collector stores is offered while the loader still exists.
        options.onStored = [&loader](const std::string& path) { loader->offer(path); };
    }
    Nexlor::Collector collector(options, std::cout);
    // The loader starts only once the collector listens; when listening fails, status 1 is
    // returned and nothing is loaded.
    if (!collector.start()) return 1;
    if (loader) loader->start();
    if (!portFile.empty()) {
        // The port is written under a temporary name and renamed into place. A reader polling the
        // port file, as InboxLoaderTest does, then finds either no file or the whole number.
        std::ofstream(portFile + ".tmp") << collector.port() << "\n";
        std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::atomic<bool> stop{false};
    // Polls every 50 ms. The loop ends either on a signal or when `main` sets `stop` after `serve`
    // returns; without that, `join` would block.
    std::thread watcher([&] {
        while (!stop) {
            if (stopSignal) stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    collector.serve(stop);
    // Set here too, because `serve` can return without a signal (for example after
    // `--connections`); this ends the watcher's loop.
    stop = true;
    watcher.join();
    // The files received so far are loaded before the server ends.
    if (loader) loader->stop();
    return 0;
}
