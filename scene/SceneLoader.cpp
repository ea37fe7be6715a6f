#include "scene/SceneLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "assets/AssetManager.h"
#include "audio/AudioRecords.h"
#include "ecs/Coordinator.h"
#include "ecs/Uuid.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "render/RenderRecords.h"
#include "scene/DeepJson.h"
#include "platform/Log.h"
#include "platform/NearestName.h"
#include "scene/ComponentTables.h"
#include "scene/ScriptFieldTable.h"
#include "video/VideoRecords.h"

namespace vesk {

// A JSON number in a 32-bit float field: values beyond the float range become infinities
// (a plain conversion of such a value is undefined).
float ToFloatRange(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

namespace {

using Json = rapidjson::Value;

// What a JSON value is, for messages.
const char* KindOf(const Json& value) {
    if (value.IsNull()) return "null";
    if (value.IsBool()) return "a boolean";
    if (value.IsInt64() || value.IsUint64()) return "an integer";
    if (value.IsNumber()) return "a number";
    if (value.IsString()) return "a string";
    if (value.IsArray()) return "an array";
    return "an object";
}

float ToFloat(double value) {
    return ToFloatRange(value);
}

// The texts "0" ... "255", the keys of the collision matrix.
const std::array<std::string, 256>& MatrixKeys() {
    static const std::array<std::string, 256> keys = [] {
        std::array<std::string, 256> k;
        for (int i = 0; i < 256; ++i) k[i] = std::to_string(i);
        return k;
    }();
    return keys;
}

// Keys are short: an inline comparison, eight bytes at a time, beats a library call for each
// candidate member.
bool NameIs(const Json& name, std::string_view key) {
    const std::size_t length = key.size();
    if (name.GetStringLength() != length) return false;
    const char* text = name.GetString();
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, text + i, 8);
        std::memcpy(&b, key.data() + i, 8);
        if (a != b) return false;
    }
    for (; i < length; ++i)
        if (text[i] != key[i]) return false;
    return true;
}

// The form vectors are written in, {"x": n, "y": n[, "z": n]} with numbers in this order, read in
// one pass; false for any other form, which the general path reads with its messages.
template <std::size_t N> bool PlainAxes(const Json& object, float (&axes)[N]) {
    static_assert(N == 2 || N == 3);
    constexpr char names[] = {'x', 'y', 'z'};
    if (object.MemberCount() != N) return false;
    auto member = object.MemberBegin();
    for (std::size_t i = 0; i < N; ++i, ++member) {
        if (member->name.GetStringLength() != 1 || member->name.GetString()[0] != names[i] || !member->value.IsNumber())
            return false;
        axes[i] = ToFloat(member->value.GetDouble());
    }
    return true;
}

// The members of one JSON object, looked up by key. The reader asks for each key at most once per
// object and files list keys mostly in reading order, so a lookup starts at the first member not
// yet handed out and skips those already taken: in-order files cost one comparison per key, and
// the first member of a name still wins when a name repeats.
class Members {
public:
    explicit Members(const Json& json) : object(json) {}

    const Json* Find(std::string_view key) {
        const auto begin = object.MemberBegin();
        const std::size_t count = object.MemberCount();
        for (std::size_t i = firstOpen; i < count; ++i) {
            if (Taken(i)) continue;
            if (!NameIs(begin[i].name, key)) continue;
            if (i < TrackedMembers) taken[i / 64] |= std::uint64_t{1} << (i % 64);
            while (firstOpen < count && firstOpen < TrackedMembers && Taken(firstOpen)) ++firstOpen;
            return &begin[i].value;
        }
        return nullptr;
    }

    // Every member has been handed out: any further lookup finds nothing.
    bool AllTaken() const { return firstOpen >= object.MemberCount(); }

    // Calls `visit` with the name of every member no lookup handed out (an unknown or repeated key).
    template <typename Visit> void ForEachUnread(Visit&& visit) const {
        const std::size_t tracked = std::min<std::size_t>(object.MemberCount(), TrackedMembers);
        if (firstOpen >= tracked) return; // every member was handed out (the usual case)
        const auto begin = object.MemberBegin();
        for (std::size_t i = firstOpen; i < tracked; ++i)
            if (!Taken(i)) visit(std::string_view(begin[i].name.GetString(), begin[i].name.GetStringLength()));
    }

private:
    // Enough for the 256 cells of a collision matrix; members past it are simply scanned.
    static constexpr std::size_t TrackedMembers = 256;
    bool Taken(std::size_t i) const { return i < TrackedMembers && (taken[i / 64] >> (i % 64) & 1u); }

