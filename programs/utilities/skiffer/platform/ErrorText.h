// The system's own words for an error number ("Permission denied"), for the
// lines a person reads; the number itself never appears in them.
#pragma once

#include <string>

namespace Nexlor::SkifferPlatform {

std::string errorText(int error);

} // namespace Nexlor::SkifferPlatform
