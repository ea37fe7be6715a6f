/*
 * Turns JSON text into the fields of a configuration record. The path-based reader loads the whole
 * file and passes it to the in-memory parser, which settles syntax and root type before it writes
 * its first field, so a failed read leaves the record as it came in. After that each key is looked
 * up on its own, and a bad value affects just its own field. Since fields can keep what they held,
 * the outcome depends on the record passed in as well as on the text.
 */
#include "app/ApplicationConfig.h"

#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/FileText.h"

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

// A missing key stores 0; a value that is not a 32-bit integer keeps `field`.
void ReadSize(const Object& root, const char* key, std::int32_t& field) {
    const rapidjson::Value* value = FindFirst(root, key);
    // Absent and unusable differ here: with no "Width" a field holding 800 becomes 0, while 1280.0
    // or null leaves it at 800, since RapidJSON reads 1280.0 as a double.
    if (!value)
        field = 0;
    else if (value->IsInt())
        field = value->GetInt();
}
} // namespace

ConfigReadResult ReadApplicationConfig(const std::string& path, ApplicationConfig& config, std::string* problem) {
    std::string contents;
    // `problem` is not written on this path; the return value alone reports it.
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

    const Object root = static_cast<const rapidjson::Document&>(document).GetObject();
    ReadText(root, "Title", config.Title);
    ReadSize(root, "Width", config.Width);
    ReadSize(root, "Height", config.Height);
    ReadText(root, "Scene", config.Scene);
    const rapidjson::Value* fullscreen = FindFirst(root, "Fullscreen");
    // Assigned on every successful parse, unlike the text fields: a missing key, 1 or "true" turns
    // an earlier true into false.
    config.Fullscreen = fullscreen && fullscreen->IsTrue();
    ReadText(root, "Graphics Quality", config.GraphicsQuality);
    if (const rapidjson::Value* solver = FindFirst(root, "Physics Solver")) {
        if (solver->IsString()) {
            config.PhysicsSolver = solver->GetString();
        } else {
            // Writing the value back as JSON turns 2 into "2" and null into "null", so
            // ConfigurePhysicsSolver receives a setting rather than an unset one.
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            solver->Accept(writer);
            config.PhysicsSolver = text.GetString();
        }
    }
    return ConfigReadResult::Read;
}

void LoadApplicationConfig(ApplicationConfig& config) {
    ReadApplicationConfig(ApplicationConfigPath, config);
}

ApplicationConfig& GetApplicationConfig() {
    static ApplicationConfig config;
    return config;
}

} // namespace vesk
