/*
 * Turns the text of the configuration file into an ApplicationConfig and reports settings that
 * make no sense. Reading goes from file to text to a parsed JSON document; small helpers then look
 * up one key each, so a bad value in one setting does not stop the others. Fields are written
 * straight into the caller's record, which therefore supplies the defaults and is untouched when
 * parsing fails. The log level and hot reload functions run on settings already read and deal with
 * values that parsing merely stored.
 */
#include "app/ApplicationConfig.h"

#include <cmath>
#include <limits>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/FileText.h"
#include "platform/Log.h"
#include "platform/NearestName.h"

namespace vesk {

namespace {
using Object = rapidjson::Value::ConstObject;

// The first member named `key`, or null.
const rapidjson::Value* FindFirst(const Object& root, const char* key) {
    auto member = root.FindMember(key);
    return member == root.MemberEnd() ? nullptr : &member->value;
}

// Text up to its first NUL character; a value that is not a string keeps `field`.
void ReadText(const Object& root, const char* key, std::string& field) {
    const rapidjson::Value* value = FindFirst(root, key);
    if (value && value->IsString()) field = value->GetString();
}

// The value as the file writes it, shortened when long.
std::string JsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    value.Accept(writer);
    std::string written = text.GetString();
    constexpr std::size_t longest = 40;
    // The cut comes after 40 bytes and is marked, so a large array or object given as a value
    // cannot flood a message.
    if (written.size() > longest) written = written.substr(0, longest) + "...";
    return written;
}

// A setting kept as text: a string as it is, any other value as its JSON text; a missing key
// changes nothing.
void ReadSettingText(const Object& root, const char* key, std::optional<std::string>& field) {
    const rapidjson::Value* value = FindFirst(root, key);
    if (!value) return;
    // Strings bypass the JSON writer, which would add quotes: "debug" in the file is stored as
    // debug without them, while 5 becomes the text 5 and null the text null.
    if (value->IsString()) {
        field = value->GetString();
        return;
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    value->Accept(writer);
    field = text.GetString();
}

// A missing key stores 0; a value that is not a 32-bit integer keeps `field`. What keeps the value
// from being a window size is added to `problems`.
void ReadSize(const Object& root, const char* key, std::int32_t& field, std::string& problems) {
    const rapidjson::Value* value = FindFirst(root, key);
    // Storing and reporting are settled separately: 0 and -5 are stored and also reported, while
    // 1280.5 or "1280" is only reported and the field keeps its earlier value.
    if (value && value->IsInt()) field = value->GetInt();
    if (!value) field = 0;

    std::string problem;
    // The order of the tests matters: once non-numbers, fractions, non-positive and too large
    // values are gone, the last branch sees only 1 to 2147483647, so its cast cannot overflow.
    // 3000000000 fails IsInt and ends as too large; 1280.0 fails IsInt too, but reaches the last
    // branch, which suggests 1280.
    if (!value)
        problem = "is missing";
    else if (value->IsInt())
        problem = value->GetInt() > 0 ? "" : "is " + JsonText(*value) + ", not positive";
    else if (!value->IsNumber())
        problem = "is " + JsonText(*value) + ", not a number";
    else if (value->GetDouble() != std::trunc(value->GetDouble()))
        problem = "is " + JsonText(*value) + ", not a whole number";
    else if (value->GetDouble() <= 0.0)
        problem = "is " + JsonText(*value) + ", not positive";
    else if (value->GetDouble() > std::numeric_limits<std::int32_t>::max())
        problem = "is " + JsonText(*value) + ", too large";
    else // 1280.0 or 1.28e3: the reader takes integers only
        problem = "is " + JsonText(*value) + ": write it as " +
                  std::to_string(static_cast<std::int32_t>(value->GetDouble()));
    if (problem.empty()) return;
    if (!problems.empty()) problems += ", ";
    problems.append("\"").append(key).append("\" ").append(problem);
}
} // namespace

ConfigReadResult ReadApplicationConfig(const std::string& path, ApplicationConfig& config, std::string* problem) {
    std::string contents;
    if (!ReadWholeFile(path, contents)) return ConfigReadResult::Unreadable;
    return ParseApplicationConfig(contents, config, problem);
}

ConfigReadResult ParseApplicationConfig(std::string_view contents, ApplicationConfig& config, std::string* problem) {
    // Strict JSON, parsed without recursion so that deeply nested input cannot exhaust the stack.
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(contents.data(), contents.size());
    if (document.HasParseError()) {
        if (problem)
            *problem = std::string(rapidjson::GetParseError_En(document.GetParseError())) + " (at byte " +
                       std::to_string(document.GetErrorOffset()) + ")";
        return ConfigReadResult::Invalid;
    }
    if (!document.IsObject()) {
        if (problem) *problem = "its root value is not an object";
        return ConfigReadResult::Invalid;
    }

    // The const cast selects the overload that gives a ConstObject, the type the helpers take. Its
    // values point into `document`, which must outlive them.
    const Object root = static_cast<const rapidjson::Document&>(document).GetObject();
    ReadText(root, "Title", config.Title);
    std::string sizeProblems;
    ReadSize(root, "Width", config.Width, sizeProblems);
    ReadSize(root, "Height", config.Height, sizeProblems);
    // A bad size does not fail the read: the result is still Read, and `problem` carries the
    // complaint.
    if (problem && !sizeProblems.empty())
        *problem =
            sizeProblems + "; \"Width\" and \"Height\" must be whole positive numbers (such as 1280 and 720)";
    ReadText(root, "Scene", config.Scene);
    const rapidjson::Value* fullscreen = FindFirst(root, "Fullscreen");
    // Assigned in every case, unlike the text fields: a missing key, or a value such as "true" or
    // 1, resets an earlier true to false.
    config.Fullscreen = fullscreen && fullscreen->IsTrue();
    ReadText(root, "Graphics Quality", config.GraphicsQuality);
    ReadSettingText(root, "Physics Solver", config.PhysicsSolver);
    ReadSettingText(root, "Log Level", config.LogLevel);
    ReadSettingText(root, "Max Entities", config.MaxEntities);
    if (const rapidjson::Value* caption = FindFirst(root, "Window Caption"); caption && caption->IsString())
        config.WindowCaption = caption->GetString();
    ReadSettingText(root, "Script Debugger", config.ScriptDebugger);
    const rapidjson::Value* wait = FindFirst(root, "Wait For Debugger");
    config.WaitForDebugger = wait && wait->IsTrue();
    const rapidjson::Value* profiler = FindFirst(root, "Profiler");
    config.Profiler = profiler && profiler->IsTrue();
    // An empty path is treated like a missing key, so the field stays as it was.
    if (const rapidjson::Value* profile = FindFirst(root, "Profile"); profile && profile->IsString() &&
                                                                       profile->GetStringLength() > 0)
        config.Profile = profile->GetString();
    // A true or false is stored as given; any other value, null included, leaves HotReload alone
    // and is kept for ReportIgnoredHotReloadSetting to quote.
    if (const rapidjson::Value* hotReload = FindFirst(root, "Hot Reload")) {
        if (hotReload->IsBool())
            config.HotReload = hotReload->GetBool();
        else
            config.HotReloadIgnored = JsonText(*hotReload);
    }
    return ConfigReadResult::Read;
}

void ApplyLogLevelSetting(const std::optional<std::string>& setting) {
    // The default goes in first, so the warning further down is logged under "info" and not under
    // a threshold set earlier.
    SetLogThreshold(LogLevel::Info);
    LogLevel level = LogLevel::Info;
    if (!setting || ParseLogLevel(*setting, level)) {
        SetLogThreshold(level);
        return;
    }
    static constexpr std::string_view known[] = {"debug", "info", "warning", "error"};
    std::string hint;
    if (const auto nearest = NearestNames(*setting, known); !nearest.empty())
        hint = " (did you mean \"" + std::string(nearest.front()) + "\"?)";
    Log(LogLevel::Warning, "Application", "the configuration's \"Log Level\" is \"", *setting,
        "\", which names no log level", hint,
        "; using \"info\". The levels are \"debug\", \"info\", \"warning\" and \"error\".");
}

void ReportIgnoredHotReloadSetting(const ApplicationConfig& config) {
    if (!config.HotReloadIgnored) return;
    Log(LogLevel::Warning, "Application", "the configuration's \"Hot Reload\" is ", *config.HotReloadIgnored,
        ", which is neither true nor false; hot reload stays on. Write false (no quotes) to turn it off.");
}

void LoadApplicationConfig(ApplicationConfig& config) {
    // The result is dropped: with an unreadable file or invalid JSON the record keeps what it
    // held, and the caller is not told.
    ReadApplicationConfig(ApplicationConfigPath, config);
}

ApplicationConfig& GetApplicationConfig() {
    static ApplicationConfig config;
    return config;
}

} // namespace vesk
