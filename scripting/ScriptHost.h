#pragma once
// The embedded Mono script runtime: assemblies, script classes, one instance per scripted entity,
// lifecycle calls from the scene and contact events from physics. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ecs/Types.h"
#include "physics/ContactListener.h"
#include "scene/SceneManager.h"
#include "scripting/CarriedFields.h"
#include "scripting/GameParts.h"
#include "scripting/ScriptDebugger.h"
#include "scripting/ScriptFields.h"

typedef struct _MonoClass MonoClass;
typedef struct _MonoObject MonoObject;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoImage MonoImage;
typedef struct _MonoDomain MonoDomain;

namespace vesk {

class Coordinator;
class CameraSystem;
class FrameProfiler;
struct CollisionInfo;


// A managed class: a script class of the game assembly (or an enum of it), or the Entity base.
struct ScriptClass {
    std::string typeNamespace;
    std::string typeName;
    FieldTable fieldTable;
    MonoClass* classHandle = nullptr;

    // Namespace + "." + name, or the bare name when the namespace is empty.
    std::string FullName() const;
};

// What an instance of a script class calls: resolved once per class, copied into each instance.
struct ScriptMethods {
    MonoMethod* baseConstructor = nullptr;
    MonoMethod* initMethod = nullptr;
    MonoMethod* updateMethod = nullptr;
    MonoMethod* exitMethod = nullptr;
    MonoMethod* reloadMethod = nullptr; // "OnReload", after a hot reload put the fields back
    MonoMethod* collisionEnterMethod = nullptr;
    MonoMethod* collisionStayMethod = nullptr;
    MonoMethod* collisionExitMethod = nullptr;
    MonoMethod* triggerEnterMethod = nullptr;
    MonoMethod* triggerStayMethod = nullptr;
    MonoMethod* triggerExitMethod = nullptr;
    // The same methods as direct entry points (Mono's unmanaged thunks): the object, the argument,
    // then where a managed exception is caught. A value-type argument travels boxed. Null where the
    // method handle is null.
    using PlainThunk = void (*)(MonoObject* self, MonoObject** exception);
    using UpdateThunk = void (*)(MonoObject* self, float seconds, MonoObject** exception);
    using BoxedThunk = void (*)(MonoObject* self, MonoObject* boxed, MonoObject** exception);
    using EntityThunk = void (*)(MonoObject* self, std::uint32_t other, MonoObject** exception);
    PlainThunk initThunk = nullptr;
    PlainThunk exitThunk = nullptr;
    UpdateThunk updateThunk = nullptr;
    BoxedThunk collisionEnterThunk = nullptr;
    BoxedThunk collisionStayThunk = nullptr;
    BoxedThunk collisionExitThunk = nullptr;
    EntityThunk triggerEnterThunk = nullptr;
    EntityThunk triggerStayThunk = nullptr;
    EntityThunk triggerExitThunk = nullptr;
};

// The managed object bound to one entity, with its methods resolved once per class.
class ScriptInstance : public ScriptMethods {
public:
    // Builds the object: the class's parameterless constructor, the pin, then the base constructor
    // with the entity id. Check Valid() afterwards: a class that cannot be instantiated, or whose
    // constructor throws, gives no object.
    ScriptInstance(std::shared_ptr<ScriptClass> scriptClass, Entity entity);
    ScriptInstance(const ScriptInstance&) = delete;
    ScriptInstance& operator=(const ScriptInstance&) = delete;

    bool Valid() const { return managedObject != nullptr; }

    // Copies the buffer into the named field / the field's value into the buffer (at least 16 bytes).
    // False when the class has no such field or the field cannot take a raw value.
    bool WriteField(const std::string& name, const void* buffer);
    bool ReadField(const std::string& name, void* buffer) const;

    std::shared_ptr<ScriptClass> classRef;
    MonoObject* managedObject = nullptr;
    std::uint32_t pinHandle = 0;
    Entity entity = NoEntity;
    // The fields as the object started: its class's initialisers, then the scene's values. A hot
    // reload carries only the fields that differ from these.
    FieldSnapshot startingFields;
};

class ScriptHost {
public:
    // Starts Mono, registers the internal calls, loads both assemblies and discovers the script
    // classes. A failure is reported to the log and the game runs without scripts. With `debugger`
    // the soft debugger's agent listens first and assemblies come with their symbols.
    static void StartRuntime(const std::optional<ScriptDebuggerSettings>& debugger = std::nullopt);
    static void StopRuntime();
    static bool IsRunning();

