/*
 * Configures the Quelvo event-log parser on its base and sends both per-record hooks to
 * QuelvoHooks, which the record parser shares.
 */
#include "QuelvoEvtParser.h"

#include "QuelvoHooks.h"

namespace Nexlor {

QuelvoEvtParser::QuelvoEvtParser(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser,
                                 const std::string& instance)
    : RawParserEvt(applicationName, cmdParser, instance) {
    // The usage key holds all three matching columns plus product, feature, feature_version and
    // status.
    matchingColumns_ = {"host", "user", "authorization"};
    usageKeyColumns_ = {"product", "feature", "feature_version", "user", "host", "status", "authorization"};
}

void QuelvoEvtParser::addFileColumns(Record& record) { QuelvoHooks::addServer(*this, record); }

void QuelvoEvtParser::convertValue(const std::string& name, std::string& value) {
    QuelvoHooks::convertDuration(*this, name, value);
}

} // namespace Nexlor
