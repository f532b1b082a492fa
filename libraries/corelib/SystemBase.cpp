/*
 * Gathers facts about the host once into a process-wide map keyed by small integers. It answers
 * named system keys from that map or from live group, address and volume lookups, and it reads or
 * writes local keys through the registry wrapper. An instance hooks "system"/"query" and
 * "system"/"set" messages, and receiveMessage checks the parameter type before sending queries to
 * query() and sets to setLocal(). information() fills the cache on its first call, so systemValue,
 * membersAsAccounts and localKey all see the same values. Results go back through the parameter's
 * status and through the variable its value points to.
 */
#include "SystemBase.h"

#include "ConfIntegerText.h"
#include "ConfNode.h"
#include "StringTools.h"
#include "WinRegistry.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace NexlorCorelib {

// How the system keys are answered on POSIX (also in the README):
//
// | key          | index | value on POSIX                                                      |
// |--------------|-------|---------------------------------------------------------------------|
// | hostname     | 0     | gethostname; "[unknown]" when it fails                              |
// | machinename  | 1     | the host name without ".<domain>" at its end                        |
// | platform     | 2     | "linux-" and the word size of this program ("linux-64")             |
// | os           | 3     | the kernel name in lower case ("linux")                             |
// | osversion    | 4     | kernel release major × 100 + minor (6.1 gives 601)                  |
// | oslang       | 5     | locale (LC_ALL, LC_MESSAGES or LANG) as "<language>:<TERRITORY>",   |
// |              |       | "en_US.UTF-8" gives "en_US:US"; "[unknown]" when unset or "C"/POSIX |
// | keyboardlang | 6     | XKB_DEFAULT_LAYOUT when set, else "[unknown]"                       |
// | keyboardtype | 7     | "[unknown]" (no counterpart)                                        |
// | arch         | 8     | uname machine: x86_64 "amd64", aarch64 "arm64", i?86 as is, else as is |
// | domain       | 9     | getdomainname; "[undef]" when none                                  |
// | currentuser  | 10    | the user name of the effective user id; "[unknown]" when none       |
// | (session)    | 11    | the session id (getsid)                                             |
// | (display)    | 12    | DISPLAY when set                                                    |
// | osbits       | 13    | the word size of this program ("64")                                |
// | (byte order) | 14    | "little" or "big"                                                   |
// | (versions)   | 15,16 | kernel release major and minor                                      |
// | groups       |       | all group names (getgrent), one per line                            |
// | groupusers.G |       | members of group G as "<machinename>\<user>", one per line          |
// | usergroups.U |       | groups that have U (as "<machinename>\U" or plain U) as a member    |
// | ip           |       | IPv4 addresses of the interfaces in numeric order, without 127.0.0.1 |
// | diskserial.P |       | the file system id of the volume holding P (statvfs); "[unknown]"  |

