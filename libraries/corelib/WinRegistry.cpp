/*
 * Reads and writes string and multi-string registry values, addressing them by a root name, a
 * subkey and a value name. Each operation checks the root against a fixed list, builds the key
 * path through redirect, and maps the platform's result codes onto WinRegistry's own exceptions.
 * Reads also reject a value whose stored type differs from the one requested. Subkeys under the
 * resource key can be moved elsewhere by the NEXLOR_ENV variable.
 */
#include "WinRegistry.h"

#include "StringTools.h"
#include "platform/Environment.h"
#include "platform/Registry.h"

namespace NexlorCorelib {

namespace {

const char* const kResourceKey = "SOFTWARE\\Nexlor\\Resources";

// Only these six exact, case-sensitive root names are accepted, so "hkey_local_machine" is
// rejected.
bool knownRoot(const std::string& root) {
    for (const char* name : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                             "HKEY_USERS", "HKEY_PERFORMANCE_DATA"})
        if (root == name) return true;
    return false;
}

std::string keyPath(const std::string& root, const std::string& subkey) {
    std::string redirected = WinRegistry::redirect(subkey);
    // An empty subkey addresses the root key itself.
    return redirected.empty() ? root : root + "\\" + redirected;
}

void write(const std::string& root, const std::string& subkey, const std::string& name,
           const Platform::RegistryValue& value) {
    if (!knownRoot(root)) NEXLOR_THROW(WinRegistry::Set_BadArguments, "@winregistry.set.bad-arguments{Invalid argument \"%\"};", root);
    std::string path = keyPath(root, subkey);
    // A non-empty refusal text from the platform stops the write before anything is stored, and
    // that text becomes part of the error.
    std::string refusal = Platform::registryRefusal(path, name, value);
    if (!refusal.empty())
        NEXLOR_THROW(WinRegistry::Set_BadArguments,
                     "@winregistry.set.cannot-store{Cannot store \"%\"->\"%\" because %};", path, name, refusal);
    switch (Platform::writeRegistryValue(path, name, value)) {
    case Platform::RegistryResult::Ok: return;
    case Platform::RegistryResult::AccessDenied:
        NEXLOR_THROW(WinRegistry::Set_AccessDenied, "@winregistry.set.access-denied{Access denied when trying to set \"%\"->\"%\"};",
                     path, name);
    default:
        NEXLOR_THROW(WinRegistry::Set_UnknownError, "@winregistry.set.unknown-error{Unknown error when trying to set \"%\"->\"%\"};",
                     path, name);
    }
}

// A missing key and a missing value both raise Get_NotFound. An existing value of another type
// raises Get_WrongType, so a list is never returned as a string.
Platform::RegistryValue read(const std::string& root, const std::string& subkey, const std::string& name, int type) {
    if (!knownRoot(root)) NEXLOR_THROW(WinRegistry::Get_BadArguments, "@winregistry.get.bad-arguments{Invalid argument \"%\"};", root);
    std::string path = keyPath(root, subkey);
    Platform::RegistryValue value;
    switch (Platform::readRegistryValue(path, name, value)) {
    case Platform::RegistryResult::Ok: break;
    case Platform::RegistryResult::KeyNotFound:
    case Platform::RegistryResult::ValueNotFound:
        NEXLOR_THROW(WinRegistry::Get_NotFound, "@winregistry.get.not-found{Could not find registry key \"%\"->\"%\"};", path,
                     name);
    case Platform::RegistryResult::AccessDenied:
        NEXLOR_THROW(WinRegistry::Get_AccessDenied, "@winregistry.get.access-denied{Access denied when trying to get \"%\"->\"%\"};",
                     path, name);
    default:
        NEXLOR_THROW(WinRegistry::Get_UnknownError, "@winregistry.get.unknown-error{Unknown error when trying to get \"%\"->\"%\"};",
                     path, name);
    }
    if (value.type != type)
        NEXLOR_THROW(WinRegistry::Get_WrongType,
                     "@winregistry.get.wrong-type{Cannot get \"%\"->\"%\" of type % because the actual type is %};", path,
                     name, type, value.type);
    return value;
}

} // namespace

std::string WinRegistry::redirect(const std::string& subkey) {
    std::string key = subkey;
    for (char& c : key)
        if (c == '/') c = '\\';
    std::string environment;
    const std::string prefix = kResourceKey;
    // The prefix is compared without regard to case, and it must end at a backslash or at the end
    // of the key, so "…\\ResourcesX" is not redirected. For example, with NEXLOR_ENV set to
    // "SOFTWARE\\Test", "software/nexlor/resources/app" becomes "SOFTWARE\\Test\\app".
    if (StringTools::toLower(key.substr(0, prefix.size())) == StringTools::toLower(prefix) &&
        (key.size() == prefix.size() || key[prefix.size()] == '\\') &&
        Platform::environmentVariable("NEXLOR_ENV", environment) && !environment.empty())
        return environment + key.substr(prefix.size());
    // Without a matching prefix, or when NEXLOR_ENV is absent or empty, the key is returned with
    // its slashes turned into backslashes.
    return key;
}

void WinRegistry::setString(const std::string& root, const std::string& subkey, const std::string& name,
                            const std::string& text) {
    Platform::RegistryValue value;
    value.type = Platform::RegistryValue::String;
    value.text = text;
    write(root, subkey, name, value);
}

void WinRegistry::setList(const std::string& root, const std::string& subkey, const std::string& name,
                          const std::vector<std::string>& list) {
    Platform::RegistryValue value;
    value.type = Platform::RegistryValue::MultiString;
    value.list = list;
    write(root, subkey, name, value);
}

std::string WinRegistry::getString(const std::string& root, const std::string& subkey, const std::string& name) {
    // Only the text field is returned; the type check in read has already confirmed a string
    // value.
    return read(root, subkey, name, Platform::RegistryValue::String).text;
}

std::vector<std::string> WinRegistry::getList(const std::string& root, const std::string& subkey,
                                              const std::string& name) {
    return read(root, subkey, name, Platform::RegistryValue::MultiString).list;
}

} // namespace NexlorCorelib
