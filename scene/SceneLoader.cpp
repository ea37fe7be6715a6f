#include "scene/SceneLoader.h"

#include <array>
#include <bit>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "ecs/Coordinator.h"
#include "ecs/Uuid.h"
#include "physics/LayerTable.h"
#include "physics/Rigidbody.h"
#include "scene/ScriptFieldTable.h"

namespace {

using Json = rapidjson::Value;

// A value of the wrong kind where the file format demands one: stops reading the file.
struct SceneLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The texts "0" ... "255", the keys of the collision matrix.
const std::array<std::string, 256>& MatrixKeys() {
    static const std::array<std::string, 256> keys = [] {
        std::array<std::string, 256> k;
        for (int i = 0; i < 256; ++i) k[i] = std::to_string(i);
        return k;
    }();
    return keys;
}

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

    void Warn(const char* key, const char* problem) const {
        std::cerr << "[SceneLoader] " << path << ", " << Where() << ": ";
        if (*key) std::cerr << '"' << key << "\" ";
        std::cerr << problem << "\n";
    }

    static const Json* Member(const Json& object, const char* key) {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    // Member that must be an object; anything else reads as missing (and is reported).
    const Json* ObjectMember(const Json& object, const char* key) const {
        const Json* value = Member(object, key);
        if (value && !value->IsObject()) {
            Warn(key, "is not an object; read as missing");
            return nullptr;
        }
        return value;
    }

    // A number written with a fraction or exponent; an integer literal or a non-number stops the load.
    static float Float(const Json& object, const char* key) {
        const Json* value = Member(object, key);
        if (!value) return 0.0f;
        if (!value->IsDouble()) throw SceneLoadError(std::string("Field is not a float: ") + key);
        return static_cast<float>(value->GetDouble());
    }

    // Any JSON number.
    double Number(const Json& object, const char* key) const {
        const Json* value = Member(object, key);
        if (!value) return 0.0;
        if (!value->IsNumber()) {
            Warn(key, "is not a number; read as 0");
            return 0.0;
        }
        return value->GetDouble();
    }

    // A JSON integer as its 64 bits; narrower fields keep the low bits. False when missing or not an integer.
    bool Integer(const Json& object, const char* key, std::uint64_t& bits) const {
        const Json* value = Member(object, key);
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

    std::uint32_t Integer32(const Json& object, const char* key) const {
        std::uint64_t bits = 0;
        Integer(object, key, bits);
        return static_cast<std::uint32_t>(bits);
    }

    // Low 8 bits of an integer into `field`; missing leaves the field as it is.
    void Byte(const Json& object, const char* key, std::uint8_t& field) const {
        std::uint64_t bits = 0;
        if (Integer(object, key, bits)) field = static_cast<std::uint8_t>(bits);
    }

    static bool StrictBool(const Json& object, const char* key) {
        const Json* value = Member(object, key);
        if (!value) return false;
        if (!value->IsBool()) throw SceneLoadError(std::string("Field is not a boolean: ") + key);
        return value->GetBool();
    }

    static bool Bool(const Json& object, const char* key) {
        const Json* value = Member(object, key);
        return value && value->IsTrue();
    }

    // Copied up to the first NUL; a non-string counts as missing.
    static std::string Text(const Json& object, const char* key) {
        const Json* value = Member(object, key);
        return value && value->IsString() ? std::string(value->GetString()) : std::string{};
    }

    std::string RequiredText(const Json& object, const char* key) const {
        const Json* value = Member(object, key);
        if (!value || !value->IsString()) {
            Warn(key, value ? "is not a string; read as empty" : "is missing; read as empty");
            return {};
        }
        return std::string(value->GetString());
    }

    static vec3 Vec3(const Json& object, const char* key) {
        const Json* value = Member(object, key);
        if (!value || !value->IsObject()) return {0, 0, 0};
        return {Float(*value, "x"), Float(*value, "y"), Float(*value, "z")};
    }

    vec2 Vec2(const Json& object, const char* key) const {
        const Json* value = Member(object, key);
        if (!value || !value->IsObject()) return {0, 0};
        return {static_cast<float>(Number(*value, "x")), static_cast<float>(Number(*value, "y"))};
    }

private:
    const std::string& path;
};

// Writes the low `width` bytes of `bits` little-endian at the start of the buffer.
void StoreBits(StoredFieldValue& stored, std::uint64_t bits, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) stored.buffer[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

bool IsFieldTypeName(const std::string& type) {
    static const std::array<const char*, 17> names = {"None",  "Float", "Double", "Bool",   "Char",    "Byte",
                                                      "Short", "Int",   "Long",   "UByte",  "UShort",  "UInt",
                                                      "ULong", "Vector2", "Vector3", "Vector4", "Entity"};
    for (const char* name : names)
        if (type == name) return true;
    return false;
}

StoredFieldValue ReadParameter(const SceneReader& reader, const std::string& fieldName, const Json& parameter) {
    StoredFieldValue stored;
    stored.fieldName = fieldName;
    const std::string type = SceneReader::Text(parameter, "type");
    stored.typeName = IsFieldTypeName(type) ? type : "None";

    std::uint64_t bits = 0;
    if (stored.typeName == "Float") {
        StoreBits(stored, std::bit_cast<std::uint32_t>(static_cast<float>(reader.Number(parameter, "value"))), 4);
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

void ReadScriptParameters(const SceneReader& reader, Entity entity, const Json& script) {
    EntityFieldValues& fields = storedFieldValues()[entity];
    const Json* parameters = SceneReader::Member(script, "parameters");
    if (!parameters || !parameters->IsObject()) return;
    for (auto it = parameters->MemberBegin(); it != parameters->MemberEnd(); ++it) {
        const Json& parameter = it->value;
        if (!parameter.IsObject() || !parameter.HasMember("type") || !parameter.HasMember("value")) continue;
        const std::string fieldName(it->name.GetString());
        fields[fieldName] = ReadParameter(reader, fieldName, parameter);
    }
}

void ReadEntity(Coordinator& coordinator, SceneReader& reader, Entity entity, const Json& entry) {
    coordinator.SetActive(entity, SceneReader::StrictBool(entry, "Active"));
    // "Tag" is part of the format but no component keeps it.
    std::uint8_t layer = coordinator.GetLayer(entity);
    reader.Byte(entry, "Layer", layer);
    coordinator.SetLayer(entity, layer);

    const Json* components = reader.ObjectMember(entry, "Components");
    if (!components) return;

    if (const Json* c = reader.ObjectMember(*components, "Name")) {
        Name& name = coordinator.GetComponent<Name>(entity);
        name.name = SceneReader::Text(*c, "name");
        name.prefabID = SceneReader::Text(*c, "prefabID");
        name.prefabPath = SceneReader::Text(*c, "prefabPath");
    }
    if (const Json* c = reader.ObjectMember(*components, "Transform")) {
        Transform& t = coordinator.GetComponent<Transform>(entity);
        t.uuid = reader.Integer32(*c, "uuid");
        if (t.uuid == 0) t.uuid = NextTransformUuid();
        t.parentUUID = reader.Integer32(*c, "parentUUID");
        t.position = SceneReader::Vec3(*c, "position");
        t.scale = SceneReader::Vec3(*c, "scale");
        t.rotation = SceneReader::Vec3(*c, "rotation");
        t.localPosition = SceneReader::Vec3(*c, "localPosition");
        t.localScale = SceneReader::Vec3(*c, "localScale");
        t.localRotation = SceneReader::Vec3(*c, "localRotation");
        uuidToEntity()[t.uuid] = entity;
    }
    if (const Json* c = reader.ObjectMember(*components, "Renderer")) {
        Renderer r;
        r.mesh = static_cast<std::int32_t>(reader.Integer32(*c, "mesh"));
        r.isAnimated = SceneReader::Bool(*c, "isAnimated");
        r.textureFile = SceneReader::Text(*c, "textureFile");
        reader.Byte(*c, "sortingLayer", r.sortingLayer);
        coordinator.AddComponent(entity, r);
    }
    if (const Json* c = reader.ObjectMember(*components, "AABBCollider2D")) {
        AABBCollider2D box;
        box.bounciness = static_cast<float>(reader.Number(*c, "bounciness"));
        box.isTrigger = SceneReader::Bool(*c, "isTrigger");
        box.min = reader.Vec2(*c, "min");
        box.max = reader.Vec2(*c, "max");
        coordinator.AddComponent(entity, box);
        if (AABBCollider2D* attached = coordinator.Find<AABBCollider2D>(entity))
            InitColliderMeasures(*attached, coordinator.GetComponent<Transform>(entity).position);
    }
    if (const Json* c = reader.ObjectMember(*components, "Rigidbody2D")) {
        Rigidbody2D body;
        body.pos = reader.Vec2(*c, "pos");
        body.vel = reader.Vec2(*c, "vel");
        body.mass = SceneReader::Float(*c, "mass");
        body.drag = SceneReader::Float(*c, "drag");
        body.gravity = SceneReader::Float(*c, "gravity");
        body.isStatic = SceneReader::StrictBool(*c, "static");
        body.kinematic = SceneReader::StrictBool(*c, "kinematic");
        body.grounded = SceneReader::StrictBool(*c, "grounded");
        coordinator.AddComponent(entity, body);
        if (Rigidbody2D* attached = coordinator.Find<Rigidbody2D>(entity)) AddBaseForces(*attached);
    }
    if (const Json* c = reader.ObjectMember(*components, "Animation")) {
        Animation a;
        a.spritesPerRow = reader.Integer32(*c, "spritesPerRow");
        a.spritesPerCol = reader.Integer32(*c, "spritesPerCol");
        a.numFrames = reader.Integer32(*c, "numFrames");
        a.startFrame = reader.Integer32(*c, "startFrame");
        a.endFrame = reader.Integer32(*c, "endFrame");
        a.timePerFrame = reader.Number(*c, "timePerFrame");
        a.isLooping = SceneReader::Bool(*c, "isLooping");
        a.playOnce = SceneReader::StrictBool(*c, "playOnce");
        a.currentFrame = a.startFrame;
        a.frameWidth = 1.0f / static_cast<float>(a.spritesPerRow);
        a.frameHeight = 1.0f / static_cast<float>(a.spritesPerCol);
        coordinator.AddComponent(entity, a);
    }
    if (const Json* c = reader.ObjectMember(*components, "AudioSource")) {
        AudioSource source;
        source.audioClipUUID = reader.RequiredText(*c, "audioClipUUID");
        source.isPlaying = SceneReader::Bool(*c, "isPlaying");
        source.isLooping = SceneReader::Bool(*c, "isLooping");
        coordinator.AddComponent(entity, source);
    }
    if (const Json* c = reader.ObjectMember(*components, "ScriptComponent")) {
        ScriptComponent script;
        script.className = SceneReader::Text(*c, "className");
        coordinator.AddComponent(entity, script);
        ReadScriptParameters(reader, entity, *c);
    }
    if (const Json* c = reader.ObjectMember(*components, "UI")) {
        UI ui;
        ui.position = SceneReader::Vec3(*c, "position");
        ui.scale = reader.Vec2(*c, "scale");
        ui.size = reader.Vec2(*c, "size");
        ui.rotation = SceneReader::Float(*c, "rotation");
        coordinator.AddComponent(entity, ui);
    }
    if (const Json* c = reader.ObjectMember(*components, "VideoPlayer")) {
        VideoPlayer player;
        player.videoClipUUID = reader.RequiredText(*c, "videoClipUUID");
        player.isPlaying = SceneReader::Bool(*c, "isPlaying");
        player.playOnAwake = SceneReader::Bool(*c, "playOnAwake");
        player.isLooping = SceneReader::Bool(*c, "isLooping");
        coordinator.AddComponent(entity, player);
    }
    if (const Json* c = reader.ObjectMember(*components, "Textbox")) {
        Textbox box;
        box.color = SceneReader::Vec3(*c, "color");
        box.text = SceneReader::Text(*c, "text");
        box.fontUUID = SceneReader::Text(*c, "fontUUID");
        box.centerAligned = SceneReader::StrictBool(*c, "centerAligned");
        coordinator.AddComponent(entity, box);
    }
    if (const Json* c = reader.ObjectMember(*components, "Camera")) {
        Camera camera;
        camera.zoom = SceneReader::Float(*c, "zoom");
        camera.width = SceneReader::Float(*c, "width");
        camera.height = SceneReader::Float(*c, "height");
        camera.isMainCamera = SceneReader::StrictBool(*c, "isMainCamera");
        camera.isActive = SceneReader::StrictBool(*c, "isActive");
        camera.bloomIntensity = SceneReader::Float(*c, "bloomIntensity");
        camera.vignetteStrength = SceneReader::Float(*c, "vignetteStrength");
        camera.vignetteSoftness = SceneReader::Float(*c, "vignetteSoftness");
        camera.vignetteCenter = reader.Vec2(*c, "vignetteCenter");
        coordinator.AddComponent(entity, camera);
    }
}

void ReadCollisionMatrix(const SceneReader& reader, const Json* matrix) {
    std::array<bool, 256>& cells = GetLayerTable().collisionMatrix;
    if (!matrix) {
        cells.fill(true);
        return;
    }
    for (std::size_t cell = 0; cell < cells.size(); ++cell)
        cells[cell] = reader.StrictBool(*matrix, MatrixKeys()[cell].c_str());
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
    return !std::ferror(file.get());
}

} // namespace

std::unordered_map<std::uint32_t, Entity>& uuidToEntity() {
    static std::unordered_map<std::uint32_t, Entity> table;
    return table;
}

void LoadSceneFile(const std::string& path) {
    SceneReader reader(path);
    std::string text;
    rapidjson::Document document;
    if (!ReadWholeFile(path, text)) {
        std::cerr << "[SceneLoader] Cannot read scene file: " << path << "\n";
        document.SetObject();
    } else if (document.Parse(text.data(), text.size()).HasParseError()) {
        std::cerr << "[SceneLoader] " << path << " is not valid JSON (offset " << document.GetErrorOffset()
                  << "): " << rapidjson::GetParseError_En(document.GetParseError()) << "\n";
        document.SetObject();
    } else if (!document.IsObject()) {
        reader.Warn("", "the root is not an object; the scene is read as empty");
        document.SetObject();
    }

    Coordinator& coordinator = GetCoordinator();
    try {
        if (const Json* entities = SceneReader::Member(document, "Entities")) {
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
        ReadCollisionMatrix(reader, reader.ObjectMember(document, "Collision Matrix"));
    } catch (const SceneLoadError& error) {
        std::cerr << "[SceneLoader] Error in " << path << ", " << reader.Where() << ": " << error.what()
                  << "; the rest of the file is not loaded\n";
    }
}
