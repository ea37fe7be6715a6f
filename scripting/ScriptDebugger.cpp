/*
 * Sets up Mono's debugger agent from a textual address, with the checks done before Mono is
 * involved. The chosen settings go to StartScriptDebugger, which parses and resolves the address,
 * tries to bind it, and then builds the agent's option string. A failure in parsing or binding is
 * logged and returns false with Mono untouched. Success sets a process-wide flag, which assembly
 * loading consults to decide whether to open symbols.
 */
#include "scripting/ScriptDebugger.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <mono/jit/jit.h>
#include <mono/metadata/mono-debug.h>

#include "platform/Log.h"

namespace vesk {

namespace {

bool started = false;

std::optional<sockaddr_in> Resolve(const std::string& host) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the first result a sockaddr_in, the size copied
    // below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    sockaddr_in address{};
    // Copied out because freeaddrinfo releases the whole result list.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    return address;
}

// Mono's agent ends the process when it cannot listen, so the address is tried first.
std::string ListenProblem(const DebuggerAddress& address) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return std::strerror(errno);
    const int yes = 1;
    // Without this, connections of an earlier run still in TIME_WAIT could make the port look
    // taken.
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(address.port));
    // inet_pton reads no host names; it relies on ParseDebuggerAddress having stored the numeric
    // form.
    inet_pton(AF_INET, address.host.c_str(), &where.sin_addr);
    std::string problem;
    if (bind(probe, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        problem = std::strerror(errno);
    // Closing gives the port back for the agent to bind. The error text is taken before this,
    // since close may change errno.
    close(probe);
    return problem;
}

} // namespace

std::optional<ScriptDebuggerSettings> ChooseScriptDebugger(const char* environmentValue,
                                                           const std::optional<std::string>& configured,
                                                           bool waitForDebugger) {
    // An empty variable counts as unset. The wait setting comes from the caller whichever address
    // wins.
    if (environmentValue && *environmentValue)
        return ScriptDebuggerSettings{environmentValue, waitForDebugger};
    if (configured && !configured->empty()) return ScriptDebuggerSettings{*configured, waitForDebugger};
    return std::nullopt;
}

std::optional<DebuggerAddress> ParseDebuggerAddress(const std::string& text, std::string& problem) {
    // Splitting at the last colon turns "localhost:55555" into "localhost" and "55555"; a bare
    // "55555" keeps the loopback host.
    const std::size_t colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The number must use up the whole text: "80a" stops at the letter and is refused, while
    // "70000" parses but is out of range.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
        problem = "\"" + portText + "\" is no port (1 to 65535); write it as \"127.0.0.1:55555\"";
        return std::nullopt;
    }
    // A colon left in the host means an IPv6 form: "::1:5000" splits into "::1" and "5000" and
    // ends here, as does ":5000" with its empty host.
    if (host.empty() || host.find(':') != std::string::npos) {
        problem = "\"" + host + "\" is no IPv4 address or host name; write it as \"127.0.0.1:55555\"";
        return std::nullopt;
    }
    const std::optional<sockaddr_in> resolved = Resolve(host);
    if (!resolved) {
        problem = "the host \"" + host + "\" is not known";
        return std::nullopt;
    }
    char numeric[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &resolved->sin_addr, numeric, sizeof numeric);
    const bool loopback = (ntohl(resolved->sin_addr.s_addr) >> 24) == 127;
    return DebuggerAddress{numeric, port, loopback};
}

bool StartScriptDebugger(const ScriptDebuggerSettings& settings) {
    std::string problem;
    const std::optional<DebuggerAddress> address = ParseDebuggerAddress(settings.address, problem);
    if (!address) {
        Log(LogLevel::Error, "ScriptHost", "The script debugger address \"", settings.address,
            "\" cannot be used: ", problem, "; running without the debugger");
        return false;
    }
    const std::string where = address->host + ":" + std::to_string(address->port);
    if (const std::string taken = ListenProblem(*address); !taken.empty()) {
        Log(LogLevel::Error, "ScriptHost", "The script debugger cannot listen on ", where, " (", taken,
            "); running without the debugger");
        return false;
    }
    if (!address->loopback)
        Log(LogLevel::Warning, "ScriptHost", "The script debugger listens on ", where,
            ", which other machines can reach: anyone who connects can run code in the game");

    std::string option = "--debugger-agent=transport=dt_socket,address=" + where +
                         ",server=y,suspend=" + (settings.waitForDebugger ? "y" : "n");
    // Mono takes writable char pointers, which is why option is not const.
    char* arguments[] = {option.data()};
    mono_jit_parse_options(1, arguments);
    // Without it the methods carry no line information and breakpoints find no place.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    started = true;
    if (settings.waitForDebugger)
        Log(LogLevel::Info, "ScriptHost", "Waiting for a script debugger to attach on ", where);
    else
        Log(LogLevel::Info, "ScriptHost", "The script debugger listens on ", where);
    return true;
}

bool ScriptDebuggerStarted() {
    return started;
}

} // namespace vesk