    const Json& object;
    std::array<std::uint64_t, TrackedMembers / 64> taken{};
    std::size_t firstOpen = 0;
};

// Reads the values of one scene file. A value of the wrong kind spoils only itself: it is reported
// with the file, the entity, the component and the key, and the field keeps its default.
class SceneReader {
public:
    SceneReader(const std::string& scenePath, const SceneStore& store) : store(store), path(scenePath) {}

    const SceneStore& store;

    // What is being read, for messages: an entity index (or the file's top level), the entity's
    // name once its Name is read, and the component.
    static constexpr std::size_t TopLevel = ~std::size_t{0};
    std::size_t entityIndex = TopLevel;
    std::string entityName;
    std::string_view component;

    std::string Where() const {
        if (entityIndex == TopLevel) return "top level";
        std::string where = "entity " + std::to_string(entityIndex);
        if (!entityName.empty()) where += " \"" + entityName + "\"";
        if (!component.empty()) where += ", " + std::string(component);
        return where;
    }

    // "[SceneLoader] <level>: <file>, <where>: ..." in the log.
    template <typename... Parts> void Report(LogLevel level, const Parts&... parts) const {
        Log(level, "SceneLoader", path, ", ", Where(), ": ", parts...);
    }

    void Warn(std::string_view key, const char* problem) const {
        if (key.empty())
            Report(LogLevel::Warning, problem);
        else
            Report(LogLevel::Warning, '"', key, "\" ", problem);
    }

    // A value of the wrong kind: `partText` is the format's own wording where it has one.
    void WrongKind(std::string_view key, const char* expected, const Json& found, const char* partText = nullptr) const {
        if (!LogShows(LogLevel::Error)) return;
        std::ostringstream out;
        if (partText) out << partText << key << " (";
        else out << '"' << key << "\" ";
        out << "expected " << expected << ", found " << KindOf(found) << (partText ? ")" : "")
            << "; it keeps its default";
        Report(LogLevel::Error, out.str());
    }

    // Once per file and name: an unknown name with the nearest of `known` when one is close.
    void Unknown(const char* what, std::string_view name, std::span<const std::string_view> known) {
        if (!reported.insert(std::string(component) + "/" + std::string(what) + "/" + std::string(name)).second) return;
        std::ostringstream out;
        out << what << " \"" << name << "\" is unknown and ignored";
        if (const auto nearest = NearestNames(name, known); !nearest.empty())
            out << "; did you mean \"" << nearest.front() << "\"?";
        Report(LogLevel::Warning, out.str());
    }

    // A component of an entity's "Components": an object, or missing (anything else is reported
    // under the entity alone). While it is read, messages name it.
    const Json* ComponentMember(Members& components, std::string_view name) {
        component = {};
        const Json* value = ObjectMember(components, name);
        if (value) component = name;
        return value;
    }

    // Member that must be an object; anything else reads as missing (and is reported).
    const Json* ObjectMember(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (value && !value->IsObject()) {
            WrongKind(key, "an object", *value);
            return nullptr;
        }
        return value;
    }

    // Any JSON number, integers included, as a 32-bit float.
    float Float(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return 0.0f;
        if (!value->IsNumber()) {
            WrongKind(key, "a number", *value, "Field is not a float: ");
            return 0.0f;
        }
        return ToFloat(value->GetDouble());
    }

    // Any JSON number.
    double Number(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return 0.0;
        if (!value->IsNumber()) {
            WrongKind(key, "a number", *value);
            return 0.0;
        }
        return value->GetDouble();
    }

    // A JSON integer as its 64 bits; narrower fields keep the low bits. False when missing or not an integer.
    bool Integer(Members& object, std::string_view key, std::uint64_t& bits) const {
        const Json* value = object.Find(key);
        if (!value) return false;
        if (value->IsUint64()) {
            bits = value->GetUint64();
            return true;
        }
        if (value->IsInt64()) {
            bits = static_cast<std::uint64_t>(value->GetInt64());
            return true;
        }
        WrongKind(key, "an integer", *value);
        return false;
    }

    std::uint32_t Integer32(Members& object, std::string_view key) const {
        std::uint64_t bits = 0;
        Integer(object, key, bits);
        return static_cast<std::uint32_t>(bits);
    }

