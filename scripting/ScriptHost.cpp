#include "scripting/ScriptHost.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>
#include <mono/metadata/tokentype.h>

#include "ecs/Coordinator.h"
#include "physics/ContactListener.h"
#include "platform/Clock.h"
#include "platform/FrameProfiler.h"
#include "platform/Log.h"
#include "scene/ScriptFieldTable.h"
#include "scripting/CallMessages.h"
#include "scripting/ExceptionRepeats.h"
#include "scripting/HotReload.h"
#include "scripting/InternalCalls.h"
#include "platform/FileText.h"
#include "platform/NearestName.h"
#include "scripting/ManagedText.h"
#include "scripting/ScriptStates.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;

constexpr const char* CoreLibPath = "../Assets/Scripts/ScriptCore.dll";
constexpr const char* GameLibPath = "../SandBoxProject/Assets/Scripts/SandBox.dll";
// A game that ships its own framework assemblies keeps them here, under the working directory.
constexpr const char* BundledFrameworkDir = "mono/lib/4.5";
// Beside them, a shipped runtime keeps its native helpers in mono/lib/ (the library map's
// $mono_libdir) and its configuration in mono/etc/mono/ ("config", "4.5/machine.config").
constexpr const char* BundledLibraryDir = "mono/lib";
constexpr const char* BundledConfigDir = "mono/etc";


struct ScriptHostState {
    MonoDomain* jitDomain = nullptr;
    MonoDomain* scriptDomain = nullptr;
    MonoAssembly* coreLib = nullptr;
    MonoImage* coreLibImage = nullptr;
    MonoAssembly* gameLib = nullptr;
    MonoImage* gameLibImage = nullptr;
    fs::path coreLibPath;
    fs::path gameLibPath;
    ScriptClass baseClass;
    std::unordered_map<std::string, std::shared_ptr<ScriptClass>> classTable;
    // The game assembly's ScriptCore.State classes, by full name.
    std::unordered_map<std::string, std::shared_ptr<ScriptClass>> stateClassTable;
    // Scenes ended so far: a C# state of an ended scene's machine runs no more.
    std::uint64_t endedScenes = 0;
    // At most one instance per entity id.
    // At most one instance per entity id; the per-id lists are as long as the ids given instances need.
    std::vector<std::shared_ptr<ScriptInstance>> instances;
    std::size_t instanceCount = 0;
    // What the frame's update pass needs of each instance, packed by entity id.
    struct UpdateSlot {
        ScriptInstance::UpdateThunk thunk = nullptr;
        MonoObject* object = nullptr;
        ScriptInstance* instance = nullptr;
    };
    std::vector<UpdateSlot> updateSlots;
    // Calls into managed code under way. Instances dropped meanwhile (by a scene change a script
    // makes) stay here until the outermost call has returned.
    int callDepth = 0;
    std::vector<std::shared_ptr<ScriptInstance>> retiredInstances;
    // ScriptCore.CollisionInfo, boxed for the collision methods.
    MonoClass* collisionInfoClass = nullptr;
    Coordinator* activeCoordinator = nullptr;
    std::shared_ptr<CameraSystem> cameraSystem;
    std::vector<std::uint32_t> pinnedHandles;
    // Entity.ID of the base class, to read back Entity-typed fields as ids.
    MonoClassField* entityIdField = nullptr;
    // The methods of each script class that has instances, resolved at its first instance.
    std::unordered_map<MonoClass*, ScriptMethods> classMethods;
    // Entities whose script object could not be built at this scene start (a constructor threw, the
    // class cannot be instantiated): not tried again until the next scene or reload.
    std::vector<bool> failedBuilds;
    ExceptionRepeats exceptionRepeats;
    // How field values are carried in the current domain; remade with the base class.
    CarryContext carry;
    // The game assembly's classes with static fields that can be carried, by full name, and the
    // values those fields had right after the class's static initialiser ran at load.
    std::vector<std::pair<std::string, MonoClass*>> staticClasses;
    std::unordered_map<std::string, FieldSnapshot> staticStarts;
    bool keepsFields = true;
    ScriptHost::ReloadTimings lastReload;
};

// The one pointer to the running game (see GameParts.h).
GameParts* runningGame = nullptr;
FrameProfiler* profiler = nullptr;

std::unique_ptr<ScriptHostState>& HostState() {
    static std::unique_ptr<ScriptHostState> state;
    return state;
}

// Mono cannot be initialised a second time in one process.
bool& RuntimeWasShutDown() {
    static bool shutDown = false;
    return shutDown;
}

std::string DescribePath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path.string() : path.string() + " (" + absolute.lexically_normal().string() + ")";
}

// The symbols beside an assembly (mcs writes "X.dll.mdb", other compilers "X.pdb"), handed to the
// debugger with the image: an image read from memory has no file name for Mono to find them by.
void OpenSymbols(MonoImage* image, const fs::path& assembly) {
    for (const fs::path& symbols : SymbolFiles(assembly)) {
        std::error_code error;
        std::string bytes;
        if (!fs::is_regular_file(symbols, error) || !ReadWholeFile(symbols.string(), bytes) || bytes.empty()) continue;
        mono_debug_open_image_from_memory(image, reinterpret_cast<const mono_byte*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
        return;
    }
}

// Reads the file into memory so the file on disk stays free to be overwritten by a build.
MonoAssembly* LoadAssemblyFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        Log(LogLevel::Error, "ScriptHost", "Could not open assembly ", DescribePath(path));
        return nullptr;
    }
    std::string bytes;
    if (!ReadWholeFile(path.string(), bytes)) {
        Log(LogLevel::Error, "ScriptHost", "Could not read assembly ", DescribePath(path));
        return nullptr;
    }
    if (bytes.empty()) {
        Log(LogLevel::Error, "ScriptHost", "Assembly file is empty: ", DescribePath(path));
        return nullptr;
    }

    MonoImageOpenStatus status = MONO_IMAGE_ERROR_ERRNO;
    MonoImage* image = mono_image_open_from_data_full(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                      /*need_copy=*/true, &status, /*refonly=*/false);
    if (status != MONO_IMAGE_OK || !image) {
        Log(LogLevel::Error, "ScriptHost", "Not a valid assembly: ", DescribePath(path), " (",
            mono_image_strerror(status), ")");
        return nullptr;
    }
    // Before the load: loading registers the image with the debugger, without symbols.
    if (ScriptDebuggerStarted()) OpenSymbols(image, path);
    const std::string pathText = path.string();
    MonoAssembly* assembly = mono_assembly_load_from_full(image, pathText.c_str(), &status, /*refonly=*/false);
    mono_image_close(image);
    if (!assembly)
        Log(LogLevel::Error, "ScriptHost", "Could not load assembly ", DescribePath(path), " (",
            mono_image_strerror(status), ")");
    return assembly;
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ReportRepeats(const ExceptionRepeats::Summary& summary) {
    Log(LogLevel::Error, "ScriptHost", DescribeRepeats(summary));
}

// The repeats of every exception not summed up yet; the next of each kind is shown whole again.
void FlushExceptionRepeats(ScriptHostState& state) {
    for (const ExceptionRepeats::Summary& summary : state.exceptionRepeats.Flush(SteadySeconds())) ReportRepeats(summary);
}

