#pragma once
// Mono's soft debugger agent: editors attach to it over a socket, set breakpoints in the game's C#
// and read its values. It must be started before the runtime is.
#include <optional>
#include <string>

namespace vesk {

struct ScriptDebuggerSettings {
    std::string address;          // "host:port", or a bare port for the loopback address
    bool waitForDebugger = false; // start-up holds until a debugger has attached
};

// The address a run listens on: `environmentValue` (VESK_SCRIPT_DEBUGGER) when it is set and not
// empty, else `configured` ("Script Debugger"); none when neither names one.
std::optional<ScriptDebuggerSettings> ChooseScriptDebugger(const char* environmentValue,
                                                           const std::optional<std::string>& configured,
                                                           bool waitForDebugger);

struct DebuggerAddress {
    std::string host; // numeric IPv4 address
    int port = 0;
    bool loopback = false; // only this machine can reach it
};
// "host:port" or "port" (meaning 127.0.0.1), host resolved to IPv4. None, with what is wrong in
// `problem`, for a malformed address, a port outside 1..65535 or a host that does not resolve.
std::optional<DebuggerAddress> ParseDebuggerAddress(const std::string& text, std::string& problem);

// Hands Mono the agent's options and turns on line information; call before the runtime starts.
// False, with the reason in the log, when the address is unusable or taken: the game then runs
// without a debugger. An address other machines can reach is a warning.
bool StartScriptDebugger(const ScriptDebuggerSettings& settings);
// True once StartScriptDebugger succeeded: assemblies are then loaded with their symbols.
bool ScriptDebuggerStarted();

} // namespace vesk