    // Low 8 bits of an integer into `field`; missing leaves the field as it is.
    void Byte(Members& object, std::string_view key, std::uint8_t& field) const {
        std::uint64_t bits = 0;
        if (Integer(object, key, bits)) field = static_cast<std::uint8_t>(bits);
    }

    bool StrictBool(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return false;
        if (!value->IsBool()) {
            WrongKind(key, "true or false", *value, "Field is not a boolean: ");
            return false;
        }
        return value->GetBool();
    }

    // Anything but the literal true reads as false; a non-boolean is reported.
    bool Bool(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (value && !value->IsBool()) WrongKind(key, "true or false", *value);
        return value && value->IsTrue();
    }

    // Copied up to the first NUL; a non-string counts as missing (and is reported).
    std::string Text(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return {};
        if (!value->IsString()) {
            WrongKind(key, "a string", *value);
            return {};
        }
        return std::string(value->GetString());
    }

    // A list of strings: another kind is reported and reads as empty, an element that is not a
    // string is reported and left out.
    std::vector<std::string> TextList(Members& object, std::string_view key) const {
        std::vector<std::string> texts;
        const Json* value = object.Find(key);
        if (!value) return texts;
        if (!value->IsArray()) {
            WrongKind(key, "a list of strings", *value);
            return texts;
        }
        for (const Json& element : value->GetArray()) {
            if (element.IsString()) texts.emplace_back(element.GetString(), element.GetStringLength());
            else Warn(key, "lists a value that is not a string; it is left out");
        }
        return texts;
    }

    std::string RequiredText(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) {
            Warn(key, "is missing; read as empty");
            return {};
        }
        if (!value->IsString()) {
            WrongKind(key, "a string", *value);
            return {};
        }
        return std::string(value->GetString());
    }

    vec3 Vec3(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return {0, 0, 0};
        if (!value->IsObject()) {
            WrongKind(key, "an object with \"x\", \"y\" and \"z\"", *value);
            return {0, 0, 0};
        }
        if (float plain[3]; PlainAxes(*value, plain)) return {plain[0], plain[1], plain[2]};
        Members axes(*value);
        const float x = Float(axes, "x");
        const float y = Float(axes, "y");
        return {x, y, Float(axes, "z")};
    }

    vec2 Vec2(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return {0, 0};
        if (!value->IsObject()) {
            WrongKind(key, "an object with \"x\" and \"y\"", *value);
            return {0, 0};
        }
        if (float plain[2]; PlainAxes(*value, plain)) return {plain[0], plain[1]};
        Members axes(*value);
        const float x = ToFloat(Number(axes, "x"));
        return {x, ToFloat(Number(axes, "y"))};
    }

    // An asset identifier that names no asset of the game (empty means none is wanted).
    // Levels name the same few assets over and over: the last one checked for a component is
    // settled (found, or reported once) and not looked up again.
    void CheckAsset(std::string_view key, const std::string& uuid, const char* kind) {
        if (uuid.empty() || (uuid == lastCheckedAsset && component == lastCheckedComponent)) return;
        lastCheckedAsset = uuid;
        lastCheckedComponent = component;
        if (store.assets.textures.contains(uuid)) return;
        const auto& paths = store.assets.paths;
        if (const auto it = paths.find(uuid); it != paths.end() && !it->second.empty()) return;
        if (!reported.insert(std::string(component) + "/asset/" + uuid).second) return;
        Report(LogLevel::Warning, '"', key, "\" names no ", kind, " of the game: \"", uuid,
               "\" (no asset under ../Assets has this UUID in its meta file)");
    }

private:
    const std::string& path;
    std::unordered_set<std::string> reported;
    std::string lastCheckedAsset;
    std::string_view lastCheckedComponent;
};

// Scene files nest a few levels deep. The recursive parser, much quicker than the iterative one, is
// stopped at this depth, well before deeply nested text could exhaust the stack.
constexpr unsigned MaxNesting = 256;

