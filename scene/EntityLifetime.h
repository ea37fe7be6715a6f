#pragma once
// Entities made and destroyed while a scene runs: what every system holds for an entity is let go
// when it is destroyed, at a safe point of the frame.
#include "ecs/Types.h"

namespace vesk {

class Coordinator;
class SceneScripts;
struct EngineSystems;

// Destroys the entity now with everything the systems hold for it: its script's OnExit runs and its
// instance goes, its contacts end (the other side gets its exit event), its meshes, glyphs and
// batch slots are released, its sounds stop, it leaves its parent's children. Not during a physics
// step. `scripts` may be null.
void DestroyEntityNow(Entity entity, Coordinator& coordinator, EngineSystems& systems, SceneScripts* scripts);

// Carries out the destructions scripts asked for (Coordinator::RequestDestroy), parents before
// their children, including those an OnExit or exit event asks for meanwhile. The scene calls it
// after each physics step, after the scripts' update and after the scene start's OnInit calls.
void DestroyRequestedEntities(Coordinator& coordinator, EngineSystems& systems, SceneScripts* scripts);

} // namespace vesk
