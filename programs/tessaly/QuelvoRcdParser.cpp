/*
 * Configures the Quelvo record-log parser: the column and value that open a use, the columns that
 * match and pair records, and the shared QuelvoHooks for "server" and "duration".
 */
#include "QuelvoRcdParser.h"

#include "QuelvoHooks.h"

namespace Nexlor {

QuelvoRcdParser::QuelvoRcdParser(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser,
                                 const std::string& instance)
    : RawParserRcd(applicationName, cmdParser, instance) {
    // A record whose "event_type" is "logon" is taken as the opening of a use.
    eventTypeColumn_ = "event_type";
    logonValue_ = "logon";
    matchingColumns_ = {"host", "user", "authorization"};
    pairingColumns_ = {"product", "feature", "feature_version"};
    usageKeyColumns_ = {"product", "feature", "feature_version", "user", "host", "status", "authorization"};
}

void QuelvoRcdParser::addFileColumns(Record& record) { QuelvoHooks::addServer(*this, record); }

void QuelvoRcdParser::convertValue(const std::string& name, std::string& value) {
    QuelvoHooks::convertDuration(*this, name, value);
}

} // namespace Nexlor
