// Entities made, found and destroyed while the scene runs. Destruction waits for the frame's next
// safe point (the scene carries it out); the entity reads as gone from the call on.
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "render/Mesh.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/ComponentTable.h"
#include "scene/EngineSystems.h"
#include "scene/Prefab.h"
#include "scene/SceneManager.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

// Relies on emplace, whose second value is true only when the key was new. If entity 7 at
// generation 3 is asked for its Transform twice, the answers are true, then false; asking for its
// Renderer gives true again. A later generation of the same id counts as new. The type is stored
// as a string so that it is compared by text, not by address.
bool FirstAskForDestroyed(Coordinator& coordinator, Entity entity, const char* type) {
    static std::set<std::tuple<Entity, std::uint32_t, std::string>> asked;
    return asked.emplace(entity, coordinator.Generation(entity), type).second;
}

namespace {

// The ids of the last query (FindAllByName, FindAllWith, Children), read one by one by the C# side.
std::vector<Entity>& QueryResults() {
    // One list shared by all the queries: each new query overwrites the last, so a script must
    // read its results before it starts another.
    static std::vector<Entity> results;
    return results;
}

std::int32_t Answer(std::vector<Entity>& ids) {
    // Only the count goes back to the script; the ids stay in QueryResults, where
    // Entity_QueryResult hands them out by index.
    return static_cast<std::int32_t>(ids.size());
}

// Gives a new entity its parent: the transform is placed relative to it from now on.
void Adopt(Coordinator& coordinator, Entity child, Entity parent) {
    Transform* c = coordinator.Find<Transform>(child);
    Transform* p = coordinator.Find<Transform>(parent);
    // Both transforms are needed before anything is written, so the link is never made on one side
    // only: the child names its parent and the parent lists its child.
    if (!c || !p) return;
    c->parent = parent;
    c->parentUUID = p->uuid;
    c->dirty = true;
    // Appends without looking for a duplicate or an earlier parent, which suits the newly created
    // child that Entity_Create passes.
    p->children.push_back(child);
}

std::uint32_t Entity_Create(MonoString* name, Entity parent) {
    Coordinator* coordinator = SceneCoordinator();
    if (!coordinator) {
        ReportNoScene("Entity_Create");
        return NoEntityResult;
    }
    // NoEntityResult as parent means no parent. Any other id must be alive, and this is checked
    // before creation so that a refused call leaves no entity behind.
    if (parent != NoEntityResult && !RequireEntity(*coordinator, parent, "Entity_Create"))
        return NoEntityResult;
    const Entity entity = coordinator->CreateEntity();
    if (entity == NoEntity) return NoEntityResult;
    // GetComponent is used without a null check here and below, so CreateEntity must already have
    // given the entity its Name and Transform.
    coordinator->GetComponent<Name>(entity).name = ManagedText(name).Str();
    const Transform& t = coordinator->GetComponent<Transform>(entity);
    // Enters the new transform's uuid in the coordinator's map from uuid to entity.
    coordinator->transformIdentities[t.uuid] = entity;
    if (parent != NoEntityResult) Adopt(*coordinator, entity, parent);
    return entity;
}

MonoBoolean Entity_Destroy(Entity entity) {
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_Destroy")) return 0;
    // This is only a request. From here on the entity no longer counts as alive, so a second call
    // for the same id stops at the check above with a warning and returns false.
    return ToManaged(coordinator.RequestDestroy(entity));
}

MonoBoolean Entity_IsAlive(Entity entity) {
    // Gives no warning for a dead id, unlike most calls here, because asking is the whole point of
    // the call.
    return ToManaged(Game().coordinator.IsAlive(entity));
}

std::uint32_t Entity_GetGeneration(Entity entity) {
    return Game().coordinator.Generation(entity);
}

MonoBoolean Entity_IsCurrent(Entity entity, std::uint32_t generation) {
    Coordinator& coordinator = Game().coordinator;
    // Being alive is not enough, because an id can live again under a later generation: a
    // reference taken at generation 2 is not current once the id has reached generation 3.
    return ToManaged(coordinator.IsAlive(entity) && coordinator.Generation(entity) == generation);
}

void Entity_ReportStale(Entity entity) {
    CallMessage() << "[Scripting] warning: entity " << entity << " was destroyed; this reference is stale";
}

const ComponentDescription* ScriptComponentKind(MonoReflectionType* type, const char* call) {
    const ComponentDescription* component = ComponentOfScriptType(type);
    if (!component)
        CallMessage() << "[Scripting] warning: " << call
                      << ": the type is no component scripts can add or remove";
    return component;
}

MonoBoolean Entity_AddComponent(Entity entity, MonoReflectionType* type) {
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_AddComponent")) return 0;
    const ComponentDescription* component = ScriptComponentKind(type, "Entity_AddComponent");
    if (!component || !component->add) return 0;
    // An existing component counts as success and skips the setup below, so a body or box already
    // in use is not reset.
    if (component->has(coordinator, entity)) return 1;
    component->add(coordinator, entity);
    // A body takes the forces every body carries; its box starts where the entity is.
    if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity); body && component->name == "Rigidbody2D") {
        // Position and previous position start out equal, so the new body shows no movement
        // between them. The z coordinate is dropped.
        const vec3 p = coordinator.GetComponent<Transform>(entity).position;
        body->pos = body->prevPos = {p.x, p.y};
        AddBaseForces(*body);
    }
    // The name test matters as much as the pointer: an entity may already own a box when another
    // kind is added, and that box must keep its measures.
    if (AABBCollider2D* box = coordinator.Find<AABBCollider2D>(entity);
        box && component->name == "AABBCollider2D")
        InitColliderMeasures(*box, coordinator.GetComponent<Transform>(entity).position);
    // A sprite: a renderer of no shape would draw nothing.
    if (Renderer* renderer = coordinator.Find<Renderer>(entity); renderer && component->name == "Renderer")
        renderer->mesh = static_cast<std::int32_t>(MeshKind::Quad);
    // Asks again instead of assuming success, so the script learns whether the component is really
    // there.
    return ToManaged(component->has(coordinator, entity));
}