// Hands every parse event on to the document and ends the parse beyond MaxNesting levels.
class NestingGuard {
public:
    using Ch = char;
    using SizeType = rapidjson::SizeType;
    explicit NestingGuard(rapidjson::Document& document) : document(document) {}
    bool Null() { return document.Null(); }
    bool Bool(bool value) { return document.Bool(value); }
    bool Int(int value) { return document.Int(value); }
    bool Uint(unsigned value) { return document.Uint(value); }
    bool Int64(std::int64_t value) { return document.Int64(value); }
    bool Uint64(std::uint64_t value) { return document.Uint64(value); }
    bool Double(double value) { return document.Double(value); }
    bool RawNumber(const Ch* text, SizeType length, bool copy) { return document.RawNumber(text, length, copy); }
    bool String(const Ch* text, SizeType length, bool copy) { return document.String(text, length, copy); }
    bool Key(const Ch* text, SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool StartObject() { return Enter() && document.StartObject(); }
    bool EndObject(SizeType members) { --depth; return document.EndObject(members); }
    bool StartArray() { return Enter() && document.StartArray(); }
    bool EndArray(SizeType elements) { --depth; return document.EndArray(elements); }
    bool TooDeep() const { return depth > MaxNesting; }

private:
    bool Enter() { return ++depth <= MaxNesting; }
    rapidjson::Document& document;
    unsigned depth = 0;
};

// Parses the text in place: strings stay in the text, which outlives the document, instead of being
// copied. A NUL byte ends the text for the parser as it does in a copying parse.
struct InsituParse {
    char* text;
    rapidjson::ParseResult result{};
    bool tooDeep = false;
    bool operator()(rapidjson::Document& document) {
        NestingGuard guard(document);
        rapidjson::InsituStringStream stream(text);
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseInsituFlag>(stream, guard);
        tooDeep = guard.TooDeep();
        return !result.IsError();
    }
};

// Writes the low `width` bytes of `bits` little-endian at the start of the buffer.
void StoreBits(StoredFieldValue& stored, std::uint64_t bits, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) stored.buffer[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

StoredFieldValue ReadParameter(SceneReader& reader, const std::string& fieldName, const Json& json) {
    Members parameter(json);
    StoredFieldValue stored;
    stored.fieldName = fieldName;
    const std::string type = reader.Text(parameter, "type");
    stored.typeName = FieldTypeName(ParseFieldType(type));

    std::uint64_t bits = 0;
    if (stored.typeName == "Float") {
        StoreBits(stored, std::bit_cast<std::uint32_t>(ToFloat(reader.Number(parameter, "value"))), 4);
    } else if (stored.typeName == "Double") {
        StoreBits(stored, std::bit_cast<std::uint64_t>(reader.Number(parameter, "value")), 8);
    } else if (stored.typeName == "Bool") {
        stored.buffer[0] = reader.Bool(parameter, "value") ? 1 : 0;
    } else if (stored.typeName == "Short" || stored.typeName == "UShort") {
        reader.Integer(parameter, "value", bits);
        StoreBits(stored, bits, 2);
    } else if (stored.typeName == "Int" || stored.typeName == "UInt" || stored.typeName == "Entity") {
        reader.Integer(parameter, "value", bits);
        StoreBits(stored, bits, 4);
    } else if (stored.typeName == "Long" || stored.typeName == "ULong") {
        reader.Integer(parameter, "value", bits);
        StoreBits(stored, bits, 8);
    }
    // Char, Byte, UByte, the vectors and None restore no value: the buffer stays zero.
    return stored;
}

void ReadScriptParameters(SceneReader& reader, Entity entity, Members& script) {
    EntityFieldValues& fields = reader.store.fieldValues[entity];
    const Json* parameters = script.Find("parameters");
    if (!parameters || !parameters->IsObject()) return;
    for (auto it = parameters->MemberBegin(); it != parameters->MemberEnd(); ++it) {
        const Json& parameter = it->value;
        if (!parameter.IsObject() || !parameter.HasMember("type") || !parameter.HasMember("value")) continue;
        const std::string fieldName(it->name.GetString());
        fields[fieldName] = ReadParameter(reader, fieldName, parameter);
    }
}

} // namespace

namespace {
SceneReader& ReaderOf(void* state) {
    return *static_cast<SceneReader*>(state);
}
Members& MembersOf(void* state) {
    return *static_cast<Members*>(state);
}
} // namespace

// The reads a table's fields make, on the component object being read.
float FieldReader::Float(std::string_view key) {
    return ReaderOf(reader).Float(MembersOf(object), key);
}
double FieldReader::Number(std::string_view key) {
    return ReaderOf(reader).Number(MembersOf(object), key);
}
void FieldReader::KeptNumber(std::string_view key, float& field) {
    if (const Json* value = MembersOf(object).Find(key); value && !value->IsNumber())
        ReaderOf(reader).WrongKind(key, "a number", *value);
    else if (value)
        field = ToFloat(value->GetDouble());
}
std::uint32_t FieldReader::Integer(std::string_view key) {
    return ReaderOf(reader).Integer32(MembersOf(object), key);
}
void FieldReader::Byte(std::string_view key, std::uint8_t& field) {
    ReaderOf(reader).Byte(MembersOf(object), key, field);
}
bool FieldReader::Bool(std::string_view key) {
    return ReaderOf(reader).Bool(MembersOf(object), key);
}
bool FieldReader::StrictBool(std::string_view key) {
    return ReaderOf(reader).StrictBool(MembersOf(object), key);
}
std::string FieldReader::Text(std::string_view key) {
    return ReaderOf(reader).Text(MembersOf(object), key);
}
std::vector<std::string> FieldReader::TextList(std::string_view key) {
    return ReaderOf(reader).TextList(MembersOf(object), key);
}
std::string FieldReader::RequiredText(std::string_view key) {
    return ReaderOf(reader).RequiredText(MembersOf(object), key);
}
vec2 FieldReader::Vec2(std::string_view key) {
    return ReaderOf(reader).Vec2(MembersOf(object), key);
}
vec3 FieldReader::Vec3(std::string_view key) {
    return ReaderOf(reader).Vec3(MembersOf(object), key);
}
void FieldReader::CheckAsset(std::string_view key, const std::string& uuid, const char* kind) {
    ReaderOf(reader).CheckAsset(key, uuid, kind);
}
void FieldReader::NameEntity(const std::string& name) {
    ReaderOf(reader).entityName = name;
}

namespace tables {

// The special rules of the engine's components (ComponentTables.h), beyond reading their fields.

Name MakeName(FieldReader& in) {
    std::string name = in.Text("name");
    std::string prefabID = in.Text("prefabID");
    in.NameEntity(name);
    return Name{std::move(name), std::move(prefabID), in.Text("prefabPath")};
}

// Built with the file's uuid: a default Transform would draw a fresh one first.
Transform MakeTransform(FieldReader& in) {
    const std::uint32_t uuid = in.Integer("uuid");
    return Transform{.uuid = uuid != 0 ? uuid : NextTransformUuid(),
                     .parentUUID = in.Integer("parentUUID"),
                     .parent = NoEntity,
                     .children = {}};
}

void FinishTransform(FieldReader&, Transform& t, Coordinator& coordinator, Entity entity) {
    coordinator.transformIdentities[t.uuid] = entity;
}

void FinishCollider(FieldReader&, AABBCollider2D& box, Coordinator& coordinator, Entity entity) {
    InitColliderMeasures(box, coordinator.GetComponent<Transform>(entity).position);
}

void FinishBody(FieldReader&, Rigidbody2D& body, Coordinator&, Entity) {
    AddBaseForces(body);
}

void FinishAnimation(FieldReader&, Animation& a, Coordinator&, Entity) {
    a.currentFrame = a.startFrame;
    a.frameWidth = 1.0f / static_cast<float>(a.spritesPerRow);
    a.frameHeight = 1.0f / static_cast<float>(a.spritesPerCol);
}

void FinishScript(FieldReader& in, ScriptComponent&, Coordinator&, Entity entity) {
    ReadScriptParameters(ReaderOf(in.SceneReaderState()), entity, MembersOf(in.MembersState()));
}

void FinishStateMachine(FieldReader& in, StateMachineComponent& machine, Coordinator&, Entity entity) {
    machine.owner = entity;
    machine.fromScene = true;
    machine.sceneStates = in.TextList("States");
}

} // namespace tables

namespace {

struct ComponentCatalogue {
    std::vector<ComponentDescription> descriptions;
    std::vector<std::string_view> names;
};

ComponentCatalogue& Catalogue() {
    static ComponentCatalogue catalogue = [] {
        using namespace tables;
        ComponentCatalogue c;
#define VESK_DESCRIBE(table) c.descriptions.push_back(Describe<table>());
        VESK_ENGINE_COMPONENT_TABLES(VESK_DESCRIBE)
#undef VESK_DESCRIBE
        for (const ComponentDescription& d : c.descriptions)
            c.names.push_back(d.name);
        return c;
    }();
    return catalogue;
}

} // namespace

std::span<const ComponentDescription> ComponentDescriptions() {
    return Catalogue().descriptions;
}

void AddComponentDescription(ComponentDescription description) {
    ComponentCatalogue& c = Catalogue();
    c.descriptions.push_back(std::move(description));
    // The names point into the descriptions, which may have moved.
    c.names.clear();
    for (const ComponentDescription& d : c.descriptions)
        c.names.push_back(d.name);
}

namespace {

void ReportUnreadKeys(SceneReader& reader, const Members& object, std::span<const std::string_view> known) {
    object.ForEachUnread([&](std::string_view key) {
        if (std::find(known.begin(), known.end(), key) == known.end()) reader.Unknown("key", key, known);
    });
}

// A body that starts away from its entity's Transform falls or collides somewhere else than it is drawn.
void CheckBodyPlacement(SceneReader& reader, Coordinator& coordinator, Entity entity) {
    const Transform& t = coordinator.GetComponent<Transform>(entity);
    reader.component = {};
    if (const Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity))
        if (std::abs(body->pos.x - t.position.x) > 1.0f || std::abs(body->pos.y - t.position.y) > 1.0f)
            reader.Report(LogLevel::Warning, "Rigidbody2D \"pos\" (", body->pos.x, ", ", body->pos.y,
                          ") is not at the Transform position (", t.position.x, ", ", t.position.y,
                          "); the body moves from its \"pos\"");
    if (const AABBCollider2D* box = coordinator.Find<AABBCollider2D>(entity))
        if (t.position.x < box->min.x - 1.0f || t.position.x > box->max.x + 1.0f || t.position.y < box->min.y - 1.0f ||
            t.position.y > box->max.y + 1.0f)
            reader.Report(LogLevel::Warning, "AABBCollider2D box (", box->min.x, ", ", box->min.y, ") - (",
                          box->max.x, ", ", box->max.y, ") does not hold the Transform position (",
                          t.position.x, ", ", t.position.y, "); it collides where its box is");
}

// An entity the loader is filling: however its reading ends, it has a Name and a Transform and the
// systems learn its signature once.
struct EntityUnderConstruction {
    Coordinator& coordinator;
    Entity entity;
    EntityUnderConstruction(Coordinator& coordinator, Entity entity) : coordinator(coordinator), entity(entity) {}
    EntityUnderConstruction(const EntityUnderConstruction&) = delete;
    EntityUnderConstruction& operator=(const EntityUnderConstruction&) = delete;
    ~EntityUnderConstruction() {
        if (!coordinator.HasComponent<Name>(entity)) coordinator.Attach(entity, Name{});
        if (!coordinator.HasComponent<Transform>(entity)) coordinator.Attach(entity, Transform{});
        coordinator.FinishEntity(entity);
    }
};

// Fills a new entity (from Coordinator::BeginEntity) with what the file gives it.
void ReadEntity(Coordinator& coordinator, SceneReader& reader, Entity entity, const Json& json,
                const ComponentCatalogue& catalogue) {
    Members entry(json);
    reader.entityName.clear();
    reader.component = {};
    coordinator.SetActive(entity, reader.StrictBool(entry, "Active"));
    // "Tag" is part of the format but no component keeps it.
    std::uint8_t layer = coordinator.GetLayer(entity);
    reader.Byte(entry, "Layer", layer);
    coordinator.SetLayer(entity, layer);

    static const Json noComponents(rapidjson::kObjectType);
    const Json* componentsJson = reader.ObjectMember(entry, "Components");
    Members components(componentsJson ? *componentsJson : noComponents);

    // Every entity has a Name and a Transform: the file's, else the defaults. Each is built once.
    for (const ComponentDescription& description : catalogue.descriptions) {
        if (components.AllTaken() && !description.always) continue;
        if (const Json* c = reader.ComponentMember(components, description.name)) {
            Members m(*c);
            FieldReader in(&reader, &m);
            description.read(in, coordinator, entity);
            ReportUnreadKeys(reader, m, description.keys);
        } else if (description.always) {
            description.attachDefaults(coordinator, entity);
        }
    }
    reader.component = {};
    const std::span<const std::string_view> knownComponents = catalogue.names;
    components.ForEachUnread([&](std::string_view name) {
        if (std::find(knownComponents.begin(), knownComponents.end(), name) == knownComponents.end())
            reader.Unknown("component", name, knownComponents);
    });
    CheckBodyPlacement(reader, coordinator, entity);
}

void ReadCollisionMatrix(SceneReader& reader, const Json* matrixJson, LayerTable& layers) {
    std::array<bool, 256>& cells = layers.collisionMatrix;
    if (!matrixJson) {
        cells.fill(true);
        return;
    }
    Members matrix(*matrixJson);
    for (std::size_t cell = 0; cell < cells.size(); ++cell)
        cells[cell] = reader.StrictBool(matrix, MatrixKeys()[cell]);
}

// Reads the scene file into `text`: a regular file of at most MaxSceneFileBytes. Otherwise false,
// with why in `reason` ("No such file or directory", "a directory" ...).
bool ReadSceneFile(const std::string& path, std::string& text, std::string& reason) {
    namespace fs = std::filesystem;
    text.clear();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        reason = std::strerror(ENOENT);
        return false;
    }
    if (error) {
        reason = error.message();
        return false;
    }
    if (fs::is_directory(status)) {
        reason = "a directory";
        return false;
    }
    // A device or a pipe may never end (/dev/zero): only regular files are read.
    if (!fs::is_regular_file(status)) {
        reason = "not a regular file: a device, pipe or socket";
        return false;
    }
    const auto tooLarge = [&](std::uintmax_t size) {
        reason = std::to_string(size) + " bytes, more than the " + std::to_string(MaxSceneFileBytes >> 20) +
                 " MB a scene file may hold";
        return false;
    };
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > MaxSceneFileBytes) return tooLarge(size);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    try {
        // In one go when the size is known; the file may have grown since, so read on to its end, but
        // never past the bound.
        if (!error && size > 0) {
            text.resize(static_cast<std::size_t>(size));
            text.resize(std::fread(text.data(), 1, text.size(), file.get()));
        }
        char chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
            if (text.size() + n > MaxSceneFileBytes) return tooLarge(text.size() + n);
            text.append(chunk, n);
        }
    } catch (const std::bad_alloc&) {
        reason = "not enough memory to hold it";
        return false;
    }
    if (std::ferror(file.get())) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