    // Fresh application domain with the core assembly / the game assembly into the current domain.
    static void LoadCoreLibrary(const std::string& path);
    static void LoadGameLibrary(const std::string& path);
    static void DiscoverClasses();

    static void BeginScene(Coordinator* coordinator, std::shared_ptr<CameraSystem> cameraSystem);
    // Calls "OnExit" of every instance in entity order while the scene's components still exist,
    // then drops the instances.
    static void EndScene();
    static void CreateAllInstances();
    static void CreateInstanceIfMissing(Entity entity);
    // A destroyed entity's instance: its OnExit runs, then it goes with its pin.
    static void DestroyInstance(Entity entity);
    static bool HasClass(const std::string& fullName);

    // Rebuilds the game's script project and, when it compiles, swaps in the new scripts: a fresh
    // application domain with both assemblies, the classes found again, and a new instance with its
    // stored field values for every scripted entity of the running scene (no OnInit). Field values
    // the game changed, in instances and in static fields, are carried into the new code; then each
    // instance's OnReload runs. The old instances are dropped. When the build fails nothing changes.
    // True when new scripts run.
    static bool ReloadScripts();
    static bool HasRunningScene();
    // What the last reload took: the build, everything after it, and of that the carrying of fields.
    struct ReloadTimings {
        double buildMs = 0;
        double swapMs = 0;
        double carryMs = 0;
        std::size_t kept = 0;
        std::size_t dropped = 0;
    };
    static ReloadTimings LastReloadTimings();
    // On by default. Off, a reload starts every field afresh: what the carrying costs is measured so.
    static void SetKeepsFields(bool keep);

    static void CallInit(Entity entity);
    static void CallUpdate(Entity entity, float seconds);
    // The frame's script pass: CallUpdate for each listed entity in order, stopping after a call that
    // leaves `stop` set (a scene change). True when it stopped so.
    static bool CallUpdates(std::span<const Entity> entities, float seconds, const bool& stop);
    static void CallCollisionEnter(Entity entity, const CollisionInfo& info);
    static void CallCollisionStay(Entity entity, const CollisionInfo& info);
    static void CallCollisionExit(Entity entity, const CollisionInfo& info);
    static void CallTriggerEnter(Entity entity, Entity other);
    static void CallTriggerStay(Entity entity, Entity other);
    static void CallTriggerExit(Entity entity, Entity other);

    // The managed object of the entity's instance, or null.
    static MonoObject* GetManagedObject(Entity entity);
    static std::shared_ptr<ScriptInstance> GetInstance(Entity entity);
    static std::shared_ptr<ScriptClass> GetClass(const std::string& fullName);
    // The game assembly's classes deriving from ScriptCore.State (not script classes), by full name.
    static std::shared_ptr<ScriptClass> GetStateClass(const std::string& fullName);
    static std::vector<std::string> StateClassNames();
    // Scenes ended since the runtime started.
    static std::uint64_t EndedSceneCount();
    // A managed exception of a method that is not a script instance's, reported as theirs are
    // ("Exception in CLASS.METHOD (entity N): ...", repeats summed up).
    static void ReportScriptException(MonoObject* exception, const std::string& className, const char* method,
                                      Entity entity);
    static std::size_t ClassCount();
    static std::size_t InstanceCount();

    // While it records, the frame's script calls are timed per class and a reload per phase (null: not).
    static void SetProfiler(FrameProfiler* profiler);

    // The running game the internal calls act on (null: none); returns the one installed before.
    static GameParts* InstallGame(GameParts* game);
    static GameParts* RunningGame();
    static std::shared_ptr<CameraSystem> GetCameraSystem();
    static MonoImage* GetCoreImage();
    static MonoImage* GetGameImage();
    static MonoDomain* GetScriptDomain();
    // How values are carried in the current domain (references to script objects resolve to the
    // running instances); for other scripting code that keeps managed objects across a reload.
    static const CarryContext& GetCarryContext();
};

// The script host as scenes use it (the application hands it to the scene manager).
SceneScripts& ScriptHostSceneScripts();
// The listener that passes contact events to the scripts of the running scene (none while the
// runtime is stopped); the application hands it to the physics system.
ContactListener& ScriptHostContactEvents();

} // namespace vesk
