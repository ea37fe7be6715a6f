#include "scene/SceneLoader.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "ecs/Coordinator.h"
#include "ecs/Uuid.h"
#include "physics/LayerTable.h"
#include "physics/Rigidbody.h"
#include "platform/FileText.h"
#include "scene/ScriptFieldTable.h"

namespace vesk {

namespace {

using Json = rapidjson::Value;

// A value of the wrong kind where the file format demands one: stops reading the file.
struct SceneLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON number in a 32-bit float field: values beyond the float range become infinities
// (a plain conversion of such a value is undefined).
float ToFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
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

// Keys are short: an inline comparison beats a library call for each candidate member.
bool NameIs(const Json& name, std::string_view key) {
    if (name.GetStringLength() != key.size()) return false;
    const char* text = name.GetString();
    for (std::size_t i = 0; i < key.size(); ++i)
        if (text[i] != key[i]) return false;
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

private:
    // Enough for the 256 cells of a collision matrix; members past it are simply scanned.
    static constexpr std::size_t TrackedMembers = 256;
    bool Taken(std::size_t i) const { return i < TrackedMembers && (taken[i / 64] >> (i % 64) & 1u); }

    const Json& object;
    std::array<std::uint64_t, TrackedMembers / 64> taken{};
    std::size_t firstOpen = 0;
};

// Reads the values of one scene file with the format's rules for missing and wrong-kind values.
// Shapes the format leaves open (a string where a number belongs, a non-object component) read
// as missing and are reported with the file, the entity and the key.
class SceneReader {
public:
    explicit SceneReader(const std::string& scenePath) : path(scenePath) {}

    // What is being read, for messages: an entity index, or the file's top level.
    static constexpr std::size_t TopLevel = ~std::size_t{0};
    std::size_t entityIndex = TopLevel;

    std::string Where() const {
        return entityIndex == TopLevel ? std::string("top level") : "entity " + std::to_string(entityIndex);
    }

    void Warn(std::string_view key, const char* problem) const {
        std::cerr << "[SceneLoader] " << path << ", " << Where() << ": ";
        if (!key.empty()) std::cerr << '"' << key << "\" ";
        std::cerr << problem << "\n";
    }

    // Member that must be an object; anything else reads as missing (and is reported).
    const Json* ObjectMember(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (value && !value->IsObject()) {
            Warn(key, "is not an object; read as missing");
            return nullptr;
        }
        return value;
    }

    // A number written with a fraction or exponent; an integer literal or a non-number stops the load.
    static float Float(Members& object, std::string_view key) {
        const Json* value = object.Find(key);
        if (!value) return 0.0f;
        if (!value->IsDouble()) throw SceneLoadError(std::string("Field is not a float: ").append(key));
        return ToFloat(value->GetDouble());
    }

    // Any JSON number.
    double Number(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value) return 0.0;
        if (!value->IsNumber()) {
            Warn(key, "is not a number; read as 0");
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
        Warn(key, "is not an integer; read as missing");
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

    static bool StrictBool(Members& object, std::string_view key) {
        const Json* value = object.Find(key);
        if (!value) return false;
        if (!value->IsBool()) throw SceneLoadError(std::string("Field is not a boolean: ").append(key));
        return value->GetBool();
    }

    static bool Bool(Members& object, std::string_view key) {
        const Json* value = object.Find(key);
        return value && value->IsTrue();
    }

    // Copied up to the first NUL; a non-string counts as missing.
    static std::string Text(Members& object, std::string_view key) {
        const Json* value = object.Find(key);
        return value && value->IsString() ? std::string(value->GetString()) : std::string{};
    }

    std::string RequiredText(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value || !value->IsString()) {
            Warn(key, value ? "is not a string; read as empty" : "is missing; read as empty");
            return {};
        }
        return std::string(value->GetString());
    }

    static vec3 Vec3(Members& object, std::string_view key) {
        const Json* value = object.Find(key);
        if (!value || !value->IsObject()) return {0, 0, 0};
        Members axes(*value);
        const float x = Float(axes, "x");
        const float y = Float(axes, "y");
        return {x, y, Float(axes, "z")};
    }