// The first exception of a kind (script class, method, exception type) with its type, message and
// stack trace, as Exception.ToString gives them; later ones are counted and summed up at most every
// ten seconds, and when the scene ends.
void ReportException(MonoObject* exception, const std::string& className, const char* method, Entity entity) {
    MonoClass* type = mono_object_get_class(exception);
    const std::string typeName = std::string(mono_class_get_namespace(type)) + "." + mono_class_get_name(type);
    const std::string kind = className + "." + method + " (" + typeName + ")";
    std::optional<ExceptionRepeats::Summary> due;
    if (!HostState()->exceptionRepeats.Record(kind, SteadySeconds(), due)) {
        if (due) ReportRepeats(*due);
        return;
    }
    // Exception.ToString through a plain invoke: mono_object_to_string aborts the process here when
    // the text needs a type initialiser to run (Mono 6.8).
    static MonoMethod* const objectToString = mono_class_get_method_from_name(mono_get_object_class(), "ToString", 0);
    MonoObject* nested = nullptr;
    MonoMethod* toString = objectToString ? mono_object_get_virtual_method(exception, objectToString) : nullptr;
    MonoObject* described = toString ? mono_runtime_invoke(toString, exception, nullptr, &nested) : nullptr;
    std::string text = nested ? std::string() : ManagedText(reinterpret_cast<MonoString*>(described)).Str();
    if (nested || text.empty()) text = typeName;
    Log(LogLevel::Error, "ScriptHost", "Exception in ", className, ".", method, " (entity ", entity, "): ", text);
}

void ReportException(MonoObject* exception, ScriptInstance& instance, const char* method) {
    ReportException(exception, instance.classRef->FullName(), method, instance.entity);
}

// Constructors go through the runtime's general call; the methods called over and over through thunks.
// False when the method threw.
bool Invoke(ScriptInstance& instance, MonoMethod* method, void** arguments, const char* name) {
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance.managedObject, arguments, &exception);
    FlushCallMessages();
    if (exception) ReportException(exception, instance, name);
    return !exception;
}

template <typename Thunk> Thunk ThunkOf(MonoMethod* method) {
    return method ? reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(method)) : nullptr;
}

