#include "UsageFileReader.h"

#include "DateTime.h"
#include "ErrorText.h"
#include "RecordFields.h"

#include <charconv>
#include <numeric>

namespace Nexlor::Usage {

using NexlorCorelib::DataCommons;
using NexlorCorelib::DataLog;
namespace RecordFields = DataLogTool::RecordFields;

namespace {

// The longest use a record may describe: ten years.
constexpr std::int64_t kLongestUseMs = 10LL * 366 * 86400000;
// The latest start: 9999-12-31 in the data log's own time.
constexpr std::int64_t kLatestTime = 3155378976000000LL;

using DataLogTool::errorText;

bool wholeNumber(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// FNV-1a, 64 bits: the same on every machine, so collectors on several hosts agree.
void digest(std::uint64_t& h, const std::string& text) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h ^= 0xff; // ends the field, so "ab"+"c" differs from "a"+"bc"
    h *= 1099511628211ULL;
}

// Texts are stored as UTF-8 on both engines (PostgreSQL refuses anything
// else): valid UTF-8 stays, any other byte is read as Latin-1, a NUL byte
// becomes U+FFFD.
std::string utf8(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && c != 0 && i + n <= text.size();
        for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        if (valid && n == 2) valid = c >= 0xc2;
        if (valid && n == 3) {
            unsigned cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6);
            valid = cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff);
        }
        if (valid && n == 4) {
            unsigned cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 12);
            valid = cp >= 0x10000 && cp <= 0x10ffff;
        }
        if (valid) {
            out.append(text, i, n);
            i += n;
        } else if (c == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
            ++i;
        }
    }
    return out;
}

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0) return false;
    return true;
}

} // namespace

UsageFileReader::UsageFileReader(const std::string& path, std::string statusColumn)
    : path_(path), statusColumn_(std::move(statusColumn)) {
    try {
        log_.openFileForReading(path);
    } catch (const DataLog::OpenReadFile_FileNotFound&) {
        throw Refused("cannot read: no such file");
    } catch (const DataLog::OpenReadFile_CannotOpen&) {
        throw Refused("cannot read: the file cannot be opened");
    } catch (const DataLog::OpenReadFile_InvalidSignature&) {
        throw Refused("not a data log: nothing in it is signed");
    } catch (const DataLog::OpenReadFile_FailedToReadMeta&) {
        throw Refused("not a data log: no complete \"@META:\" block at its start");
    } catch (const DataLog::OpenReadFile_BadColumns&) {
        throw Refused("not a data log: its columns line cannot be read");
    } catch (const NexlorCorelib::Exception& e) {
        throw Refused("cannot read: " + errorText(e));
    }
    if (log_.signatureInvalid()) throw Refused("signature mismatch");
    takeColumns();
}

std::string UsageFileReader::module() const { return module_; }
std::string UsageFileReader::datatype() const { return datatype_; }

void UsageFileReader::takeColumns() {
    metaBlocks_ = log_.metaBlocksRead();
    const auto& meta = log_.readBackMeta();
    auto metaValue = [&](const char* key) {
        auto it = meta.find(key);
        return it == meta.end() ? std::string() : it->second;
    };
    module_ = metaValue("source.module");
    datatype_ = metaValue("source.datatype");
    fileHost_ = metaValue("source.host");
    logVersion_ = log_.logVersion();
    names_.clear();
    isString_.clear();
    for (const auto& column : log_.columns()) {
        names_.push_back(column.name);
        isString_.push_back(column.type == DataCommons::String);
    }
    auto place = [&](const std::string& name) { return log_.logType() == DataCommons::Nexlor ? log_.columnIndex(name) : -1; };
    time_ = place("time");
    duration_ = place("duration");
    product_ = place("product");
    feature_ = place("feature");
    version_ = place("feature_version");
    user_ = place("user");
    host_ = place("host");
    server_ = place("server");
    licenses_ = place("used_licenses");
    status_ = place(statusColumn_);
    bool usage = time_ >= 0 && duration_ >= 0 && product_ >= 0 && feature_ >= 0;
    // The first block decides what the file holds; a later block of it must agree.
    if (records_ == 0 && metaBlocks_ <= 1) holdsUsage_ = usage;
    else if (usage != holdsUsage_) throw Refused("a later block of the file has other data than the first");
}

bool UsageFileReader::next(UsageRecord& record) {
    if (!holdsUsage_) return false;
    for (;;) {
        try {
            log_.read(line_, true);
        } catch (const DataLog::Read_EndOfData&) {
            return false;
        } catch (const NexlorCorelib::Exception& e) {
            throw Refused("cannot read record " + std::to_string(records_ + 1) + ": " + errorText(e));
        }
        if (log_.metaBlocksRead() != metaBlocks_ || log_.columns().size() != names_.size()) takeColumns();
        break;
    }
    ++records_;
    // The record's name in an error (made only then).
    auto where = [this] { return "record " + std::to_string(records_); };
    std::vector<std::string> fields = RecordFields::split(line_, logVersion_);
    if (fields.size() != names_.size())
        throw Refused(where() + " has " + std::to_string(fields.size()) + " fields for " + std::to_string(names_.size()) +
                      " columns");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (isString_[i]) fields[i] = RecordFields::unescape(fields[i], logVersion_);
        if (!isAscii(fields[i])) fields[i] = utf8(fields[i]);
    }
    static const std::string none;
    auto field = [&](int place) -> const std::string& { return place >= 0 ? fields[static_cast<std::size_t>(place)] : none; };

    std::int64_t time = 0, duration = 0;
    if (!wholeNumber(fields[static_cast<std::size_t>(time_)], time) || time <= 0 || time > kLatestTime)
        throw Refused(where() + ": the time \"" + fields[static_cast<std::size_t>(time_)].substr(0, 40) +
                      "\" is not an instant");
    if (!wholeNumber(fields[static_cast<std::size_t>(duration_)], duration) || duration < 0 || duration > kLongestUseMs)
        throw Refused(where() + ": the duration \"" + fields[static_cast<std::size_t>(duration_)].substr(0, 40) +
                      "\" is not a length in milliseconds of at most ten years");
    record.licenses = 1;
    if (licenses_ >= 0 && !field(licenses_).empty()) {
        if (!wholeNumber(field(licenses_), record.licenses) || record.licenses < 0 || record.licenses > 1000000000)
            throw Refused(where() + ": the used licenses \"" + field(licenses_).substr(0, 40) + "\" are not a count");
    }
    record.module = module_;
    record.datatype = datatype_;
    record.server = server_ >= 0 ? field(server_) : fileHost_;
    record.product = field(product_);
    record.feature = field(feature_);
    record.featureVersion = field(version_);
    record.user = field(user_);
    record.host = field(host_);
    record.status = field(status_);
    record.startMs = NexlorCorelib::DateTime::toUnixMilliseconds(static_cast<std::uint64_t>(time));
    record.endMs = record.startMs + duration;

    std::uint64_t h = 14695981039346656037ULL;
    digest(h, module_);
    digest(h, datatype_);
    digest(h, record.server);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int>(i) == time_ || static_cast<int>(i) == duration_ || static_cast<int>(i) == server_) continue;
        digest(h, names_[i]);
        digest(h, fields[i]);
    }
    record.useKey = static_cast<std::int64_t>(h & 0x7fffffffffffffffULL);
    return true;
}

} // namespace Nexlor::Usage