    vec2 Vec2(Members& object, std::string_view key) const {
        const Json* value = object.Find(key);
        if (!value || !value->IsObject()) return {0, 0};
        Members axes(*value);
        const float x = ToFloat(Number(axes, "x"));
        return {x, ToFloat(Number(axes, "y"))};
    }

private:
    const std::string& path;
};

// Writes the low `width` bytes of `bits` little-endian at the start of the buffer.
void StoreBits(StoredFieldValue& stored, std::uint64_t bits, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) stored.buffer[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

StoredFieldValue ReadParameter(const SceneReader& reader, const std::string& fieldName, const Json& json) {
    Members parameter(json);
    StoredFieldValue stored;
    stored.fieldName = fieldName;
    const std::string type = SceneReader::Text(parameter, "type");
    stored.typeName = FieldTypeName(ParseFieldType(type));

    std::uint64_t bits = 0;
    if (stored.typeName == "Float") {
        StoreBits(stored, std::bit_cast<std::uint32_t>(ToFloat(reader.Number(parameter, "value"))), 4);
    } else if (stored.typeName == "Double") {
        StoreBits(stored, std::bit_cast<std::uint64_t>(reader.Number(parameter, "value")), 8);
    } else if (stored.typeName == "Bool") {
        stored.buffer[0] = SceneReader::Bool(parameter, "value") ? 1 : 0;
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

void ReadScriptParameters(const SceneReader& reader, Entity entity, Members& script) {
    EntityFieldValues& fields = storedFieldValues()[entity];
    const Json* parameters = script.Find("parameters");
    if (!parameters || !parameters->IsObject()) return;
    for (auto it = parameters->MemberBegin(); it != parameters->MemberEnd(); ++it) {
        const Json& parameter = it->value;
        if (!parameter.IsObject() || !parameter.HasMember("type") || !parameter.HasMember("value")) continue;
        const std::string fieldName(it->name.GetString());
        fields[fieldName] = ReadParameter(reader, fieldName, parameter);
    }
}

void ReadEntity(Coordinator& coordinator, SceneReader& reader, Entity entity, const Json& json) {
    Members entry(json);
    coordinator.SetActive(entity, SceneReader::StrictBool(entry, "Active"));
    // "Tag" is part of the format but no component keeps it.
    std::uint8_t layer = coordinator.GetLayer(entity);
    reader.Byte(entry, "Layer", layer);
    coordinator.SetLayer(entity, layer);

    const Json* componentsJson = reader.ObjectMember(entry, "Components");
    if (!componentsJson) return;
    Members components(*componentsJson);

    if (const Json* c = reader.ObjectMember(components, "Name")) {
        Members m(*c);
        Name& name = coordinator.GetComponent<Name>(entity);
        name.name = SceneReader::Text(m, "name");
        name.prefabID = SceneReader::Text(m, "prefabID");
        name.prefabPath = SceneReader::Text(m, "prefabPath");
    }
    if (const Json* c = reader.ObjectMember(components, "Transform")) {
        Members m(*c);
        Transform& t = coordinator.GetComponent<Transform>(entity);
        t.uuid = reader.Integer32(m, "uuid");
        if (t.uuid == 0) t.uuid = NextTransformUuid();
        t.parentUUID = reader.Integer32(m, "parentUUID");
        t.position = SceneReader::Vec3(m, "position");
        t.scale = SceneReader::Vec3(m, "scale");
        t.rotation = SceneReader::Vec3(m, "rotation");
        t.localPosition = SceneReader::Vec3(m, "localPosition");
        t.localScale = SceneReader::Vec3(m, "localScale");
        t.localRotation = SceneReader::Vec3(m, "localRotation");
        coordinator.transformIdentities[t.uuid] = entity;
    }
    if (const Json* c = reader.ObjectMember(components, "Renderer")) {
        Members m(*c);
        Renderer r;
        r.mesh = static_cast<std::int32_t>(reader.Integer32(m, "mesh"));
        r.isAnimated = SceneReader::Bool(m, "isAnimated");
        r.textureFile = SceneReader::Text(m, "textureFile");
        reader.Byte(m, "sortingLayer", r.sortingLayer);
        coordinator.AddComponent(entity, std::move(r));
    }
    if (const Json* c = reader.ObjectMember(components, "AABBCollider2D")) {
        Members m(*c);
        AABBCollider2D box;
        box.bounciness = ToFloat(reader.Number(m, "bounciness"));
        box.isTrigger = SceneReader::Bool(m, "isTrigger");
        box.min = reader.Vec2(m, "min");
        box.max = reader.Vec2(m, "max");
        coordinator.AddComponent(entity, std::move(box));
        if (AABBCollider2D* attached = coordinator.Find<AABBCollider2D>(entity))
            InitColliderMeasures(*attached, coordinator.GetComponent<Transform>(entity).position);
    }
    if (const Json* c = reader.ObjectMember(components, "Rigidbody2D")) {
        Members m(*c);
        // A fresh record per body would allocate its force containers each time; a scratch record
        // reset from the defaults reuses them.
        static const Rigidbody2D defaults{};
        static Rigidbody2D body;
        body = defaults;
        body.pos = reader.Vec2(m, "pos");
        body.vel = reader.Vec2(m, "vel");
        body.mass = SceneReader::Float(m, "mass");
        body.drag = SceneReader::Float(m, "drag");
        body.gravity = SceneReader::Float(m, "gravity");
        body.isStatic = SceneReader::StrictBool(m, "static");
        body.kinematic = SceneReader::StrictBool(m, "kinematic");
        body.grounded = SceneReader::StrictBool(m, "grounded");
        coordinator.AddComponent(entity, body);
        if (Rigidbody2D* attached = coordinator.Find<Rigidbody2D>(entity)) AddBaseForces(*attached);
    }
    if (const Json* c = reader.ObjectMember(components, "Animation")) {
        Members m(*c);
        Animation a;
        a.spritesPerRow = reader.Integer32(m, "spritesPerRow");
        a.spritesPerCol = reader.Integer32(m, "spritesPerCol");
        a.numFrames = reader.Integer32(m, "numFrames");
        a.startFrame = reader.Integer32(m, "startFrame");
        a.endFrame = reader.Integer32(m, "endFrame");
        a.timePerFrame = reader.Number(m, "timePerFrame");
        a.isLooping = SceneReader::Bool(m, "isLooping");
        a.playOnce = SceneReader::StrictBool(m, "playOnce");
        a.currentFrame = a.startFrame;
        a.frameWidth = 1.0f / static_cast<float>(a.spritesPerRow);
        a.frameHeight = 1.0f / static_cast<float>(a.spritesPerCol);
        coordinator.AddComponent(entity, std::move(a));
    }
    if (const Json* c = reader.ObjectMember(components, "AudioSource")) {
        Members m(*c);
        AudioSource source;
        source.audioClipUUID = reader.RequiredText(m, "audioClipUUID");
        source.isPlaying = SceneReader::Bool(m, "isPlaying");
        source.isLooping = SceneReader::Bool(m, "isLooping");
        coordinator.AddComponent(entity, std::move(source));
    }
    if (const Json* c = reader.ObjectMember(components, "ScriptComponent")) {
        Members m(*c);
        ScriptComponent script;
        script.className = SceneReader::Text(m, "className");
        coordinator.AddComponent(entity, std::move(script));
        ReadScriptParameters(reader, entity, m);
    }
    if (const Json* c = reader.ObjectMember(components, "UI")) {
        Members m(*c);
        UI ui;
        ui.position = SceneReader::Vec3(m, "position");
        ui.scale = reader.Vec2(m, "scale");
        ui.size = reader.Vec2(m, "size");
        ui.rotation = SceneReader::Float(m, "rotation");
        coordinator.AddComponent(entity, std::move(ui));
    }
    if (const Json* c = reader.ObjectMember(components, "VideoPlayer")) {
        Members m(*c);
        VideoPlayer player;
        player.videoClipUUID = reader.RequiredText(m, "videoClipUUID");
        player.isPlaying = SceneReader::Bool(m, "isPlaying");
        player.playOnAwake = SceneReader::Bool(m, "playOnAwake");
        player.isLooping = SceneReader::Bool(m, "isLooping");
        coordinator.AddComponent(entity, std::move(player));
    }
    if (const Json* c = reader.ObjectMember(components, "Textbox")) {
        Members m(*c);
        Textbox box;
        box.color = SceneReader::Vec3(m, "color");
        box.text = SceneReader::Text(m, "text");
        box.fontUUID = SceneReader::Text(m, "fontUUID");
        box.centerAligned = SceneReader::StrictBool(m, "centerAligned");
        coordinator.AddComponent(entity, std::move(box));
    }
    if (const Json* c = reader.ObjectMember(components, "Camera")) {
        Members m(*c);
        Camera camera;
        camera.zoom = SceneReader::Float(m, "zoom");
        camera.width = SceneReader::Float(m, "width");
        camera.height = SceneReader::Float(m, "height");
        camera.isMainCamera = SceneReader::StrictBool(m, "isMainCamera");
        camera.isActive = SceneReader::StrictBool(m, "isActive");
        camera.bloomIntensity = SceneReader::Float(m, "bloomIntensity");
        camera.vignetteStrength = SceneReader::Float(m, "vignetteStrength");
        camera.vignetteSoftness = SceneReader::Float(m, "vignetteSoftness");
        camera.vignetteCenter = reader.Vec2(m, "vignetteCenter");
        coordinator.AddComponent(entity, std::move(camera));
    }
}

void ReadCollisionMatrix(const SceneReader& reader, const Json* matrixJson, LayerTable& layers) {
    std::array<bool, 256>& cells = layers.collisionMatrix;
    if (!matrixJson) {
        cells.fill(true);
        return;
    }
    Members matrix(*matrixJson);
    for (std::size_t cell = 0; cell < cells.size(); ++cell)
        cells[cell] = reader.StrictBool(matrix, MatrixKeys()[cell]);
}

} // namespace

void LoadSceneFile(const std::string& path, Coordinator& coordinator, LayerTable& layers) {
    SceneReader reader(path);
    // Parsed in place: strings stay in `text`, which outlives the document, instead of being
    // copied. A NUL byte ends the text for the parser here as it does in a copying parse. The
    // parser is iterative, so a deeply nested file cannot exhaust the stack.
    std::string text;
    rapidjson::Document document;
    if (!ReadWholeFile(path, text)) {
        std::cerr << "[SceneLoader] Cannot read scene file: " << path << "\n";
        document.SetObject();
    } else if (document.ParseInsitu<rapidjson::kParseIterativeFlag>(text.data()).HasParseError()) {
        std::cerr << "[SceneLoader] " << path << " is not valid JSON (offset " << document.GetErrorOffset()
                  << "): " << rapidjson::GetParseError_En(document.GetParseError()) << "\n";
        document.SetObject();
    } else if (!document.IsObject()) {
        reader.Warn("", "the root is not an object; the scene is read as empty");
        document.SetObject();
    }

    try {
        Members root(document);
        if (const Json* entities = root.Find("Entities")) {
            if (!entities->IsArray()) {
                reader.Warn("Entities", "is not an array; no entities are read");
            } else {
                const Json emptyEntry(rapidjson::kObjectType);
                for (rapidjson::SizeType i = 0; i < entities->Size(); ++i) {
                    reader.entityIndex = i;
                    const Entity entity = coordinator.CreateEntity();
                    if (entity == NoEntity) {
                        std::cerr << "[SceneLoader] " << path << ": no free entity id for entity " << i
                                  << "; the remaining entities are not loaded\n";
                        break;
                    }
                    const Json& entry = (*entities)[i];
                    if (!entry.IsObject()) reader.Warn("", "entity is not an object; read as an empty entity");
                    ReadEntity(coordinator, reader, entity, entry.IsObject() ? entry : emptyEntry);
                }
            }
        }
        reader.entityIndex = SceneReader::TopLevel;
        ReadCollisionMatrix(reader, reader.ObjectMember(root, "Collision Matrix"), layers);
    } catch (const SceneLoadError& error) {
        std::cerr << "[SceneLoader] Error in " << path << ", " << reader.Where() << ": " << error.what()
                  << "; the rest of the file is not loaded\n";
    }
}

} // namespace vesk