// Marks a call into managed code as under way. The instance a call runs on stays valid until the
// call returns, even when the script's own scene change drops it: dropped instances wait in
// retiredInstances until the outermost call is over.
class CallScope {
public:
    explicit CallScope(ScriptHostState& state) : state(state) { ++state.callDepth; }
    ~CallScope() {
        if (--state.callDepth == 0 && !state.retiredInstances.empty()) state.retiredInstances.clear();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    ScriptHostState& state;
};

void Retire(ScriptHostState& state, std::shared_ptr<ScriptInstance>& instance) {
    if (state.callDepth > 0) state.retiredInstances.push_back(std::move(instance));
    instance.reset();
}

void FitIds(ScriptHostState& state, Entity entity) {
    if (entity < state.instances.size()) return;
    state.instances.resize(std::size_t{entity} + 1);
    state.updateSlots.resize(std::size_t{entity} + 1);
    state.failedBuilds.resize(std::size_t{entity} + 1, false);
}

bool BuildFailed(const ScriptHostState& state, Entity entity) {
    return entity < state.failedBuilds.size() && state.failedBuilds[entity];
}

void StoreInstance(ScriptHostState& state, Entity entity, std::shared_ptr<ScriptInstance> instance) {
    FitIds(state, entity);
    std::shared_ptr<ScriptInstance>& held = state.instances[entity];
    if (held) Retire(state, held);
    else ++state.instanceCount;
    held = std::move(instance);
    state.updateSlots[entity] = {held->updateThunk, held->managedObject, held.get()};
}

// Empties the instance table (the managed objects stay pinned; see DropInstances).
void ReleaseInstances(ScriptHostState& state) {
    for (auto& instance : state.instances)
        if (instance) Retire(state, instance);
    std::fill(state.updateSlots.begin(), state.updateSlots.end(), ScriptHostState::UpdateSlot{});
    state.instanceCount = 0;
}

ScriptInstance* InstanceOf(const ScriptHostState& state, Entity entity) {
    return entity < state.instances.size() ? state.instances[entity].get() : nullptr;
}

template <typename Thunk, typename... Arguments>
void CallThunk(ScriptHostState& state, ScriptInstance& instance, Thunk thunk, const char* name, Arguments... arguments) {
    CallScope scope(state);
    MonoObject* exception = nullptr;
    thunk(instance.managedObject, arguments..., &exception);
    FlushCallMessages();
    if (exception) ReportException(exception, instance, name);
}

// The entity's instance when it has the method, else null (the call is then skipped).
template <typename Thunk> ScriptInstance* Callee(ScriptHostState* state, Entity entity, Thunk ScriptMethods::*thunk) {
    ScriptInstance* instance = state ? InstanceOf(*state, entity) : nullptr;
    return instance && instance->*thunk && instance->managedObject ? instance : nullptr;
}

// The 52-byte managed CollisionInfo: the eleven words, then two reserved words left zero.
struct ManagedCollisionInfo {
    CollisionInfo info;
    std::uint32_t reserved[2] = {0, 0};
};
static_assert(sizeof(ManagedCollisionInfo) == 52);

void CallCollision(Entity entity, ScriptMethods::BoxedThunk ScriptMethods::*thunk, const CollisionInfo& info,
                   const char* name) {
    ScriptHostState* state = HostState().get();
    ScriptInstance* instance = Callee(state, entity, thunk);
    if (!instance || !state->collisionInfoClass) return;
    ManagedCollisionInfo argument{info};
    MonoObject* boxed = mono_value_box(state->scriptDomain, state->collisionInfoClass, &argument);
    CallThunk(*state, *instance, instance->*thunk, name, boxed);
}

void CallTrigger(Entity entity, ScriptMethods::EntityThunk ScriptMethods::*thunk, Entity other, const char* name) {
    ScriptHostState* state = HostState().get();
    if (ScriptInstance* instance = Callee(state, entity, thunk))
        CallThunk(*state, *instance, instance->*thunk, name, static_cast<std::uint32_t>(other));
}

// Classes the game assembly keeps inside ScriptCore.Physics are found by their simple name.
MonoClass* FindClass(MonoImage* image, const char* typeNamespace, const char* name) {
    if (MonoClass* found = mono_class_from_name(image, typeNamespace, name)) return found;
    MonoClass* physics = mono_class_from_name(image, "ScriptCore", "Physics");
    if (!physics) return nullptr;
    void* iterator = nullptr;
    while (MonoClass* nested = mono_class_get_nested_types(physics, &iterator))
        if (std::strcmp(mono_class_get_name(nested), name) == 0) return nested;
    return nullptr;
}

// Why objects of the class cannot be built, or null when they can. Enums, abstract and open generic
// classes sit in the class table too, but have no object a script could be.
const char* CannotInstantiate(const ScriptHostState& state, MonoClass* classHandle) {
    if (!mono_class_is_subclass_of(classHandle, state.baseClass.classHandle, false)) return "it does not derive from ScriptCore.Entity";
    if (mono_class_get_flags(classHandle) & MONO_TYPE_ATTR_ABSTRACT) return "it is abstract";
    if (std::strchr(mono_class_get_name(classHandle), '`')) return "it is generic";
    if (!mono_class_get_method_from_name(classHandle, ".ctor", 0)) return "it has no parameterless constructor";
    return nullptr;
}

// The script class's own method, else one it inherits from a script class between it and the base:
// Mono looks only at the class itself, and a script deriving from another script keeps its parent's
// lifecycle methods.
MonoMethod* FindLifecycleMethod(MonoClass* classHandle, MonoClass* base, const char* name, int parameterCount) {
    for (MonoClass* current = classHandle; current && current != base; current = mono_class_get_parent(current))
        if (MonoMethod* method = mono_class_get_method_from_name(current, name, parameterCount)) return method;
    return nullptr;
}

// OnUpdate receives the frame time as a 32-bit float; any other parameter type would read garbage.
bool TakesSeconds(MonoMethod* method) {
    void* iterator = nullptr;
    MonoType* parameter = mono_signature_get_params(mono_method_signature(method), &iterator);
    return parameter && mono_type_get_type(parameter) == MONO_TYPE_R4;
}

// Fields the runtime can take a raw value buffer for: instance fields of a value type that fits the
// buffer. Entity fields are handled apart; other references never take raw bytes.
bool TakesRawValue(MonoClassField* field) {
    if (mono_field_get_flags(field) & (MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_LITERAL)) return false;
    MonoType* type = mono_field_get_type(field);
    if (mono_type_is_reference(type)) return false;
    int alignment = 0;
    return mono_type_size(type, &alignment) <= static_cast<int>(FieldBufferSize);
}

bool IsInstanceField(MonoClassField* field) {
    return !(mono_field_get_flags(field) & (MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_LITERAL));
}

// The class's methods, resolved at its first instance. A wrong OnUpdate is reported then, once.
const ScriptMethods& MethodsOf(ScriptHostState& state, const ScriptClass& scriptClass) {
    MonoClass* classHandle = scriptClass.classHandle;
    auto [found, added] = state.classMethods.try_emplace(classHandle);
    ScriptMethods& m = found->second;
    if (!added) return m;
    MonoClass* base = state.baseClass.classHandle;
    m.baseConstructor = mono_class_get_method_from_name(base, ".ctor", 1);
    m.initMethod = FindLifecycleMethod(classHandle, base, "OnInit", 0);
    m.updateMethod = FindLifecycleMethod(classHandle, base, "OnUpdate", 1);
    m.exitMethod = FindLifecycleMethod(classHandle, base, "OnExit", 0);
    m.reloadMethod = FindLifecycleMethod(classHandle, base, "OnReload", 0);
    if (m.updateMethod && !TakesSeconds(m.updateMethod)) {
        Log(LogLevel::Error, "ScriptHost", scriptClass.FullName(),
            ".OnUpdate must take one float (the frame time in seconds); it is not called");
        m.updateMethod = nullptr;
    }
    m.collisionEnterMethod = mono_class_get_method_from_name(base, "OnCollisionEnterCPP", 1);
    m.collisionStayMethod = mono_class_get_method_from_name(base, "OnCollisionStayCPP", 1);
    m.collisionExitMethod = mono_class_get_method_from_name(base, "OnCollisionExitCPP", 1);
    m.triggerEnterMethod = mono_class_get_method_from_name(base, "OnTriggerEnterCPP", 1);
    m.triggerStayMethod = mono_class_get_method_from_name(base, "OnTriggerStayCPP", 1);
    m.triggerExitMethod = mono_class_get_method_from_name(base, "OnTriggerExitCPP", 1);
    m.initThunk = ThunkOf<ScriptMethods::PlainThunk>(m.initMethod);
    m.updateThunk = ThunkOf<ScriptMethods::UpdateThunk>(m.updateMethod);
    m.exitThunk = ThunkOf<ScriptMethods::PlainThunk>(m.exitMethod);
    m.collisionEnterThunk = ThunkOf<ScriptMethods::BoxedThunk>(m.collisionEnterMethod);
    m.collisionStayThunk = ThunkOf<ScriptMethods::BoxedThunk>(m.collisionStayMethod);
    m.collisionExitThunk = ThunkOf<ScriptMethods::BoxedThunk>(m.collisionExitMethod);
    m.triggerEnterThunk = ThunkOf<ScriptMethods::EntityThunk>(m.triggerEnterMethod);
    m.triggerStayThunk = ThunkOf<ScriptMethods::EntityThunk>(m.triggerStayMethod);
    m.triggerExitThunk = ThunkOf<ScriptMethods::EntityThunk>(m.triggerExitMethod);
    return m;
}

void ApplyStoredValues(ScriptInstance& instance, bool entityFields) {
    if (!runningGame) return;
    auto& stored = runningGame->fieldValues;
    auto values = stored.find(instance.entity);
    if (values == stored.end()) return;
    for (const auto& [name, value] : values->second) {
        auto descriptor = instance.classRef->fieldTable.find(name);
        if (descriptor == instance.classRef->fieldTable.end()) continue;
        if ((descriptor->second.type == FieldType::Entity) == entityFields)
            instance.WriteField(name, value.buffer.data());
    }
}

// Builds and stores the entity's instance and keeps its pin; null when the class gives no object.
std::shared_ptr<ScriptInstance> BuildInstance(ScriptHostState& state, const std::shared_ptr<ScriptClass>& scriptClass,
                                              Entity entity) {
    if (entity >= EntityLimitCeiling) return nullptr;
    FitIds(state, entity);
    auto instance = std::make_shared<ScriptInstance>(scriptClass, entity);
    if (!instance->Valid()) {
        state.failedBuilds[entity] = true;
        return nullptr;
    }
    state.pinnedHandles.push_back(instance->pinHandle);
    StoreInstance(state, entity, instance);
    return instance;
}

const std::string* ScriptClassName(ScriptHostState& state, Entity entity) {
    if (!state.activeCoordinator) return nullptr;
    const ScriptComponent* script = state.activeCoordinator->Find<ScriptComponent>(entity);
    return script ? &script->className : nullptr;
}

// A reference to (entity, class) becomes the entity's running script object when it is of that class;
// a plain ScriptCore.Entity handle becomes a new handle on the same id.
MonoObject* ResolveCarriedReference(ScriptHostState& state, Entity entity, const std::string& className) {
    if (const ScriptInstance* instance = InstanceOf(state, entity);
        instance && instance->managedObject && instance->classRef->FullName() == className)
        return instance->managedObject;
    if (className != "ScriptCore.Entity" || !state.baseClass.classHandle) return nullptr;
    MonoMethod* constructor = mono_class_get_method_from_name(state.baseClass.classHandle, ".ctor", 1);
    MonoObject* handle = constructor ? mono_object_new(state.scriptDomain, state.baseClass.classHandle) : nullptr;
    if (!handle) return nullptr;
    std::uint64_t id = entity;
    void* arguments[] = {&id};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(constructor, handle, arguments, &exception);
    return exception ? nullptr : handle;
}

void MakeCarryContext(ScriptHostState& state) {
    ScriptHostState* owner = &state;
    state.carry = CarryContext{};
    state.carry.domain = state.scriptDomain;
    state.carry.stopAt = state.baseClass.classHandle;
    state.carry.entityClass = state.baseClass.classHandle;
    state.carry.entityIdField = state.entityIdField;
    state.carry.resolve = [owner](Entity entity, const std::string& className) {
        return ResolveCarriedReference(*owner, entity, className);
    };
}

// Full names as the runtime writes them, nested classes included.
std::string RuntimeClassName(MonoClass* classHandle) {
    char* name = mono_type_get_name(mono_class_get_type(classHandle));
    std::string text = name ? name : "";
    if (name) mono_free(name);
    return text;
}

// Runs the static initialiser of every class of the game assembly that has static fields to carry
// and records their values: what a reload compares them with.
void RecordStaticStarts(ScriptHostState& state) {
    state.staticClasses.clear();
    state.staticStarts.clear();
    MonoImage* image = state.gameLibImage;
    if (!image || !state.baseClass.classHandle) return;
    const int rows = mono_table_info_get_rows(mono_image_get_table_info(image, MONO_TABLE_TYPEDEF));
    for (int row = 1; row < rows; ++row) { // row 0 is <Module>
        MonoClass* classHandle = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<std::uint32_t>(row + 1));
        if (!classHandle) continue;
        // Compiler-made classes (lambdas, iterators) hold nothing to carry; open generic classes (and
        // the classes inside them) have no static fields of their own until they are made concrete.
        bool skipped = mono_class_get_flags(classHandle) & MONO_TYPE_ATTR_INTERFACE;
        for (MonoClass* c = classHandle; c && !skipped; c = mono_class_get_nesting_type(c)) {
            const char* name = mono_class_get_name(c);
            skipped = name[0] == '<' || std::strchr(name, '`');
        }
        if (skipped) continue;
        if (CaptureStatics(classHandle, state.carry).empty()) continue;
        const std::string fullName = RuntimeClassName(classHandle);
        if (!RunStaticInitialiser(classHandle)) {
            Log(LogLevel::Warning, "ScriptHost", "The static initialiser of ", fullName,
                " threw; its static fields are not carried across hot reloads");
            continue;
        }
        state.staticClasses.emplace_back(fullName, classHandle);
        state.staticStarts[fullName] = CaptureStatics(classHandle, state.carry);
    }
}