// Parses the text in place into `document`. Text nested too deep for the recursive parser is parsed
// again, from `textAgain` (the first parse has changed it), by the iterative one. False when the text
// is not JSON, with the offset and the reason in `reason`.
template <typename TextAgain>
bool ParseScene(std::string& text, TextAgain&& textAgain, rapidjson::Document& document, std::string& reason) {
    // The in-place parse would take a NUL byte for the end of the text; JSON text never holds one.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        reason = "(offset " + std::to_string(nul) + "): it holds a NUL byte, so it is not text (a scene file is JSON "
                 "text in UTF-8)";
        document.SetObject();
        return false;
    }
    InsituParse parse{text.data()};
    document.Populate(parse);
    if (parse.tooDeep) {
        textAgain(text);
        parse.result = ParseDeepJsonInPlace(text, document);
    }
    if (parse.result.IsError()) {
        reason = "(offset " + std::to_string(parse.result.Offset()) + "): " +
                 rapidjson::GetParseError_En(parse.result.Code());
        document.SetObject();
        return false;
    }
    return true;
}

void ReportInvalidJson(const std::string& path, const std::string& reason) {
    Log(LogLevel::Error, "SceneLoader", path, " is not valid JSON ", reason);
}

void LoadScene(rapidjson::Document& document, const std::string& path, const SceneStore& store,
               const PrefabPlacer& placer = nullptr);
