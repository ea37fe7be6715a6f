#include "scripting/InternalCalls.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <mono/metadata/reflection.h>

#include "physics/PhysicsRecords.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "scene/ComponentTable.h"
#include "scene/ComponentTables.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/MemberCalls.h"
#include "scripting/ScriptHost.h"
#include "video/VideoRecords.h"

namespace vesk {

namespace {

using HasComponentFn = bool (*)(Coordinator&, Entity);

// Mono type of a core-assembly component type -> whether an entity has that component.
std::unordered_map<MonoType*, HasComponentFn>& ComponentTypeTable() {
    static std::unordered_map<MonoType*, HasComponentFn> table;
    return table;
}

// The same types -> the name of their component table.
std::unordered_map<MonoType*, std::string_view>& ComponentNameTable() {
    // Filled together with the table above, so a handle is in both or in neither. The values are
    // views that own no text, so the names in the component descriptions must outlive them.
    static std::unordered_map<MonoType*, std::string_view> table;
    return table;
}

// Scene and application.

void ChangeScene(MonoString* path) {
    const std::string scenePath = ManagedText(path).Str();
    Game().run.sceneChanged = true;
    Guarded("ChangeScene", [&] { Game().scenes.RequestSceneChange(scenePath); });
}

// Only lowers a flag: the calling script carries on after this returns.
void QuitGame() { Game().run.isRunning = false; }
void HideCursor() { SetCursorHidden(true); }
void UnhideCursor() { SetCursorHidden(false); }
std::int32_t GetWindowWidth() { return GetWindowSize().width; }
std::int32_t GetWindowHeight() { return GetWindowSize().height; }
double GetFPS() { return static_cast<double>(Game().run.framesPerSecond); }
MonoObject* GetScriptInstance(Entity entity) { return ScriptHost::GetManagedObject(entity); }

void Logger_Log(MonoString* message) {
    ManagedText text(message);
    LogRaw(LogLevel::Info, text.View()); // the game's own line, shown by default
}

// Entity.

MonoBoolean Entity_GetActive(Entity entity) {
    Coordinator& coordinator = Game().coordinator;
    // The && keeps IsActive from being asked about an entity that does not exist; such an entity
    // reads as inactive after the warning.
    return ToManaged(RequireEntity(coordinator, entity, "Entity_GetActive") && coordinator.IsActive(entity));
}

void Entity_SetActive(Entity entity, MonoBoolean active) {
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_SetActive")) return;
    coordinator.SetActive(entity, active != 0);
    // A mesh made later starts hidden when its entity is inactive.
    Game().systems.renderSystem->SetVisibility(entity, active != 0);
}

MonoBoolean Entity_HasComponent(Entity entity, MonoReflectionType* type) {
    // A null type gives a null handle. RegisterComponentTypes stores no null handle, so this case
    // ends in the error below like an unknown type.
    MonoType* handle = type ? mono_reflection_type_get_type(type) : nullptr;
    auto found = ComponentTypeTable().find(handle);
    if (found == ComponentTypeTable().end()) {
        CallMessage(LogLevel::Error) << "Can't find component in entity map";
        return 0;
    }
    // The type is checked before the scene, so an unknown type is reported even between scenes,
    // while a known type then answers false without a message.
    Coordinator* coordinator = SceneCoordinator();
    return ToManaged(coordinator && found->second(*coordinator, entity));
}

std::uint32_t Entity_FindEntityByName(MonoString* name) {
    ManagedText wanted(name);
    Coordinator& coordinator = Game().coordinator;
    // A linear scan with an exact, case-sensitive comparison. When several entities share the
    // name, the first in LivingIds order is returned.
    for (Entity entity : coordinator.LivingIds()) {
        const Name* entityName = coordinator.Find<Name>(entity);
        if (entityName && entityName->name == wanted.View()) return entity;
    }
    return NoEntityResult;
}

std::uint32_t Entity_FindEntityByID(std::int32_t uuid) {
    Coordinator& coordinator = Game().coordinator;
    for (Entity entity : coordinator.LivingIds()) {
        const Transform* transform = coordinator.Find<Transform>(entity);
        // Scripts pass the id signed while the engine keeps it unsigned; the cast keeps the bits,
        // so -1 is compared as 4294967295.
        if (transform && transform->uuid == static_cast<std::uint32_t>(uuid)) return entity;
    }
    return NoEntityResult;
}

} // namespace

namespace {

std::vector<InternalCallRegistration>& Registrations() {
    static std::vector<InternalCallRegistration> registrations;
    return registrations;
}

} // namespace

void AddInternalCall(const char* name, const void* function, InternalCallRegistration::Kind kind) {
    const std::string managedName = std::string("ScriptCore.InternalCalls::") + name;
    if (kind == InternalCallRegistration::Kind::Quick)
        mono_dangerous_add_raw_internal_call(managedName.c_str(), function);
    else
        mono_add_internal_call(managedName.c_str(), function);
    // The record keeps the name pointer, not a copy, so the text must stay valid as long as the
    // registrations are read; the macros pass string literals. A call registered twice gets two
    // entries.
    Registrations().push_back({name, function, kind});
}

void AddInternalCallOf(const char* managedClass, const char* name, const void* function) {
    // Compared as text, since two equal literals may have different addresses. Calls of this class
    // are recorded in Registrations; those of another class go to the runtime alone.
    if (std::string_view(managedClass) == "ScriptCore.InternalCalls") {
        AddInternalCall(name, function, InternalCallRegistration::Kind::Quick);
        return;
    }
    mono_dangerous_add_raw_internal_call((std::string(managedClass) + "::" + name).c_str(), function);
}

std::span<const InternalCallRegistration> InternalCallRegistrations() {
    // The span looks straight into the vector, so a later registration can reallocate it and leave
    // the span dangling. Fetch it again after registering more.
    return Registrations();
}

VESK_DEFINE_CALL_FAMILY(Application)
VESK_DEFINE_CALL_FAMILY(Entity)
VESK_DEFINE_CALL_FAMILY(Logging)

void RegisterInternalCalls() {
    RegisterStandInCalls();
// Expands to one call per family in the list, so a family that is listed but has no definition
// fails at link time.
#define VESK_REGISTER_FAMILY(family, title) Register##family##Calls();
    VESK_CALL_FAMILIES(VESK_REGISTER_FAMILY)
#undef VESK_REGISTER_FAMILY
    // The calls the component tables have made from their members.
#define VESK_REGISTER_MEMBER_CALLS(table) RegisterMemberCalls<tables::table>("ScriptCore.InternalCalls");
    VESK_ENGINE_COMPONENT_TABLES(VESK_REGISTER_MEMBER_CALLS)
#undef VESK_REGISTER_MEMBER_CALLS
}

// Works in two steps, from type handle to table name and from name to description. A null type or
// one that was never registered gives null, which callers must check.
const ComponentDescription* ComponentOfScriptType(MonoReflectionType* type) {
    MonoType* handle = type ? mono_reflection_type_get_type(type) : nullptr;
    auto found = ComponentNameTable().find(handle);
    if (found == ComponentNameTable().end()) return nullptr;
    for (const ComponentDescription& component : ComponentDescriptions())
        if (component.name == found->second) return &component;
    return nullptr;
}

void RegisterComponentTypes(MonoImage* coreImage, MonoImage* gameImage) {
    auto& table = ComponentTypeTable();
    // Both tables are emptied first because a reload can leave old handles pointing at types that
    // no longer exist.
    table.clear();
    ComponentNameTable().clear();
    // The components the tables give a script type (the others are deliberately not testable): a
    // ScriptCore class by its name, or a class of the game's assembly by its full name.
    for (const ComponentDescription& component : ComponentDescriptions()) {
        if (!component.scriptType) continue;
        // A dot marks a class of the game: "Transform" becomes "ScriptCore.Transform" and is
        // sought in coreImage, while a name such as "Game.Health" stays as it is and is sought in
        // gameImage.
        const bool gameClass = std::string_view(component.scriptType).find('.') != std::string_view::npos;
        const std::string managedName =
            gameClass ? component.scriptType : std::string("ScriptCore.") + component.scriptType;
        MonoImage* image = gameClass ? gameImage : coreImage;
        std::string mutableName = managedName; // the lookup takes a writable text
        // Without a game image the handle of a game class stays null, so the class is logged as
        // not found and the loop goes on with the next.
        MonoType* handle = image ? mono_reflection_type_from_name(mutableName.data(), image) : nullptr;
        if (handle) {
            table[handle] = component.has;
            ComponentNameTable()[handle] = component.name;
        }
        else
            LogRaw(LogLevel::Error, "Could not find component type ", managedName, " ");
    }
}

} // namespace vesk