MonoBoolean Entity_RemoveComponent(Entity entity, MonoReflectionType* type) {
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_RemoveComponent")) return 0;
    const ComponentDescription* component = ScriptComponentKind(type, "Entity_RemoveComponent");
    if (!component || !component->remove) return 0;
    // Components marked as always present are refused with a warning, since other calls here read
    // Name and Transform from living entities.
    if (component->always) {
        CallMessage() << "[Scripting] warning: Entity_RemoveComponent: every entity keeps its "
                      << component->name;
        return 0;
    }
    // Removing what is not there returns false without a warning, whereas adding what is already
    // there returns true.
    if (!component->has(coordinator, entity)) return 0;
    EngineSystems& systems = Game().systems;
    const std::string_view name = component->name;
    if (name == "Renderer") {
        // The meshes are released while the renderer still exists, because ReleaseMeshes works
        // from the component itself.
        if (Renderer* renderer = coordinator.Find<Renderer>(entity); renderer && systems.renderSystem)
            systems.renderSystem->ReleaseMeshes(*renderer);
    } else if ((name == "AABBCollider2D" || name == "Rigidbody2D") && !Game().scenes.holdSceneChanges) {
        // Outside a step its contacts end now; inside one they age out.
        if (systems.physicsSystem) systems.physicsSystem->EndContacts(entity);
    } else if (name == "ScriptComponent" && Game().scenes.scripts) {
        Game().scenes.scripts->DestroyInstance(entity);
    }
    // Comes last, so that the clean-up above still finds the component attached.
    component->remove(coordinator, entity);
    return 1;
}

std::int32_t Entity_FindAllByName(MonoString* name) {
    ManagedText wanted(name);
    Coordinator& coordinator = Game().coordinator;
    std::vector<Entity>& ids = QueryResults();
    ids.clear();
    for (Entity entity : coordinator.LivingIds())
        if (const Name* entityName = coordinator.Find<Name>(entity);
            entityName && entityName->name == wanted.View())
            ids.push_back(entity);
    return Answer(ids);
}

