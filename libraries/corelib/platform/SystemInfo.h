// Facts about the host for the system information service. Each returns an
// empty text (or list) when the host does not tell.
#pragma once

#include <string>
#include <vector>

namespace NexlorCorelib::Platform {

std::string hostName();
std::string domainName();
std::string currentUserName();
std::string sessionId();
std::string environmentDisplay();
// Kernel name, release ("6.1.0-13-amd64") and machine ("x86_64").
std::string systemName();
std::string systemRelease();
std::string machineType();
// The locale of the process (LANG, LC_ALL or LC_MESSAGES as set).
std::string localeName();
// The keyboard layout the environment names (XKB_DEFAULT_LAYOUT), if any.
std::string keyboardLayout();
std::vector<std::string> groupNames();
// Members of a group: its listed members and the users whose primary group it is.
std::vector<std::string> groupMembers(const std::string& group);
// IPv4 addresses of the host's interfaces.
std::vector<std::string> ipv4Addresses();
// The file system id of the volume holding the path; false when unknown.
bool volumeSerial(const std::string& path, unsigned long long& serial);

} // namespace NexlorCorelib::Platform
