// The license status logger's saved state: the usage entries as a signed
// data log ("license-usage-<name>.temp") and the product and feature data as
// text ("products-info-<name>.temp"), both in the target directory. Each is
// written complete under another name, flushed to disk and renamed into place.
#include "LicStatLogger.h"

#include "DataLog.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/FileSystem.h"

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

const char* const kUsageColumns = "time:time|product:string|feature:string|feature_version:string|user:string|"
                                  "host:string|used_licenses:int64|queued:int64";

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
    fields.push_back(unescape(field));
    return fields;
}

} // namespace

void LicStatLogger::saveState(const std::string& targetDir, std::uint64_t appliedCommit) {
    appliedCommit_ = appliedCommit;
    std::string dir = withSlash(targetDir);
    std::int64_t nowUnix = (static_cast<std::int64_t>(now().value()) - static_cast<std::int64_t>(kUnixEpochMs)) / 1000;
    // Entries past the age limit are never listed again: they are not kept.
    if (ageLimit_ > 0) {
        for (auto& [name, product] : products_)
            for (auto& feature : product.features)
                std::erase_if(feature.entries, [&](const Entry& entry) { return !current(entry, nowUnix); });
    }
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
        std::map<std::string, Product> before = products_;
        try {
            (this->*load)(path);
        } catch (const State_OpenError& e) {
            products_ = std::move(before);
            setAside(path, e);
        } catch (const State_ReadError& e) {
            products_ = std::move(before);
            setAside(path, e);
        }
    }
}

void LicStatLogger::setAside(const std::string& path, const Exception& why) {
    std::size_t slash = path.find_last_of('/');
    std::string dir = path.substr(0, slash + 1), name = path.substr(slash + 1);
    std::string aside = dir + ".tessaly-damaged-" + name;
    for (int n = 1; FileTools::exists(aside); ++n) aside = dir + ".tessaly-damaged-" + std::to_string(n) + "-" + name;
    logger_.error(why);
    if (FileTools::moveFile(path, aside, false)) {
        notices_.push_back("the saved status data \"" + path + "\" was damaged and is set aside as \"" + aside +
                           "\"; the license status starts without the uses it held");
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@licstatlogger.load-state.set-aside{The saved status data \"%\" is damaged and was set aside as "
                   "\"%\"; the status starts without it};",
                   path, aside);
    } else {
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.load-license-usage.failed-open-file{Failed to open file for reading \"%\".}", path);
    }
}

void LicStatLogger::saveUsage(const std::string& path) {
    std::string scratch = path.substr(0, path.find_last_of('/') + 1) + ".tessaly-licstat/";
    auto failed = [&path]() {
        NEXLOR_THROW(State_OpenError,
                     "@licstatlogger.save-license-usage.failed-open-file{Failed to open file for writing \"%\".}", path);
    };
    try {
        FileTools::removeDirectory(scratch, true, true);
        DataLog log;
        log.setAutoOpen(false);
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("LicStatLogger", "license", "usage", TimeSpan(0), TimeSpan(0));
        log.setMeta("source", "applied-commit", std::to_string(appliedCommit_));
        log.parseColumns(kUsageColumns);
        log.makeReadyToOpenWriteFile(scratch, "Nexlor", true, false);
        log.openWriteFile(DataLog::Create, DateTime::now());
        for (const auto& [name, product] : products_) {
            for (const auto& feature : product.features) {
                for (const auto& entry : feature.entries) {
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
        std::string working = log.currentPath();
        log.closeWorkingFile();
        if (!Platform::rename(working, path)) failed();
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
    if (!FileTools::exists(path)) return;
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
    if (log.signatureInvalid())
        NEXLOR_THROW(State_ReadError, "@licstatlogger.load-license-usage.failed-get-records{Failed to get records from \"%\".}",
                     path);
    appliedCommit_ = StringTools::toUInt64(log.getSourceMeta("applied-commit"));
    std::string line;
    try {
        for (;;) {
            log.read(line, true);
            std::vector<std::string> fields = split(line);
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
        bool isProduct = line.rfind("product: ", 0) == 0, isFeature = line.rfind("\tfeature: ", 0) == 0;
        if (!isProduct && !isFeature) continue;
        for (const auto& piece : split(line.substr(isProduct ? 9 : 10))) {
            std::size_t colon = piece.find(':');
            if (colon != std::string::npos) values[piece.substr(0, colon)] = piece.substr(colon + 1);
        }
        if (isProduct) {
            product = &products_[values["name"]];
            product->name = values["name"];
        } else if (product) {
            Feature& feature = featureOf(product->name, values["name"], values["version"]);
            feature.issued = StringTools::toUInt64(values["issued"]);
            feature.expiry = StringTools::toUInt64(values["expire"]);
            feature.licenses = StringTools::toInt64(values["licenses"]);
            if (values.count("vendor")) feature.vendor = values["vendor"];
            feature.daemon = values["daemon"];
        }
    }
}

} // namespace Nexlor