std::int32_t Entity_FindAllWith(MonoReflectionType* type) {
    std::vector<Entity>& ids = QueryResults();
    // Cleared before the type is checked, so an unknown type gives a count of 0 and not the ids of
    // an earlier query.
    ids.clear();
    const ComponentDescription* component = ScriptComponentKind(type, "Entity_FindAllWith");
    Coordinator& coordinator = Game().coordinator;
    if (component)
        for (Entity entity : coordinator.LivingIds())
            if (component->has(coordinator, entity)) ids.push_back(entity);
    return Answer(ids);
}

std::int32_t Entity_GetChildren(Entity entity) {
    std::vector<Entity>& ids = QueryResults();
    ids.clear();
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_GetChildren")) return 0;
    if (const Transform* t = coordinator.Find<Transform>(entity))
        for (Entity child : t->children)
            if (coordinator.IsAlive(child)) ids.push_back(child);
    // Sorted by id, so scripts do not see the order in which the children were attached. Children
    // waiting for destruction were left out above.
    std::sort(ids.begin(), ids.end());
    return Answer(ids);
}

std::uint32_t Entity_QueryResult(std::int32_t index) {
    const std::vector<Entity>& ids = QueryResults();
    // After a query with three results, indexes 0 to 2 are valid; -1 and 3 give NoEntityResult. An
    // id is not checked again here, so it may have been destroyed since the query.
    return index >= 0 && static_cast<std::size_t>(index) < ids.size() ? ids[static_cast<std::size_t>(index)]
                                                                      : NoEntityResult;
}

std::uint32_t Entity_GetParent(Entity entity) {
    Coordinator& coordinator = Game().coordinator;
    if (!RequireEntity(coordinator, entity, "Entity_GetParent")) return NoEntityResult;
    const Transform* t = coordinator.Find<Transform>(entity);
    // A parent that is destroyed or waiting for it reads as no parent, even while the transform
    // still names it.
    return t && coordinator.IsAlive(t->parent) ? t->parent : NoEntityResult;
}

std::uint32_t Entity_Instantiate(MonoString* pathOrUuid, const vec2* position, Entity parent) {
    if (!SceneCoordinator()) {
        ReportNoScene("Entity_Instantiate");
        return NoEntityResult;
    }
    // A null position means the origin.
    const vec2 at = position ? *position : vec2{0, 0};
    if (!AcceptFinite("Entity_Instantiate", "position", at)) return NoEntityResult;
    Coordinator& coordinator = Game().coordinator;
    if (parent != NoEntityResult && !RequireEntity(coordinator, parent, "Entity_Instantiate"))
        return NoEntityResult;
    // Set before the guarded work, so if InstantiatePrefab throws, the warning is followed by the
    // "no entity" result.
    Entity root = NoEntity;
    Guarded("Entity_Instantiate", [&] {
        // Scripts say "no parent" with NoEntityResult and the prefab code with NoEntity, so the
        // value is translated here on the way in and again on the way out.
        root = InstantiatePrefab(Game().scenes, ManagedText(pathOrUuid).Str(), at,
                                 parent == NoEntityResult ? NoEntity : parent);
    });
    return root == NoEntity ? NoEntityResult : root;
}

MonoBoolean Rigidbody2DComponent_GetSimulated(Entity entity) {
    const Rigidbody2D* body =
        RequireComponent<Rigidbody2D>(entity, "Rigidbody2DComponent_GetSimulated", "Rigidbody2D");
    // An entity without a body reads as not simulated, after the warning from RequireComponent.
    return ToManaged(body && body->simulated);
}

void Rigidbody2DComponent_SetSimulated(Entity entity, MonoBoolean simulated) {
    if (Rigidbody2D* body =
            RequireComponent<Rigidbody2D>(entity, "Rigidbody2DComponent_SetSimulated", "Rigidbody2D"))
        body->simulated = simulated != 0; // the next step takes it out (its contacts end) or back in
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Entities)

} // namespace vesk
