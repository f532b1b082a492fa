// The sending client: its settings (command line and "skiffer.conf"), the run
// that marks "*.data" files as "*.send" and sends them, and the connection with
// the conversation of fixed 13-byte type tokens. Every message goes to the
// output stream given at construction (standard output in the program).
// Beside the fixed texts, every failure that leaves a file behind, skips one or
// keeps a directory from being searched is named on a line of its own.
#pragma once

#include "SkifferDefaults.h"
#include "platform/FileOwner.h"
#include "platform/Socket.h"

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Nexlor {

class Skiffer {
public:
    static constexpr unsigned kDefaultPort = 7478;
    static constexpr int kDefaultTimeoutSeconds = 60;
    static constexpr int kResendAttempts = 999;
    static constexpr std::size_t kTokenLength = 13;
    static constexpr std::size_t kChunkSize = 65536;
    // The longest reply a server may announce; its replies are "OK" and "RESEND".
    static constexpr std::uint32_t kReplyLimit = 65536;

    explicit Skiffer(std::ostream& out, SkifferDefaults defaults = {});

    // Settings.
    std::string server;
    unsigned port = kDefaultPort;
    std::set<std::string> dataDirectories;
    // Longest wait for the server on connect, send and receive.
    int timeoutSeconds = kDefaultTimeoutSeconds;
    // How often a file answered with "RESEND" is sent before it is set aside.
    int resendAttempts = kResendAttempts;

    // Reads the arguments (args[0] is the program name) and, when no server was
    // given, the configuration file. False when the program must end with 2.
    bool establishSettings(const std::vector<std::string>& args);
    // Marks, collects and sends; prints "Error Code:" lines, then how many
    // set-aside files wait in each directory. Returns the result of SendFiles.
    int run();

    // Transfer operations.
    bool ConnectToServer(const std::string& serverName, unsigned serverPort);
    void SendType(const std::string& token);
    std::string ReceiveType();
    void ExpectType(const std::string& expected);
    void SendNumber(std::uint32_t number);
    std::uint32_t ReceiveNumber();
    void SendString(const std::string& text);
    std::string ReceiveString();
    bool SendFile(const std::string& path);
    int SendFiles(const std::vector<std::string>& paths, const std::string& token, bool deleteAfterSend,
                  const std::string& serverName, unsigned serverPort);

    // Checksum of the first `size` bytes of a file (h = h * 37 + signed byte,
    // modulo 2^64); false when the file cannot be opened or is shorter.
    static bool fileChecksum(const std::string& path, std::uint64_t size, std::uint64_t& checksum);
    static std::string resultText(int code);
    static std::string normaliseDataDirectory(const std::string& path);
    // The built-in default data directory, in normal form ("/tmp/").
    static std::string defaultDataDirectory();
    // Splits configuration text into key/value pairs, exactly as written.
    static std::map<std::string, std::string> parseConfiguration(const std::string& text);
    // The usage text; with other than the built-in defaults it names those.
    static void printUsage(std::ostream& out, const SkifferDefaults& defaults = {});

    // Set by the stop signals; SendFiles offers no further file once it is set.
    static volatile std::sig_atomic_t stopFlag;

private:
    bool readConfigurationFile(const std::string& path);
    void markDataFiles();
    std::vector<std::string> collectSendFiles();
    // The regular files of dir matching pattern that this run may take: in a
    // directory every user may write to, only those owned by the user the client
    // runs as (the others are skipped, with a warning when warn is set).
    std::vector<std::string> filesToTake(const std::string& dir, const std::string& pattern, bool warn);
    // True when dir can be searched; otherwise, with warn set, prints why.
    bool searchable(const std::string& dir, bool warn);
    void reportSetAsideFiles();
    // Prints the address and the system's reason for a failed connection.
    void explainConnectFailure(const std::string& serverName, std::uint16_t serverPort, bool timedOut);
    // Offers one file on the open conversation (steps of SendFiles for one path);
    // false when the server declined the token and no further file may be offered.
    bool offerFile(const std::string& path, const std::string& token, bool deleteAfterSend);
    bool sendBody(const std::string& path, std::uint64_t size, std::uint64_t checksum);
    // Moves a file to the first free name of path + suffix, path + ".1" + suffix, ...
    // and names both, with why (the file "<why>; set aside as ...").
    bool moveAside(const std::string& path, const std::string& suffix, const std::string& why);
    void sendAll(const char* data, std::size_t size);
    void receiveAll(char* data, std::size_t size, int maxCalls);
    int timeoutMs() const { return timeoutSeconds * 1000; }

    std::ostream& out_;
    SkifferDefaults defaults_;
    Platform::Socket socket_;
    SkifferPlatform::UserId user_;
};

} // namespace Nexlor