void SetBaseClass(ScriptHostState& state) {
    state.baseClass = ScriptClass{"ScriptCore", "Entity", {},
                                  state.coreLibImage ? mono_class_from_name(state.coreLibImage, "ScriptCore", "Entity")
                                                     : nullptr};
    state.entityIdField = nullptr;
    state.collisionInfoClass = nullptr;
    state.carry = CarryContext{};
    if (!state.baseClass.classHandle) {
        Log(LogLevel::Error, "ScriptHost", "The core assembly ", DescribePath(state.coreLibPath),
            " has no class ScriptCore.Entity; no scripts run");
        return;
    }
    state.entityIdField = mono_class_get_field_from_name(state.baseClass.classHandle, "ID");
    MakeCarryContext(state);
    // The collision methods take a value; a thunk receives it boxed, in an object of its class.
    if (MonoMethod* enter = mono_class_get_method_from_name(state.baseClass.classHandle, "OnCollisionEnterCPP", 1)) {
        void* iterator = nullptr;
        MonoType* parameter = mono_signature_get_params(mono_method_signature(enter), &iterator);
        MonoClass* info = parameter ? mono_class_from_mono_type(parameter) : nullptr;
        if (info && mono_class_is_valuetype(info)) state.collisionInfoClass = info;
    }
}

// Every instance goes and its pin is released while its domain still exists: unloading the domain
// frees the runtime's handles of its objects, and a handle freed later could be one given out again.
void DropInstances(ScriptHostState& state) {
    FlushExceptionRepeats(state);
    ReleaseInstances(state);
    ReleaseScriptStates();
    std::fill(state.failedBuilds.begin(), state.failedBuilds.end(), false);
    for (std::uint32_t handle : state.pinnedHandles) mono_gchandle_free(handle);
    state.pinnedHandles.clear();
    state.classMethods.clear();
}

// What a reload takes from the old domain: each instance's fields now and as they started, and the
// static fields of the game's classes.
struct KeptObject {
    Entity entity = NoEntity;
    std::string className;
    FieldSnapshot current;
    FieldSnapshot starting;
};
struct KeptStatics {
    std::string className;
    FieldSnapshot current;
    FieldSnapshot starting;
};
struct KeptState {
    std::vector<KeptObject> objects;
    std::vector<KeptStatics> statics;
};
struct CarryCounts {
    std::size_t kept = 0;
    std::size_t dropped = 0; // distinct fields (class and name) whose changed value is not carried
};

KeptState CaptureKeptState(const ScriptHostState& state) {
    KeptState kept;
    for (const auto& instance : state.instances)
        if (instance && instance->managedObject)
            kept.objects.push_back({instance->entity, instance->classRef->FullName(),
                                    CaptureFields(instance->managedObject, state.carry), instance->startingFields});
    for (const auto& [name, classHandle] : state.staticClasses) {
        auto start = state.staticStarts.find(name);
        kept.statics.push_back({name, CaptureStatics(classHandle, state.carry),
                                start == state.staticStarts.end() ? FieldSnapshot{} : start->second});
    }
    return kept;
}

CarryCounts RestoreKeptState(ScriptHostState& state, const KeptState& kept) {
    CarryCounts counts;
    std::set<std::pair<std::string, std::string>> dropped; // said once per class and field
    auto count = [&](const std::string& className, const CarryResult& result) {
        counts.kept += result.kept;
        for (const std::string& field : result.dropped)
            if (dropped.emplace(className, field).second)
                Log(LogLevel::Info, "HotReload", className, ".", field,
                    " is not kept: the new code has no field of that name and kind");
    };
    std::unordered_map<std::string, MonoClass*> staticClasses(state.staticClasses.begin(), state.staticClasses.end());
    for (const KeptStatics& statics : kept.statics) {
        auto found = staticClasses.find(statics.className);
        count(statics.className, RestoreChangedStatics(found == staticClasses.end() ? nullptr : found->second,
                                                       statics.current, statics.starting, state.carry));
    }
    for (const KeptObject& object : kept.objects) {
        const ScriptInstance* instance = InstanceOf(state, object.entity);
        MonoObject* target = instance && instance->classRef->FullName() == object.className ? instance->managedObject
                                                                                            : nullptr;
        if (target) {
            count(object.className, RestoreChangedFields(target, object.current, object.starting, state.carry));
            continue;
        }
        CarryResult lost; // the class is gone, or its object could not be built
        for (const CarriedField& field : object.current) {
            const bool changed = std::none_of(object.starting.begin(), object.starting.end(), [&](const CarriedField& s) {
                return s.name == field.name && s.kind == field.kind && s.value == field.value;
            });
            if (changed) lost.dropped.push_back(field.name);
        }
        count(object.className, lost);
    }
    counts.dropped = dropped.size();
    return counts;
}