void ReadEntities(SceneReader& reader, Members& root, const std::string& path, Coordinator& coordinator,
                  std::vector<Entity>* made, const PrefabPlacer& placer);

} // namespace

struct ParsedScene::Content {
    enum class Problem { None, Unreadable, NotJson };
    std::string path;
    // Parsed in place: the document's strings point into it.
    std::string text;
    rapidjson::Document document;
    Problem problem = Problem::None;
    std::string reason;
};

ParsedScene::ParsedScene(const std::string& path) : content(std::make_unique<Content>()) {
    Content& c = *content;
    c.path = path;
    if (!ReadSceneFile(path, c.text, c.reason)) {
        c.problem = Content::Problem::Unreadable;
        c.document.SetObject();
        return;
    }
    std::string ignored;
    const auto readAgain = [&](std::string& again) { ReadSceneFile(path, again, ignored); };
    if (!ParseScene(c.text, readAgain, c.document, c.reason)) c.problem = Content::Problem::NotJson;
}

ParsedScene::~ParsedScene() = default;

bool ParsedScene::Loadable() const { return content->problem == Content::Problem::None; }

std::string ParsedScene::Problem() const {
    switch (content->problem) {
    case Content::Problem::Unreadable: return "it cannot be read (" + content->reason + ")";
    case Content::Problem::NotJson: return "it is not valid JSON " + content->reason;
    case Content::Problem::None: break;
    }
    return {};
}