namespace {

// A function-local static, so the map is built on first use and not during static initialisation;
// fill() writes it and information() reads it.
std::map<int, std::string>& cache() {
    static std::map<int, std::string> values;
    return values;
}

// An empty value becomes the placeholder. The default is "[unknown]"; callers pass "[undef]" or
// "unknown" where the key table wants those instead.
std::string orUnknown(const std::string& value, const char* unknown = "[unknown]") {
    return value.empty() ? unknown : value;
}

// The part before the first "." or "@" is the name, so "en_US.UTF-8" gives "en_US"; the text after
// "_" is then appended, giving "en_US:US". A name without "_", such as "de", gives "de:[unknown]".
std::string languageOf(const std::string& locale) {
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "[unknown]";
    auto underscore = name.find('_');
    return name + ":" + (underscore == std::string::npos ? "[unknown]" : name.substr(underscore + 1));
}

// Only the two 64-bit spellings are mapped. Any other machine string, i686 included, passes
// through unchanged, and an empty one becomes "unknown".
std::string architectureOf(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return "amd64";
    if (machine == "aarch64" || machine == "arm64") return "arm64";
    return orUnknown(machine, "unknown");
}

// Computes every cached fact in one pass. Indexes 11, 12 and 14 to 16 have no name in
// systemValue's table, but information() still returns them.
void fill() {
    auto& values = cache();
    // This is the pointer size of this program, not of the kernel: 8-byte pointers give "64".
    std::string bits = std::to_string(sizeof(void*) * 8);
    std::string host = orUnknown(Platform::hostName());
    std::string domain = orUnknown(Platform::domainName(), "[undef]");
    std::string machine = host;
    // Strips a trailing ".<domain>" only when a dot precedes it and something remains before that
    // dot. Host "node1.lab.local" with domain "lab.local" gives "node1", while host "lab.local"
    // stays whole because its length is not greater than the domain's length plus one.
    if (domain != "[undef]" && machine.size() > domain.size() + 1 &&
        machine.compare(machine.size() - domain.size(), domain.size(), domain) == 0 &&
        machine[machine.size() - domain.size() - 1] == '.')
        machine.erase(machine.size() - domain.size() - 1);
    std::string release = Platform::systemRelease();
    long major = StringTools::toLong(release);
    auto dot = release.find('.');
    // The minor number is read from the text after the first dot; a release with no dot gets minor
    // 0.
    long minor = dot == std::string::npos ? 0 : StringTools::toLong(release.substr(dot + 1));
    std::string keyboard = Platform::keyboardLayout();
    // Its first byte is 1 only when the lowest byte is stored first, which is how index 14 tells
    // little-endian from big-endian.
    const unsigned probe = 1;

    values[0] = host;
    values[1] = machine;
    values[2] = "linux-" + bits;
    values[3] = orUnknown(StringTools::toLower(Platform::systemName()), "unknown");
    // Major 6 and minor 1 give 6 × 100 + 1 = 601.
    values[4] = std::to_string(major * 100 + minor);
    values[5] = languageOf(Platform::localeName());
    values[6] = keyboard.empty() ? "[unknown]" : keyboard;
    values[7] = "[unknown]";
    values[8] = architectureOf(Platform::machineType());
    values[9] = domain;
    values[10] = orUnknown(Platform::currentUserName());
    values[11] = Platform::sessionId();
    std::string display = Platform::environmentDisplay();
    // Left out when empty, so information(12) then returns an empty string through the not-found
    // path.
    if (!display.empty()) values[12] = display;
    values[13] = bits;
    values[14] = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? "little" : "big";
    values[15] = std::to_string(major);
    values[16] = std::to_string(minor);
}

// Joins the items with "\n" and drops the last newline; an empty list gives an empty string.
std::string joinLines(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += item + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

// Each member gets the machine name (index 1) and a backslash in front of it, so member "svc" on
// machine "node1" becomes "node1\svc".
std::vector<std::string> membersAsAccounts(const std::string& group) {
    std::vector<std::string> members;
    for (const auto& user : Platform::groupMembers(group)) members.push_back(SystemBase::information(1) + "\\" + user);
    return members;
}

} // namespace

// Fills the cache on the first call only; later calls just look the index up. An index with no
// stored value, such as 12 without DISPLAY or any number above 16, gives an empty string.
std::string SystemBase::information(int index) {
    static bool filled = false;
    if (!filled) {
        fill();
        filled = true;
    }
    auto found = cache().find(index);
    return found == cache().end() ? std::string() : found->second;
}

std::string SystemBase::addressLines(const std::vector<std::string>& addresses) {
    // Dotted quads ordered by their numeric value, not as text (10.0.0.9 before 10.0.0.10).
    auto number = [](const std::string& address) {
        std::uint64_t value = 0;
        std::size_t at = 0;
        for (int part = 0; part < 4; ++part) {
            std::uint64_t byte = 0;
            ConfIntegerText::readDigits(address, at, byte);
            value = value * 256 + std::min<std::uint64_t>(byte, 255);
            if (at < address.size() && address[at] == '.') ++at;
        }
        return value;
    };
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto& address : addresses)
        if (address != "127.0.0.1") ordered.emplace_back(number(address), address);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> lines;
    for (const auto& [value, address] : ordered) lines.push_back(address);
    return joinLines(lines);
}