// OnReload of every instance, in entity order, once its fields are back.
void CallReloads(ScriptHostState& state) {
    for (auto& held : state.instances) {
        std::shared_ptr<ScriptInstance> instance = held;
        if (!instance || !instance->managedObject || !instance->reloadMethod) continue;
        CallScope scope(state);
        Invoke(*instance, instance->reloadMethod, nullptr, "OnReload");
    }
}

void BindSceneInstances() {
    ScriptHost::CreateAllInstances();
    const auto& state = HostState();
    Coordinator* coordinator = state ? state->activeCoordinator : nullptr;
    if (!coordinator) return;
    std::vector<Entity> scripted;
    coordinator->EntitiesWith(coordinator->SignatureOf<ScriptComponent>(), scripted);
    for (Entity entity : scripted) ScriptHost::CreateInstanceIfMissing(entity);
}

class ScriptContactListener final : public ContactListener {
public:
    void OnCollisionEnter(Entity self, const CollisionInfo& info) override { ScriptHost::CallCollisionEnter(self, info); }
    void OnCollisionStay(Entity self, const CollisionInfo& info) override { ScriptHost::CallCollisionStay(self, info); }
    void OnCollisionExit(Entity self, const CollisionInfo& info) override { ScriptHost::CallCollisionExit(self, info); }
    void OnTriggerEnter(Entity self, Entity other) override { ScriptHost::CallTriggerEnter(self, other); }
    void OnTriggerStay(Entity self, Entity other) override { ScriptHost::CallTriggerStay(self, other); }
    void OnTriggerExit(Entity self, Entity other) override { ScriptHost::CallTriggerExit(self, other); }
};

ScriptContactListener& ContactEvents() {
    static ScriptContactListener listener;
    return listener;
}

}  // namespace

std::string ScriptClass::FullName() const {
    return typeNamespace.empty() ? typeName : typeNamespace + "." + typeName;
}

ScriptInstance::ScriptInstance(std::shared_ptr<ScriptClass> scriptClass, Entity entity)
    : classRef(std::move(scriptClass)), entity(entity) {
    const auto& state = HostState();
    if (!state || !state->scriptDomain || !classRef || !classRef->classHandle || !state->baseClass.classHandle) return;
    MonoClass* classHandle = classRef->classHandle;
    if (const char* reason = CannotInstantiate(*state, classHandle)) {
        Log(LogLevel::Error, "ScriptHost", "Entity ", entity, " gets no script: class ", classRef->FullName(),
            " cannot be instantiated (", reason, ")");
        return;
    }
    MonoObject* object = mono_object_new(state->scriptDomain, classHandle);
    if (!object) {
        Log(LogLevel::Error, "ScriptHost", "Entity ", entity,
            " gets no script: could not create an object of class ", classRef->FullName());
        return;
    }
    managedObject = object;
    pinHandle = mono_gchandle_new(managedObject, /*pinned=*/true);

    static_cast<ScriptMethods&>(*this) = MethodsOf(*state, *classRef);

    // The script's own parameterless constructor first, then the base constructor with the id.
    // Invoked directly (not through mono_runtime_object_init) so that a throwing constructor is
    // reported instead of aborting the process. A half-made object is dropped: none of its methods run.
    bool built = Invoke(*this, mono_class_get_method_from_name(classHandle, ".ctor", 0), nullptr, ".ctor");
    if (built && baseConstructor) {
        // A 64-bit slot with the upper half zero: a uint and a ulong parameter read the same id.
        std::uint64_t id = entity;
        void* arguments[] = {&id};
        built = Invoke(*this, baseConstructor, arguments, ".ctor(id)");
    }
    if (!built) {
        Log(LogLevel::Error, "ScriptHost", "Entity ", entity, " gets no script: the constructor of ",
            classRef->FullName(), " threw; its other methods are not called");
        mono_gchandle_free(pinHandle);
        pinHandle = 0;
        managedObject = nullptr;
    }
}

bool ScriptInstance::WriteField(const std::string& name, const void* buffer) {
    auto found = classRef->fieldTable.find(name);
    if (found == classRef->fieldTable.end() || !managedObject) return false;
    const FieldDescriptor& field = found->second;
    if (field.type == FieldType::Entity) {
        if (!IsInstanceField(field.fieldHandle)) return false;
        // Stored as an entity id: the field gets that entity's script object, or null.
        std::uint32_t id = 0;
        std::memcpy(&id, buffer, sizeof id);
        mono_field_set_value(managedObject, field.fieldHandle, ScriptHost::GetManagedObject(id));
        return true;
    }
    if (!TakesRawValue(field.fieldHandle)) return false;
    mono_field_set_value(managedObject, field.fieldHandle, const_cast<void*>(buffer));
    return true;
}

bool ScriptInstance::ReadField(const std::string& name, void* buffer) const {
    auto found = classRef->fieldTable.find(name);
    if (found == classRef->fieldTable.end() || !managedObject) return false;
    const FieldDescriptor& field = found->second;
    if (field.type == FieldType::Entity) {
        if (!IsInstanceField(field.fieldHandle)) return false;
        // Read back as the referenced entity's id; all bits set for null.
        MonoObject* target = nullptr;
        mono_field_get_value(managedObject, field.fieldHandle, &target);
        std::uint32_t id = 0xFFFFFFFFu;
        const auto& state = HostState();
        if (target && state && state->entityIdField) mono_field_get_value(target, state->entityIdField, &id);
        std::memset(buffer, 0, FieldBufferSize);
        std::memcpy(buffer, &id, sizeof id);
        return true;
    }
    if (!TakesRawValue(field.fieldHandle)) return false;
    mono_field_get_value(managedObject, field.fieldHandle, buffer);
    return true;
}

void ScriptHost::StartRuntime(const std::optional<ScriptDebuggerSettings>& debugger) {
    auto& state = HostState();
    if (state) return;
    if (RuntimeWasShutDown()) {
        Log(LogLevel::Error, "ScriptHost",
            "The script runtime cannot be started again after it was stopped; running without scripts");
        return;
    }
    state = std::make_unique<ScriptHostState>();

    std::error_code error;
    if (fs::is_directory(BundledFrameworkDir, error)) {
        mono_set_assemblies_path(BundledFrameworkDir);
        // The shipped runtime's own folders, in place of the system's /usr/lib and /etc/mono.
        const std::string libraries = fs::absolute(BundledLibraryDir, error).lexically_normal().string();
        const std::string configuration = fs::absolute(BundledConfigDir, error).lexically_normal().string();
        mono_set_dirs(libraries.c_str(), configuration.c_str());
    }
    // The system's library map: without it the framework cannot find its native helpers
    // (System.Native) and number formatting, files and the like fail inside scripts.
    mono_config_parse(nullptr);
    if (debugger) StartScriptDebugger(*debugger);

    state->jitDomain = mono_jit_init("TovraJITRuntime");
    if (!state->jitDomain) {
        Log(LogLevel::Error, "ScriptHost", "The Mono runtime did not start; running without scripts");
        return;
    }
    RegisterInternalCalls();

    LoadCoreLibrary(CoreLibPath);
    if (!state->coreLib) {
        Log(LogLevel::Error, "ScriptHost", "Without the core assembly no scripts run");
        return;
    }
    LoadGameLibrary(GameLibPath);
    if (!state->gameLib) Log(LogLevel::Error, "ScriptHost", "Without the game assembly no scripts run");
    DiscoverClasses();
    RegisterComponentTypes(state->coreLibImage, state->gameLibImage);

    SetBaseClass(*state);
    RecordStaticStarts(*state);
}

