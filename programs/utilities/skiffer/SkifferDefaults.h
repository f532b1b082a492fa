// What the sending client uses where the command line and the configuration
// leave a setting open: the data directory searched unless "-l" is given, and
// the configuration file read when "-c" names none that exists. The program of
// the build tree keeps the built-in ones (/tmp and "skiffer.conf" in the
// current directory); the installed program is built with the installation's
// folders, so that it runs the same from any directory.
#pragma once

#include <string>

namespace Nexlor {

struct SkifferDefaults {
    std::string dataDirectory = "/tmp";
    // Empty: "skiffer.conf" in the current directory.
    std::string configurationFile;
};

} // namespace Nexlor