// Splits at the first dot only: "diskserial./mnt/a.b" gives key "diskserial" and argument
// "/mnt/a.b". Keys in the index table come from the cache and ignore any argument, while the other
// keys are looked up afresh on each call. Returns false only for a key it does not know, and then
// leaves value unchanged.
bool SystemBase::systemValue(const std::string& keyWithArgument, std::string& value) {
    auto dot = keyWithArgument.find('.');
    std::string key = keyWithArgument.substr(0, dot);
    std::string argument = dot == std::string::npos ? "" : keyWithArgument.substr(dot + 1);
    static const std::map<std::string, int> indexed = {
        {"hostname", 0}, {"machinename", 1}, {"platform", 2}, {"os", 3},       {"osversion", 4},
        {"oslang", 5},   {"keyboardlang", 6}, {"keyboardtype", 7}, {"arch", 8}, {"domain", 9},
        {"currentuser", 10}, {"osbits", 13}};
    if (auto found = indexed.find(key); found != indexed.end()) {
        value = information(found->second);
        return true;
    }
    if (key == "groups") {
        value = joinLines(Platform::groupNames());
    } else if (key == "groupusers") {
        value = joinLines(membersAsAccounts(argument));
    } else if (key == "usergroups") {
        std::vector<std::string> groups;
        // The argument is compared both as given and qualified with the machine name, against each
        // group's members as membersAsAccounts returns them.
        std::string account = information(1) + "\\" + argument;
        // Every group is walked and its members are fetched anew, so the cost grows with the
        // number of groups.
        for (const auto& group : Platform::groupNames()) {
            auto members = membersAsAccounts(group);
            if (std::find(members.begin(), members.end(), argument) != members.end() ||
                std::find(members.begin(), members.end(), account) != members.end())
                groups.push_back(group);
        }
        value = joinLines(groups);
    } else if (key == "ip") {
        value = addressLines(Platform::ipv4Addresses());
    } else if (key == "diskserial") {
        unsigned long long serial = 0;
        // The serial is used only when volumeSerial reports success; otherwise the value is
        // "[unknown]".
        value = Platform::volumeSerial(argument, serial) ? std::to_string(serial) : "[unknown]";
    } else {
        return false;
    }
    return true;
}

// Registers two hooks that differ only in group type. A failure to register is rethrown from the
// constructor, wrapped as SystemBase_FailedToSetIMSHook.
SystemBase::SystemBase() : ImsAgent("system-base") {
    try {
        queryHook_ = setMessageHook(false, "system", "query", "", 1);
        setHook_ = setMessageHook(false, "system", "set", "", 1);
    } catch (const Exception& e) {
        NEXLOR_WRAP(SystemBase_FailedToSetIMSHook, e);
    }
}

// Exceptions are swallowed here because a destructor must not throw.
SystemBase::~SystemBase() {
    try {
        removeMessageHook(queryHook_);
        removeMessageHook(setHook_);
    } catch (...) {
        // Going away regardless.
    }
}

// Messages from any other hook are not handled. Both known hooks share receiveMessage, which tells
// query from set by the group type.
int SystemBase::receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) {
    if (hookId != queryHook_ && hookId != setHook_) return NotHandled;
    return receiveMessage(message);
}

int SystemBase::receiveMessage(ImsMessage& message) {
    if (message.generalType != "system") return NotHandled;
    // The cast yields null for any other parameter type, and such messages return NotHandled.
    auto* param = dynamic_cast<SystemQueryParam*>(message.parameter);
    if (!param) return NotHandled;
    if (message.groupType == "query") return query(*param);
    if (message.groupType == "set") return setLocal(*param);
    return NotHandled;
}

namespace {

// Root, subkey and value name of a local key.
struct LocalKey {
    std::string root, subkey, name;
};

// The last backslash splits the key path: "app\cfg\port" gives name "port" and subkey
// "SOFTWARE\Nexlor\app\cfg". A path without a backslash is all name, placed directly under
// "SOFTWARE\Nexlor". Per-user keys go to HKEY_CURRENT_USER unless the current user (index 10) is
// "SYSTEM", in which case HKEY_LOCAL_MACHINE is used.
LocalKey localKey(const SystemQueryParam& param) {
    LocalKey key;
    key.root = param.perUser && SystemBase::information(10) != "SYSTEM" ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    std::string path = param.key;
    auto slash = path.find_last_of('\\');
    key.name = slash == std::string::npos ? path : path.substr(slash + 1);
    key.subkey = "SOFTWARE\\Nexlor";
    if (slash != std::string::npos) key.subkey += "\\" + path.substr(0, slash);
    return key;
}

// The registry text as the requested kind; false when a number does not fit in 64 bits.
bool store(SystemQueryParam& param, const std::string& text, const std::vector<std::string>& list) {
    // Reads the text according to param.kind and writes through param.value, whose pointee type
    // must match the kind as SystemQueryParam lists it.
    switch (param.kind) {
    case TypeLocalInt: {
        std::size_t at = 0;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        // Leading whitespace is skipped, then at most one sign. So " -12" gives magnitude 12 with
        // negative set, and toSigned turns that into -12.
        bool negative = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        std::uint64_t magnitude = 0;
        std::int64_t value = 0;
        // If either step fails, the function returns before the write, so the requester's variable
        // stays untouched.
        if (!ConfIntegerText::readDigits(text, at, magnitude) || !ConfIntegerText::toSigned(magnitude, negative, value))
            return false;
        *static_cast<std::int64_t*>(param.value) = value;
        break;
    }
    case TypeLocalUInt: {
        // Unlike the signed case, no whitespace or sign is skipped here before the digits are
        // read.
        std::size_t at = 0;
        std::uint64_t value = 0;
        if (!ConfIntegerText::readDigits(text, at, value)) return false;
        *static_cast<std::uint64_t*>(param.value) = value;
        break;
    }
    case TypeLocalFloat: *static_cast<double*>(param.value) = StringTools::toDouble(text); break;
    case TypeLocalString: *static_cast<std::string*>(param.value) = text; break;
    // The list was already read by the caller; text is unused for this kind.
    case TypeLocalSet: *static_cast<std::vector<std::string>*>(param.value) = list; break;
    // Kinds outside TypeLocalInt to TypeLocalSet never get here, because query checks the range
    // before calling store.
    default: break;
    }
    return true;
}

} // namespace