void ScriptHost::StopRuntime() {
    auto& state = HostState();
    if (!state) return;
    DropInstances(*state);
    state->classTable.clear();
    if (state->scriptDomain) {
        mono_domain_set(mono_get_root_domain(), /*force=*/false);
        mono_domain_unload(state->scriptDomain);
        state->scriptDomain = nullptr;
    }
    if (state->jitDomain) {
        mono_jit_cleanup(state->jitDomain);
        state->jitDomain = nullptr;
        RuntimeWasShutDown() = true;
    }
    if (runningGame) runningGame->fieldValues.clear();
    state.reset();
}

bool ScriptHost::IsRunning() {
    const auto& state = HostState();
    return state && state->scriptDomain && state->baseClass.classHandle;
}

bool ScriptHost::ReloadScripts() {
    auto& state = HostState();
    if (!state || !state->jitDomain) {
        Log(LogLevel::Error, "HotReload", "The script runtime is not running; nothing is reloaded");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const fs::path gameLibPath = state->gameLibPath.empty() ? fs::path(GameLibPath) : state->gameLibPath;
    const fs::path coreLibPath = state->coreLibPath.empty() ? fs::path(CoreLibPath) : state->coreLibPath;
    const ProfileScope whole(profiler, "script reload", ProfileCategory::Reload);
    ProfilePhases phases(profiler, ProfileCategory::Reload);
    phases.Next("build");
    // Built first: when the code does not compile, the running scripts stay as they are.
    if (!BuildManagedScripts(gameLibPath)) return false;
    const auto built = std::chrono::steady_clock::now();

    phases.Next("keep state");
    using Ms = std::chrono::duration<double, std::milli>;
    const KeptState kept = state->keepsFields ? CaptureKeptState(*state) : KeptState{};
    if (state->keepsFields) CaptureScriptStateFields();
    const auto captured = std::chrono::steady_clock::now();
    phases.Next("unload");
    DropInstances(*state);
    state->classTable.clear();
    if (state->scriptDomain) {
        mono_domain_set(mono_get_root_domain(), /*force=*/false);
        mono_domain_unload(state->scriptDomain);
    }
    state->scriptDomain = nullptr;
    state->coreLib = state->gameLib = nullptr;
    state->coreLibImage = state->gameLibImage = nullptr;

    phases.Next("load assemblies");
    LoadCoreLibrary(coreLibPath.string());
    if (state->coreLib) LoadGameLibrary(gameLibPath.string());
    if (!state->gameLib)
        Log(LogLevel::Error, "HotReload", "The rebuilt scripts could not be loaded; no scripts run");
    phases.Next("discover classes");
    DiscoverClasses();
    RegisterComponentTypes(state->coreLibImage, state->gameLibImage);
    SetBaseClass(*state);
    RecordStaticStarts(*state);
    phases.Next("bind instances");
    // Every scripted entity of the running scene gets an object of its new class with its stored
    // field values; OnInit is not called again, OnUpdate is from the next frame on.
    BindSceneInstances();
    // Then what the game changed comes back, and each script rebuilds what could not be carried.
    const auto bound = std::chrono::steady_clock::now();
    phases.Next("restore state");
    CarryCounts carried = RestoreKeptState(*state, kept);
    const auto restored = std::chrono::steady_clock::now();
    // The machines keep their states by name; their C# states get objects of the new classes, with
    // their fields carried as the scripts' are.
    carried.kept += RebuildScriptStates();
    CallReloads(*state);

    const auto done = std::chrono::steady_clock::now();
    state->lastReload = {Ms(built - start).count(), Ms(done - built).count(),
                         Ms(captured - built).count() + Ms(restored - bound).count(), carried.kept, carried.dropped};
    Log(LogLevel::Info, "HotReload", "Scripts reloaded: ", state->classTable.size(), " classes, ",
        state->instanceCount, " instances, ", carried.kept, " fields kept, ", carried.dropped, " dropped, in ",
        std::fixed, std::setprecision(0), Ms(done - start).count(), " ms (build ", Ms(built - start).count(),
        " ms)");
    return state->gameLib != nullptr;
}

ScriptHost::ReloadTimings ScriptHost::LastReloadTimings() { return HostState() ? HostState()->lastReload : ReloadTimings{}; }

void ScriptHost::SetKeepsFields(bool keep) {
    if (HostState()) HostState()->keepsFields = keep;
}

bool ScriptHost::HasRunningScene() {
    const auto& state = HostState();
    return state && state->activeCoordinator;
}

void ScriptHost::LoadCoreLibrary(const std::string& path) {
    auto& state = HostState();
    if (!state || !state->jitDomain) return;
    state->scriptDomain = mono_domain_create_appdomain(const_cast<char*>("TovraScriptRuntime"), nullptr);
    if (!state->scriptDomain) {
        Log(LogLevel::Error, "ScriptHost", "Could not create the script application domain");
        return;
    }
    mono_domain_set(state->scriptDomain, /*force=*/true);
    state->coreLibPath = path;
    state->coreLib = LoadAssemblyFile(path);
    state->coreLibImage = state->coreLib ? mono_assembly_get_image(state->coreLib) : nullptr;
}

void ScriptHost::LoadGameLibrary(const std::string& path) {
    auto& state = HostState();
    if (!state || !state->scriptDomain) return;
    state->gameLibPath = path;
    state->gameLib = LoadAssemblyFile(path);
    state->gameLibImage = state->gameLib ? mono_assembly_get_image(state->gameLib) : nullptr;
}

void ScriptHost::DiscoverClasses() {
    auto& state = HostState();
    if (!state) return;
    state->classTable.clear();
    state->stateClassTable.clear();
    if (!state->gameLibImage || !state->coreLibImage) return;

    MonoImage* image = state->gameLibImage;
    MonoClass* base = mono_class_from_name(state->coreLibImage, "ScriptCore", "Entity");
    if (!base) return;
    MonoClass* stateBase = mono_class_from_name(state->coreLibImage, "ScriptCore", "State");
    const MonoTableInfo* typeDefs = mono_image_get_table_info(image, MONO_TABLE_TYPEDEF);
    const int rows = mono_table_info_get_rows(typeDefs);
    for (int row = 0; row < rows; ++row) {
        std::uint32_t columns[MONO_TYPEDEF_SIZE];
        mono_metadata_decode_row(typeDefs, row, columns, MONO_TYPEDEF_SIZE);
        const char* typeNamespace = mono_metadata_string_heap(image, columns[MONO_TYPEDEF_NAMESPACE]);
        const char* name = mono_metadata_string_heap(image, columns[MONO_TYPEDEF_NAME]);

        MonoClass* found = FindClass(image, typeNamespace, name);
        if (!found || found == base) continue;
        if (stateBase && found != stateBase && mono_class_is_subclass_of(found, stateBase, false)) {
            auto stateClass = std::make_shared<ScriptClass>(ScriptClass{typeNamespace, name, {}, found});
            EnumerateFields(found, stateClass->fieldTable);
            state->stateClassTable[stateClass->FullName()] = std::move(stateClass);
            continue;
        }
        if (!mono_class_is_subclass_of(found, base, false) && !mono_class_is_enum(found)) continue;

        auto scriptClass = std::make_shared<ScriptClass>(ScriptClass{typeNamespace, name, {}, found});
        EnumerateFields(found, scriptClass->fieldTable);
        state->classTable[scriptClass->FullName()] = std::move(scriptClass);
    }
}

void ScriptHost::BeginScene(Coordinator* coordinator, std::shared_ptr<CameraSystem> cameraSystem) {
    auto& state = HostState();
    if (!state) return;
    state->activeCoordinator = coordinator;
    state->cameraSystem = std::move(cameraSystem);
    std::fill(state->failedBuilds.begin(), state->failedBuilds.end(), false);
}

void ScriptHost::EndScene() {
    auto& state = HostState();
    if (!state) return;
    // OnExit runs while the scene's components still exist.
    for (Entity entity = 0; entity < state->instances.size(); ++entity)
        if (ScriptInstance* instance = Callee(state.get(), entity, &ScriptInstance::exitThunk))
            CallThunk(*state, *instance, instance->exitThunk, "OnExit");
    FlushExceptionRepeats(*state);
    state->activeCoordinator = nullptr;
    state->cameraSystem.reset();
    ReleaseInstances(*state);
    EndSceneOfScriptStates();
    ++state->endedScenes;
}

namespace {
// A scene names a class the game assembly does not have: said once per class and scene start, with
// the assembly's classes that are closest to the name.
void ReportMissingClass(const ScriptHostState& state, const std::string& className, Entity firstEntity) {
    std::vector<std::string_view> known;
    for (const auto& [name, scriptClass] : state.classTable)
        if (scriptClass && scriptClass->classHandle) known.push_back(name);
    std::sort(known.begin(), known.end());
    const auto nearest = NearestNames(className, known, 3);
    std::string hint;
    for (std::size_t i = 0; i < nearest.size(); ++i)
        hint += (i == 0 ? "; did you mean \"" : " or \"") + nearest[i] + '"';
    if (!nearest.empty()) hint += '?';
    Log(LogLevel::Warning, "ScriptHost", "entity ", firstEntity, " names the script class \"", className,
        "\", which the game assembly does not have; its entities run without a script", hint);
}
} // namespace

void ScriptHost::CreateAllInstances() {
    auto& state = HostState();
    if (!state || !state->activeCoordinator || !IsRunning()) return;
    const std::vector<Entity> living = state->activeCoordinator->LivingIds();
    std::vector<std::shared_ptr<ScriptInstance>> created;
    std::unordered_set<std::string> missingClasses;
    for (Entity entity : living) {
        const std::string* className = ScriptClassName(*state, entity);
        if (!className) continue;
        if (!HasClass(*className)) {
            if (missingClasses.insert(*className).second) ReportMissingClass(*state, *className, entity);
            continue;
        }
        if (auto instance = BuildInstance(*state, state->classTable[*className], entity)) {
            ApplyStoredValues(*instance, /*entityFields=*/false);
            created.push_back(std::move(instance));
        }
    }
    // Entity fields refer to other instances, so they are filled once every instance exists.
    for (const auto& instance : created) {
        ApplyStoredValues(*instance, /*entityFields=*/true);
        instance->startingFields = CaptureFields(instance->managedObject, state->carry);
    }
}

void ScriptHost::CreateInstanceIfMissing(Entity entity) {
    auto& state = HostState();
    if (!state || !IsRunning() || entity >= EntityLimitCeiling || InstanceOf(*state, entity) || BuildFailed(*state, entity)) return;
    const std::string* className = ScriptClassName(*state, entity);
    if (!className || !HasClass(*className)) return;
    if (auto instance = BuildInstance(*state, state->classTable[*className], entity)) {
        ApplyStoredValues(*instance, false);
        ApplyStoredValues(*instance, true);
        instance->startingFields = CaptureFields(instance->managedObject, state->carry);
    }
}

bool ScriptHost::HasClass(const std::string& fullName) {
    const auto& state = HostState();
    return state && state->classTable.contains(fullName);
}

void ScriptHost::CallInit(Entity entity) {
    ScriptHostState* state = HostState().get();
    if (ScriptInstance* instance = Callee(state, entity, &ScriptInstance::initThunk))
        CallThunk(*state, *instance, instance->initThunk, "OnInit");
}

void ScriptHost::CallUpdate(Entity entity, float seconds) {
    ScriptHostState* state = HostState().get();
    if (ScriptInstance* instance = Callee(state, entity, &ScriptInstance::updateThunk))
        CallThunk(*state, *instance, instance->updateThunk, "OnUpdate", seconds);
}

namespace {
// One entity's OnUpdate through its packed slot (nothing when it has none).
void UpdateFromSlot(const ScriptHostState& state, Entity entity, float seconds) {
    if (entity >= state.updateSlots.size()) return;
    const ScriptHostState::UpdateSlot& slot = state.updateSlots[entity];
    if (!slot.thunk || !slot.object) return;
    ScriptInstance* instance = slot.instance;
    MonoObject* exception = nullptr;
    slot.thunk(slot.object, seconds, &exception);
    FlushCallMessages();
    if (exception) ReportException(exception, *instance, "OnUpdate");
}

// The pass with its calls timed and the times summed per script class, which the profiler gets as
// one span per class, one after the other from the pass's start, in the order first called. The
// clock is read where the class changes from one entity to the next, so a run of entities of one
// class costs two readings.
bool TimedUpdates(const ScriptHostState& state, std::span<const Entity> entities, float seconds, const bool& stop) {
    struct ClassTime {
        const ScriptClass* scriptClass;
        std::string name;
        std::int64_t nanoseconds = 0;
        std::int64_t calls = 0;
    };
    std::vector<ClassTime> classes;
    const std::int64_t passStart = MonotonicNanoseconds();
    std::size_t running = 0; // the class of the run under way
    std::int64_t runStart = passStart;
    bool stopped = false;
    for (const Entity entity : entities) {
        const ScriptInstance* instance = entity < state.updateSlots.size() ? state.updateSlots[entity].instance : nullptr;
        if (instance && state.updateSlots[entity].thunk) {
            const ScriptClass* scriptClass = instance->classRef.get();
            if (classes.empty() || classes[running].scriptClass != scriptClass) {
                const std::int64_t now = MonotonicNanoseconds();
                if (!classes.empty()) classes[running].nanoseconds += now - runStart;
                runStart = now;
                auto found = std::find_if(classes.begin(), classes.end(),
                                          [&](const ClassTime& seen) { return seen.scriptClass == scriptClass; });
                if (found == classes.end())
                    found = classes.insert(classes.end(), {scriptClass, scriptClass->FullName()});
                running = static_cast<std::size_t>(found - classes.begin());
            }
            UpdateFromSlot(state, entity, seconds);
            ++classes[running].calls;
        }
        if (stop) {
            stopped = true;
            break;
        }
    }
    if (!classes.empty()) classes[running].nanoseconds += MonotonicNanoseconds() - runStart;
    std::int64_t at = passStart;
    for (ClassTime& group : classes) {
        profiler->Add(std::move(group.name), ProfileCategory::Script, at, at + group.nanoseconds,
                      "\"calls\": " + std::to_string(group.calls));
        at += group.nanoseconds;
    }
    return stopped;
}
} // namespace

bool ScriptHost::CallUpdates(std::span<const Entity> entities, float seconds, const bool& stop) {
    ScriptHostState* state = HostState().get();
    if (!state) return !entities.empty() && stop;
    // The packed slots are read afresh for every entity: an earlier script may have made or
    // dropped instances.
    CallScope scope(*state);
    if (profiler && profiler->Recording()) return TimedUpdates(*state, entities, seconds, stop);
    for (const Entity entity : entities) {
        UpdateFromSlot(*state, entity, seconds);
        if (stop) return true;
    }
    return false;
}

void ScriptHost::CallCollisionEnter(Entity entity, const CollisionInfo& info) {
    CallCollision(entity, &ScriptInstance::collisionEnterThunk, info, "OnCollisionEnterCPP");
}
void ScriptHost::CallCollisionStay(Entity entity, const CollisionInfo& info) {
    CallCollision(entity, &ScriptInstance::collisionStayThunk, info, "OnCollisionStayCPP");
}
void ScriptHost::CallCollisionExit(Entity entity, const CollisionInfo& info) {
    CallCollision(entity, &ScriptInstance::collisionExitThunk, info, "OnCollisionExitCPP");
}
void ScriptHost::CallTriggerEnter(Entity entity, Entity other) {
    CallTrigger(entity, &ScriptInstance::triggerEnterThunk, other, "OnTriggerEnterCPP");
}
void ScriptHost::CallTriggerStay(Entity entity, Entity other) {
    CallTrigger(entity, &ScriptInstance::triggerStayThunk, other, "OnTriggerStayCPP");
}
void ScriptHost::CallTriggerExit(Entity entity, Entity other) {
    CallTrigger(entity, &ScriptInstance::triggerExitThunk, other, "OnTriggerExitCPP");
}

void ScriptHost::DestroyInstance(Entity entity) {
    // A later entity with this id starts from its own values.
    if (runningGame) runningGame->fieldValues.erase(entity);
    ScriptHostState* state = HostState().get();
    if (!state || !InstanceOf(*state, entity)) return;
    if (ScriptInstance* instance = Callee(state, entity, &ScriptInstance::exitThunk))
        CallThunk(*state, *instance, instance->exitThunk, "OnExit");
    std::shared_ptr<ScriptInstance>& held = state->instances[entity];
    if (!held) return; // OnExit changed the scene
    // The object's pin goes with it, so the runtime can collect what spawned entities leave behind.
    const std::uint32_t pin = held->pinHandle;
    if (auto at = std::find(state->pinnedHandles.begin(), state->pinnedHandles.end(), pin);
        at != state->pinnedHandles.end()) {
        *at = state->pinnedHandles.back();
        state->pinnedHandles.pop_back();
        mono_gchandle_free(pin);
    }
    Retire(*state, held);
    state->updateSlots[entity] = {};
    --state->instanceCount;
}

MonoObject* ScriptHost::GetManagedObject(Entity entity) {
    const ScriptInstance* instance = HostState() ? InstanceOf(*HostState(), entity) : nullptr;
    return instance ? instance->managedObject : nullptr;
}

std::shared_ptr<ScriptInstance> ScriptHost::GetInstance(Entity entity) {
    const auto& state = HostState();
    if (!state || entity >= state->instances.size()) return nullptr;
    return state->instances[entity];
}

std::shared_ptr<ScriptClass> ScriptHost::GetClass(const std::string& fullName) {
    const auto& state = HostState();
    if (!state) return nullptr;
    auto found = state->classTable.find(fullName);
    return found == state->classTable.end() ? nullptr : found->second;
}

std::shared_ptr<ScriptClass> ScriptHost::GetStateClass(const std::string& fullName) {
    const auto& state = HostState();
    if (!state) return nullptr;
    auto found = state->stateClassTable.find(fullName);
    return found == state->stateClassTable.end() ? nullptr : found->second;
}

std::vector<std::string> ScriptHost::StateClassNames() {
    std::vector<std::string> names;
    if (const auto& state = HostState())
        for (const auto& [name, stateClass] : state->stateClassTable) names.push_back(name);
    return names;
}

std::uint64_t ScriptHost::EndedSceneCount() { return HostState() ? HostState()->endedScenes : 0; }

void ScriptHost::ReportScriptException(MonoObject* exception, const std::string& className, const char* method,
                                       Entity entity) {
    if (HostState() && exception) ReportException(exception, className, method, entity);
}

std::size_t ScriptHost::ClassCount() { return HostState() ? HostState()->classTable.size() : 0; }
std::size_t ScriptHost::InstanceCount() { return HostState() ? HostState()->instanceCount : 0; }

void ScriptHost::SetProfiler(FrameProfiler* timing) { profiler = timing; }

GameParts* ScriptHost::InstallGame(GameParts* game) { return std::exchange(runningGame, game); }
GameParts* ScriptHost::RunningGame() { return runningGame; }
std::shared_ptr<CameraSystem> ScriptHost::GetCameraSystem() { return HostState() ? HostState()->cameraSystem : nullptr; }
MonoImage* ScriptHost::GetCoreImage() { return HostState() ? HostState()->coreLibImage : nullptr; }
MonoImage* ScriptHost::GetGameImage() { return HostState() ? HostState()->gameLibImage : nullptr; }
MonoDomain* ScriptHost::GetScriptDomain() { return HostState() ? HostState()->scriptDomain : nullptr; }
const CarryContext& ScriptHost::GetCarryContext() {
    static const CarryContext none;
    return HostState() ? HostState()->carry : none;
}

namespace {
class HostSceneScripts final : public SceneScripts {
public:
    void BeginScene(Coordinator& coordinator, std::shared_ptr<CameraSystem> cameras) override {
        ScriptHost::BeginScene(&coordinator, std::move(cameras));
    }
    void CreateAllInstances() override { ScriptHost::CreateAllInstances(); }
    void CreateInstanceIfMissing(Entity entity) override { ScriptHost::CreateInstanceIfMissing(entity); }
    void CallInit(Entity entity) override { ScriptHost::CallInit(entity); }
    void CallUpdate(Entity entity, float seconds) override { ScriptHost::CallUpdate(entity, seconds); }
    bool CallUpdates(std::span<const Entity> entities, float seconds, const bool& stop) override {
        return ScriptHost::CallUpdates(entities, seconds, stop);
    }
    void EndScene() override { ScriptHost::EndScene(); }
    void DestroyInstance(Entity entity) override { ScriptHost::DestroyInstance(entity); }
};
} // namespace

ContactListener& ScriptHostContactEvents() { return ContactEvents(); }

SceneScripts& ScriptHostSceneScripts() {
    static HostSceneScripts scripts;
    return scripts;
}

} // namespace vesk