void ParsedScene::ReportProblem() const {
    if (content->problem == Content::Problem::Unreadable)
        Log(LogLevel::Error, "SceneLoader", "Cannot read scene file: ", content->path, " (", content->reason,
            ")");
    else if (content->problem == Content::Problem::NotJson)
        ReportInvalidJson(content->path, content->reason);
}

void ParsedScene::LoadInto(const SceneStore& store, const PrefabPlacer& placer) {
    LoadScene(content->document, content->path, store, placer);
}

const std::string& ParsedScene::Path() const { return content->path; }

std::vector<Entity> ParsedScene::LoadEntitiesInto(const SceneStore& store) {
    std::vector<Entity> made;
    if (!Loadable() || !content->document.IsObject()) return made;
    SceneReader reader(content->path, store);
    try {
        Members root(content->document);
        ReadEntities(reader, root, content->path, store.coordinator, &made, nullptr);
    } catch (const std::exception& error) {
        reader.Report(LogLevel::Error, error.what(), "; the rest of the file is not loaded");
    }
    return made;
}

void LoadSceneFile(const std::string& path, const SceneStore& store) {
    ParsedScene scene(path);
    scene.ReportProblem();
    scene.LoadInto(store);
}

void LoadSceneText(std::string& text, const std::string& path, const SceneStore& store) {
    const std::string original = text;
    rapidjson::Document document;
    std::string reason;
    if (!ParseScene(text, [&](std::string& again) { again = original; }, document, reason))
        ReportInvalidJson(path, reason);
    LoadScene(document, path, store);
}