// System keys are answered by systemValue; local keys read the registry and try a second location
// when the first is missing. Only success returns HandledFinal; every failure sets a status and
// returns Handled.
int SystemBase::query(SystemQueryParam& param) {
    if (param.kind == TypeSystemString) {
        std::string value;
        if (!systemValue(param.key, value)) {
            param.status = SystemNotFound;
            return Handled;
        }
        *static_cast<std::string*>(param.value) = value;
        param.status = SystemDone;
        return HandledFinal;
    }
    // Relies on the local kinds being consecutive, from TypeLocalInt to TypeLocalSet.
    if (param.kind < TypeLocalInt || param.kind > TypeLocalSet) {
        param.status = SystemInvalidKind;
        return Handled;
    }
    LocalKey key = localKey(param);
    // At most two passes are made: first with the plain subkey, then with the Wow6432Node one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            bool stored = param.kind == TypeLocalSet
                              ? store(param, "", WinRegistry::getList(key.root, key.subkey, key.name))
                              : store(param, WinRegistry::getString(key.root, key.subkey, key.name), {});
            if (!stored) {
                param.status = SystemWrongType; // a number beyond 64 bits
                return Handled;
            }
            param.status = SystemDone;
            return HandledFinal;
        } catch (const WinRegistry::Get_NotFound&) {
            // 32-bit programs on 64-bit Windows keep their keys below Wow6432Node.
            auto at = key.subkey.find("SOFTWARE\\Nexlor");
            // A second miss, or a subkey without the prefix, ends the loop and falls through to
            // SystemNotFound.
            if (attempt == 1 || at == std::string::npos) break;
            // 15 is the length of "SOFTWARE\Nexlor", so only that prefix is replaced and the rest
            // of the subkey stays as it was.
            key.subkey.replace(at, 15, "SOFTWARE\\Wow6432Node\\Nexlor");
        } catch (const WinRegistry::Get_WrongType&) {
            param.status = SystemWrongType;
            return Handled;
        } catch (const Exception&) {
            param.status = SystemNoAccess;
            return Handled;
        }
    }
    param.status = SystemNotFound;
    return Handled;
}

// Each scalar kind is written as its text form, which store() parses back when reading, so an
// int64 of -5 is stored as "-5". Only the plain subkey is written, never the Wow6432Node one. The
// function always returns Handled, with the outcome in the status.
int SystemBase::setLocal(SystemQueryParam& param) {
    if (param.kind < TypeLocalInt || param.kind > TypeLocalSet) {
        param.status = SystemSetInvalidKind;
        return Handled;
    }
    LocalKey key = localKey(param);
    try {
        switch (param.kind) {
        case TypeLocalInt:
            WinRegistry::setString(key.root, key.subkey, key.name, std::to_string(*static_cast<std::int64_t*>(param.value)));
            break;
        case TypeLocalUInt:
            WinRegistry::setString(key.root, key.subkey, key.name, std::to_string(*static_cast<std::uint64_t*>(param.value)));
            break;
        case TypeLocalFloat:
            WinRegistry::setString(key.root, key.subkey, key.name, StringTools::formatDouble(*static_cast<double*>(param.value)));
            break;
        case TypeLocalString:
            WinRegistry::setString(key.root, key.subkey, key.name, *static_cast<std::string*>(param.value));
            break;
        // After the range check, only TypeLocalSet reaches the default.
        default:
            WinRegistry::setList(key.root, key.subkey, key.name, *static_cast<std::vector<std::string>*>(param.value));
        }
        param.status = SystemDone;
    } catch (const WinRegistry::Set_AccessDenied&) {
        param.status = SystemSetAccessDenied;
    } catch (const Exception&) {
        param.status = SystemSetError;
    }
    return Handled;
}

} // namespace NexlorCorelib