namespace {

// Reads the parsed scene into the storage; a root of another kind reads as an empty scene.
void LoadScene(rapidjson::Document& document, const std::string& path, const SceneStore& store,
               const PrefabPlacer& placer) {
    Coordinator& coordinator = store.coordinator;
    SceneReader reader(path, store);
    if (!document.IsObject()) {
        reader.Warn("", "the root is not an object; the scene is read as empty");
        document.SetObject();
    }

    try {
        Members root(document);
        ReadEntities(reader, root, path, coordinator, nullptr, placer);
        reader.entityIndex = SceneReader::TopLevel;
        ReadCollisionMatrix(reader, reader.ObjectMember(root, "Collision Matrix"), store.layers);
    } catch (const std::exception& error) {
        reader.Report(LogLevel::Error, error.what(), "; the rest of the file is not loaded");
    }
}

// The entities of "Entities", in file order; each one made is appended to `made` when given.
void ReadEntities(SceneReader& reader, Members& root, const std::string& path, Coordinator& coordinator,
                  std::vector<Entity>* made, const PrefabPlacer& placer) {
    {
        if (const Json* entities = root.Find("Entities")) {
            if (!entities->IsArray()) {
                reader.Warn("Entities", "is not an array; no entities are read");
            } else {
                const Json emptyEntry(rapidjson::kObjectType);
                const ComponentCatalogue& catalogue = Catalogue();
                for (rapidjson::SizeType i = 0; i < entities->Size(); ++i) {
                    reader.entityIndex = i;
                    if (const Json& entry = (*entities)[i]; entry.IsObject() && entry.HasMember("Prefab")) {
                        // A copy of a prefab in place of components.
                        Members placement(entry);
                        const std::string prefab = reader.Text(placement, "Prefab");
                        const vec2 at = reader.Vec2(placement, "Position");
                        if (!placer)
                            reader.Warn("Prefab", "places a prefab, which only a running scene's load does; skipped");
                        else if (!prefab.empty())
                            placer(prefab, at);
                        continue;
                    }
                    const Entity entity = coordinator.BeginEntity();
                    if (entity == NoEntity) {
                        Log(LogLevel::Error, "SceneLoader", path, ": no free entity id for entity ", i,
                            "; the remaining entities are not loaded");
                        break;
                    }
                    const Json& entry = (*entities)[i];
                    if (!entry.IsObject()) reader.Warn("", "entity is not an object; read as an empty entity");
                    if (made) made->push_back(entity);
                    EntityUnderConstruction building{coordinator, entity};
                    ReadEntity(coordinator, reader, entity, entry.IsObject() ? entry : emptyEntry, catalogue);
                }
            }
        }
    }
}

} // namespace

} // namespace vesk
