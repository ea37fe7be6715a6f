#include "scripting/ScriptStates.h"

#include "scripting/CarriedFields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "platform/Log.h"
#include "scene/EngineSystems.h"
#include "scripting/GameParts.h"
#include "scripting/CallMessages.h"
#include "scripting/ManagedText.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {

using PlainThunk = void (*)(MonoObject* self, MonoObject** exception);
using UpdateThunk = void (*)(MonoObject* self, float seconds, MonoObject** exception);
using ConditionThunk = MonoBoolean (*)(MonoObject* self, MonoObject** exception);

// The overrides of one State class; null where the class keeps the base's empty method.
struct StateThunks {
    PlainThunk enter = nullptr;
    UpdateThunk update = nullptr;
    PlainThunk exit = nullptr;
};

// ScriptCore.State of the current script domain, its three methods and Attach.
struct StateBase {
    MonoDomain* domain = nullptr;
    MonoClass* stateClass = nullptr;
    MonoMethod* enter = nullptr;
    MonoMethod* update = nullptr;
    MonoMethod* exit = nullptr;
    MonoMethod* attach = nullptr;
    MonoMethod* name = nullptr;
    std::unordered_map<MonoClass*, StateThunks> thunks;
};

StateBase& CachedBase() {
    static StateBase base;
    return base;
}

// Forgotten before the domain goes: a later domain may reuse its addresses.
void ForgetBase() {
    CachedBase() = StateBase{};
}

StateBase& Base() {
    StateBase& base = CachedBase();
    MonoDomain* domain = ScriptHost::GetScriptDomain();
    if (base.domain == domain && base.stateClass) return base;
    base = StateBase{};
    base.domain = domain;
    MonoImage* core = ScriptHost::GetCoreImage();
    base.stateClass = core ? mono_class_from_name(core, "ScriptCore", "State") : nullptr;
    if (!base.stateClass) return base;
    base.enter = mono_class_get_method_from_name(base.stateClass, "OnEnter", 0);
    base.update = mono_class_get_method_from_name(base.stateClass, "OnUpdate", 1);
    base.exit = mono_class_get_method_from_name(base.stateClass, "OnExit", 0);
    base.attach = mono_class_get_method_from_name(base.stateClass, "Attach", 1);
    base.name = mono_class_get_method_from_name(base.stateClass, "get_Name", 0);
    return base;
}

template <typename Thunk> Thunk OverrideOf(MonoObject* object, MonoMethod* baseMethod) {
    if (!baseMethod) return nullptr;
    MonoMethod* method = mono_object_get_virtual_method(object, baseMethod);
    // The base's own method is empty: not calling it is the same and saves the call.
    if (!method || method == baseMethod) return nullptr;
    return reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(method));
}

const StateThunks& ThunksOf(MonoObject* object) {
    StateBase& base = Base();
    MonoClass* type = mono_object_get_class(object);
    auto [found, added] = base.thunks.try_emplace(type);
    if (added) {
        found->second.enter = OverrideOf<PlainThunk>(object, base.enter);
        found->second.update = OverrideOf<UpdateThunk>(object, base.update);
        found->second.exit = OverrideOf<PlainThunk>(object, base.exit);
    }
    return found->second;
}

std::string ClassNameOf(MonoObject* object) {
    MonoClass* type = mono_object_get_class(object);
    const std::string space = mono_class_get_namespace(type);
    return space.empty() ? mono_class_get_name(type) : space + "." + mono_class_get_name(type);
}

// Runs a method through the runtime's general call; false when it threw (reported).
bool InvokeReported(MonoMethod* method, MonoObject* object, void** arguments, const std::string& className,
                    const char* name, Entity entity, MonoObject** result = nullptr) {
    MonoObject* exception = nullptr;
    MonoObject* returned = mono_runtime_invoke(method, object, arguments, &exception);
    FlushCallMessages();
    if (exception) {
        ScriptHost::ReportScriptException(exception, className, name, entity);
        return false;
    }
    if (result) *result = returned;
    return true;
}

// Ties the object to the entity's machine (State.Attach: Owner and Machine).
bool Attach(MonoObject* object, Entity entity, const std::string& className) {
    StateBase& base = Base();
    if (!base.attach) return false;
    std::uint32_t id = entity;
    void* arguments[] = {&id};
    return InvokeReported(base.attach, object, arguments, className, "Attach", entity);
}

// A new object of the class with its parameterless constructor run; null (reported) when there is none.
MonoObject* NewStateObject(const ScriptClass& stateClass, Entity entity) {
    MonoClass* type = stateClass.classHandle;
    const std::string className = stateClass.FullName();
    const char* reason = nullptr;
    MonoMethod* constructor = mono_class_get_method_from_name(type, ".ctor", 0);
    if (mono_class_get_flags(type) & MONO_TYPE_ATTR_ABSTRACT)
        reason = "it is abstract";
    else if (std::strchr(mono_class_get_name(type), '`'))
        reason = "it is generic";
    else if (!constructor)
        reason = "it has no parameterless constructor";
    MonoObject* object = reason ? nullptr : mono_object_new(ScriptHost::GetScriptDomain(), type);
    if (!object) {
        Log(LogLevel::Error, "ScriptHost", "Entity ", entity, " gets no state ", className,
            ": the class cannot be instantiated (", reason ? reason : "the runtime made no object", ")");
        return nullptr;
    }
    return InvokeReported(constructor, object, nullptr, className, ".ctor", entity) ? object : nullptr;
}

class ScriptState;

// Every C# state alive, to let go of their objects before their domain goes.
std::unordered_set<ScriptState*>& LiveStates() {
    // Never destroyed: machines may go at process exit after this file's statics.
    static auto* states = new std::unordered_set<ScriptState*>;
    return *states;
}

// The state each held object serves.
std::unordered_map<MonoObject*, ScriptState*>& StatesByObject() {
    static auto* states = new std::unordered_map<MonoObject*, ScriptState*>;
    return *states;
}

class ScriptState final : public EntityState {
public:
    ScriptState(Entity entity, std::string name, MonoObject* object)
        : entity(entity), name(std::move(name)), className(ClassNameOf(object)) {
        Hold(object);
        LiveStates().insert(this);
    }
    ~ScriptState() override {
        Release();
        LiveStates().erase(this);
    }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    void Enter(unsigned*) override { Call(thunks.enter, "OnEnter"); }
    void Exit(unsigned*) override { Call(thunks.exit, "OnExit"); }
    void Update(unsigned*, double seconds) override {
        failed = false;
        if (!thunks.update || !Runs()) return;
        MonoObject* exception = nullptr;
        thunks.update(object, static_cast<float>(seconds), &exception);
        Finish(exception, "OnUpdate");
    }
    std::string GetName() const override { return name; }
    bool DefersChanges() const override { return true; }
    bool LastCallFailed() const override { return failed; }

    MonoObject* Object() const { return Runs() ? object : nullptr; }

    void Release() {
        if (object) StatesByObject().erase(object);
        if (handle) mono_gchandle_free(handle);
        handle = 0;
        object = nullptr;
        thunks = {};
    }

    // Before the old code goes: the values the fields hold now.
    void CaptureFields() {
        if (object) carried = vesk::CaptureFields(object, StateCarry());
    }

    // A new object of the same class from the current assembly, with the field values the game
    // changed carried over (the three-way rule of a reload); false when the class is gone.
    bool Rebuild(CarryResult& result) {
        Release();
        const std::shared_ptr<ScriptClass> stateClass = ScriptHost::GetStateClass(className);
        if (!stateClass) return false;
        MonoObject* made = NewStateObject(*stateClass, entity);
        if (!made) return false;
        const FieldSnapshot previousStart = std::move(starting);
        Hold(made);
        result = RestoreChangedFields(made, carried, previousStart, StateCarry());
        carried.clear();
        return Attach(made, entity, className);
    }

    const Entity entity;
    const std::string name;
    const std::string className;

private:
    // The context of the carried values: a state's own fields, not those of the State base.
    static CarryContext StateCarry() {
        CarryContext context = ScriptHost::GetCarryContext();
        MonoImage* core = ScriptHost::GetCoreImage();
        context.stopAt = core ? mono_class_from_name(core, "ScriptCore", "State") : nullptr;
        context.cache.reset();
        return context;
    }
    void Hold(MonoObject* made) {
        object = made;
        StatesByObject()[object] = this;
        handle = mono_gchandle_new(object, /*pinned=*/true);
        thunks = ThunksOf(object);
        scene = ScriptHost::EndedSceneCount();
        starting = vesk::CaptureFields(object, StateCarry()); // what the code gave it
    }
    // Not once its scene has ended (a state that changed the scene is still returning).
    bool Runs() const { return object && scene == ScriptHost::EndedSceneCount(); }
    void Call(PlainThunk thunk, const char* method) {
        failed = false;
        if (!thunk || !Runs()) return;
        MonoObject* exception = nullptr;
        thunk(object, &exception);
        Finish(exception, method);
    }
    void Finish(MonoObject* exception, const char* method) {
        FlushCallMessages();
        if (!exception) return;
        failed = true;
        ScriptHost::ReportScriptException(exception, className, method, entity);
    }

    MonoObject* object = nullptr;
    std::uint32_t handle = 0;
    StateThunks thunks;
    FieldSnapshot starting; // the fields as the object was made
    FieldSnapshot carried;  // the fields as the old code left them, over a reload
    std::uint64_t scene = 0;
    bool failed = false;
};

// What a condition's delegate is bound to, so that a reload can bind the new code's method of that
// name again: a named method of a C# state ("state", entity, state name, method), of a script
// object ("script", entity, method) or a static one ("static", class, method), one part a line, as
// ScriptCore's StateMachine writes it; empty for anything else (a lambda).
struct ConditionBinding {
    std::vector<std::string> parts;

    static ConditionBinding Parse(const std::string& text) {
        ConditionBinding binding;
        std::size_t start = 0;
        while (!text.empty() && start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            binding.parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return binding;
    }
};

// A Func<bool> held for a transition; empty once its domain has gone, until a reload binds it again.
class ScriptConditionHolder {
public:
    ScriptConditionHolder(Entity entity, MonoObject* condition, std::string where, ConditionBinding binding)
        : entity(entity), where(std::move(where)), binding(std::move(binding)) {
        Hold(condition);
        Holders().insert(this);
    }
    ~ScriptConditionHolder() {
        Release();
        Holders().erase(this);
    }
    ScriptConditionHolder(const ScriptConditionHolder&) = delete;
    ScriptConditionHolder& operator=(const ScriptConditionHolder&) = delete;

    bool Holds() {
        if (!object || scene != ScriptHost::EndedSceneCount()) return false;
        MonoObject* exception = nullptr;
        const bool holds = thunk(object, &exception) != 0;
        FlushCallMessages();
        if (!exception) return holds;
        ScriptHost::ReportScriptException(exception, where, "condition", entity);
        return false;
    }
    void Release() {
        if (handle) mono_gchandle_free(handle);
        handle = 0;
        object = nullptr;
    }
    MonoObject* Object() const { return scene == ScriptHost::EndedSceneCount() ? object : nullptr; }

    // After a reload: the new code's method of the same name on what the old one was bound to.
    // False when the condition cannot be bound again (and never fires from now on).
    bool Rebind(MonoMethod* rebind) {
        const auto& parts = binding.parts;
        if (!rebind || parts.empty()) return false;
        MonoObject* target = nullptr;
        std::string typeName, method;
        if (parts[0] == "state" && parts.size() == 4) {
            target = StateObject(static_cast<Entity>(std::stoul(parts[1])), parts[2]);
            method = parts[3];
        } else if (parts[0] == "script" && parts.size() == 3) {
            target = ScriptHost::GetManagedObject(static_cast<Entity>(std::stoul(parts[1])));
            method = parts[2];
        } else if (parts[0] == "static" && parts.size() == 3) {
            typeName = parts[1];
            method = parts[2];
        } else {
            return false;
        }
        if (!target && typeName.empty()) return false;
        MonoDomain* domain = ScriptHost::GetScriptDomain();
        void* arguments[] = {target, mono_string_new(domain, typeName.c_str()),
                             mono_string_new(domain, method.c_str())};
        MonoObject* exception = nullptr;
        MonoObject* made = mono_runtime_invoke(rebind, nullptr, arguments, &exception);
        if (exception || !made) return false;
        Hold(made);
        return true;
    }

    static std::unordered_set<ScriptConditionHolder*>& Holders() {
        static auto* holders = new std::unordered_set<ScriptConditionHolder*>;
        return *holders;
    }

private:
    void Hold(MonoObject* condition) {
        MonoMethod* invoke = mono_get_delegate_invoke(mono_object_get_class(condition));
        thunk = invoke ? reinterpret_cast<ConditionThunk>(mono_method_get_unmanaged_thunk(invoke)) : nullptr;
        if (!thunk) return;
        object = condition;
        handle = mono_gchandle_new(object, /*pinned=*/true);
        scene = ScriptHost::EndedSceneCount();
    }

    static MonoObject* StateObject(Entity owner, const std::string& name);

    Entity entity;
    std::string where;
    ConditionBinding binding;
    ConditionThunk thunk = nullptr;
    MonoObject* object = nullptr;
    std::uint32_t handle = 0;
    std::uint64_t scene = 0;
};

MonoObject* ScriptConditionHolder::StateObject(Entity owner, const std::string& name) {
    for (const ScriptState* state : LiveStates())
        if (state->entity == owner && state->name == name) return state->Object();
    return nullptr;
}

// A transition's condition that calls a C# Func<bool> (the machine pass finds the delegate through it).
struct ScriptConditionCall {
    std::shared_ptr<ScriptConditionHolder> holder;
    bool operator()(unsigned*) const { return holder->Holds(); }
};

// The machines of C# states with C# conditions, stepped in one managed pass (ScriptCore.MachinePass)
// instead of one call into managed code for each condition and update.
class ScriptMachineBatch final : public MachineBatch {
public:
    bool Takes(Entity entity, EntityStateMachine& machine) override {
        if (entity >= MaxEntities || !Ready()) return false;
        Prepared& prepared = machines[entity];
        if (prepared.serial != machine.serial || prepared.edits != machine.edits) {
            prepared = {};
            if (!Prepare(entity, machine, prepared)) return false;
        }
        machine.changed = [this, entity, at = &machine] { Changed(entity, *at); };
        const int index = IndexOf(prepared, machine.currentState);
        WriteCurrent(entity, index);
        return index >= 0;
    }

    void Run(std::span<const Entity> entities, double seconds) override {
        if (!Ready() || entities.empty()) return;
        std::uint32_t* run = mono_array_addr(runArray, std::uint32_t, 0);
        for (std::size_t i = 0; i < entities.size(); ++i) {
            run[i] = entities[i];
            // Not prepared (the code it was prepared for is gone): the engine updates it itself.
            if (machines[entities[i]].serial == 0) WriteCurrent(entities[i], -1);
        }
        MonoObject* exception = nullptr;
        runThunk(static_cast<std::int32_t>(entities.size()), static_cast<float>(seconds), &exception);
        FlushCallMessages();
        if (exception)
            ScriptHost::ReportScriptException(exception, "ScriptCore.MachinePass", "Run", NoEntity);
    }

    void EndScene() {
        if (!Ready()) return;
        MonoObject* exception = nullptr;
        mono_runtime_invoke(endScene, nullptr, nullptr, &exception);
    }

    // Before the domain goes: its arrays are let go and every machine is prepared again later.
    void Release() {
        for (std::uint32_t handle : {currentHandle, runHandle})
            if (handle) mono_gchandle_free(handle);
        domain = nullptr;
        begin = setState = setCondition = endScene = nullptr;
        runThunk = nullptr;
        currentArray = runArray = nullptr;
        currentHandle = runHandle = 0;
        machines.fill({});
    }

private:
    struct Prepared {
        std::uint64_t serial = 0;
        std::uint64_t edits = 0;
        std::vector<const EntityState*> states; // in the order MachinePass knows them
        std::vector<bool> stepped;              // whether the pass steps the machine in that state
    };

    using RunThunk = void (*)(std::int32_t count, float seconds, MonoObject** exception);

    static MonoArray* StaticArray(MonoDomain* domain, MonoClass* pass, const char* name) {
        MonoClassField* field = mono_class_get_field_from_name(pass, name);
        MonoVTable* table = field ? mono_class_vtable(domain, pass) : nullptr;
        MonoArray* array = nullptr;
        if (table) mono_field_static_get_value(table, field, &array);
        return array;
    }

    bool Ready() {
        MonoDomain* current = ScriptHost::GetScriptDomain();
        if (domain == current) return runThunk != nullptr;
        Release();
        domain = current;
        MonoImage* core = ScriptHost::GetCoreImage();
        MonoClass* pass = core ? mono_class_from_name(core, "ScriptCore", "MachinePass") : nullptr;
        if (!domain || !pass) return false;
        begin = mono_class_get_method_from_name(pass, "Begin", 2);
        setState = mono_class_get_method_from_name(pass, "SetState", 4);
        setCondition = mono_class_get_method_from_name(pass, "SetCondition", 5);
        endScene = mono_class_get_method_from_name(pass, "EndScene", 0);
        MonoMethod* run = mono_class_get_method_from_name(pass, "Run", 2);
        currentArray = StaticArray(domain, pass, "current");
        runArray = StaticArray(domain, pass, "run");
        if (!begin || !setState || !setCondition || !endScene || !run || !currentArray || !runArray)
            return false;
        currentHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(currentArray), /*pinned=*/true);
        runHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(runArray), /*pinned=*/true);
        for (Entity entity = 0; entity < MaxEntities; ++entity)
            WriteCurrent(entity, -1);
        runThunk = reinterpret_cast<RunThunk>(mono_method_get_unmanaged_thunk(run));
        return runThunk != nullptr;
    }

    void WriteCurrent(Entity entity, int index) { mono_array_set(currentArray, std::int32_t, entity, index); }

    static int IndexOf(const Prepared& prepared, const EntityState* state) {
        for (std::size_t i = 0; i < prepared.states.size(); ++i)
            if (prepared.states[i] == state) return prepared.stepped[i] ? static_cast<int>(i) : -1;
        return -1;
    }

    void Changed(Entity entity, const EntityStateMachine& machine) {
        if (!currentArray || entity >= MaxEntities) return;
        const Prepared& prepared = machines[entity];
        if (prepared.serial != machine.serial) return;
        // New states or transitions: the engine updates the machine until it is prepared again.
        WriteCurrent(entity, prepared.edits == machine.edits ? IndexOf(prepared, machine.currentState) : -1);
    }

    static bool Invoke(MonoMethod* method, void** arguments) {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(method, nullptr, arguments, &exception);
        return !exception;
    }

    // Hands the machine's C# states and their conditions to the pass.
    bool Prepare(Entity entity, const EntityStateMachine& machine, Prepared& prepared) {
        std::vector<std::pair<ScriptState*, const std::vector<Transition<unsigned>>*>> found;
        for (const auto& [name, state] : machine.states) {
            auto* scripted = dynamic_cast<ScriptState*>(state.get());
            if (!scripted || !scripted->Object()) continue;
            auto outgoing = machine.transitions.find(name);
            found.emplace_back(scripted, outgoing == machine.transitions.end() ? nullptr : &outgoing->second);
        }
        if (found.empty()) return false;
        std::uint32_t id = entity;
        std::int32_t count = static_cast<std::int32_t>(found.size());
        void* beginArguments[] = {&id, &count};
        if (!Invoke(begin, beginArguments)) return false;
        for (std::int32_t index = 0; index < count; ++index) {
            auto [state, transitions] = found[static_cast<std::size_t>(index)];
            std::int32_t transitionCount = transitions ? static_cast<std::int32_t>(transitions->size()) : 0;
            void* stateArguments[] = {&id, &index, state->Object(), &transitionCount};
            if (!Invoke(setState, stateArguments)) return false;
            bool stepped = true;
            for (std::int32_t t = 0; t < transitionCount; ++t) {
                const Transition<unsigned>& transition = (*transitions)[static_cast<std::size_t>(t)];
                MonoObject* condition = nullptr;
                if (const auto* call = transition.condition.target<ScriptConditionCall>()) {
                    // A condition of code that is gone never fires: the engine keeps such a machine.
                    condition = call->holder->Object();
                    stepped = stepped && condition;
                } else {
                    stepped = stepped && transition.condition.target<AlwaysTrue>();
                }
                const std::string where = "the transition " + state->name + " -> " + transition.targetState;
                void* conditionArguments[] = {&id, &index, &t, condition,
                                              mono_string_new(domain, where.c_str())};
                if (!Invoke(setCondition, conditionArguments)) return false;
            }
            prepared.states.push_back(state);
            prepared.stepped.push_back(stepped);
        }
        prepared.serial = machine.serial;
        prepared.edits = machine.edits;
        return true;
    }

    MonoDomain* domain = nullptr;
    MonoMethod* begin = nullptr;
    MonoMethod* setState = nullptr;
    MonoMethod* setCondition = nullptr;
    MonoMethod* endScene = nullptr;
    RunThunk runThunk = nullptr;
    MonoArray* currentArray = nullptr;
    MonoArray* runArray = nullptr;
    std::uint32_t currentHandle = 0;
    std::uint32_t runHandle = 0;
    std::array<Prepared, MaxEntities> machines{};
};

ScriptMachineBatch& Batch() {
    static auto* batch = new ScriptMachineBatch; // never destroyed: machines may go at process exit
    return *batch;
}

class HostStates final : public ScriptStateSource {
public:
    std::shared_ptr<EntityState> MakeState(Entity entity, const std::string& className) override {
        const std::shared_ptr<ScriptClass> stateClass = ScriptHost::GetStateClass(className);
        if (!stateClass) return nullptr;
        MonoObject* object = NewStateObject(*stateClass, entity);
        StateBase& base = Base();
        MonoObject* named = nullptr;
        if (!object || !base.name ||
            !InvokeReported(base.name, object, nullptr, className, "Name", entity, &named))
            return nullptr;
        const std::string name = ManagedText(reinterpret_cast<MonoString*>(named)).Str();
        std::string problem;
        auto state = BindScriptState(entity, object, name, problem);
        if (!state)
            Log(LogLevel::Warning, "StateMachine", "entity ", entity, " gets no state ", className, ": ",
                problem);
        return state;
    }
    std::vector<std::string> StateClassNames() override { return ScriptHost::StateClassNames(); }
};

} // namespace

std::shared_ptr<EntityState> BindScriptState(Entity entity, MonoObject* state, const std::string& name,
                                             std::string& problem) {
    if (!state || !Base().stateClass) {
        problem = "there is no state object";
        return nullptr;
    }
    if (name.empty()) {
        problem = "its Name is empty";
        return nullptr;
    }
    if (auto live = StatesByObject().find(state); live != StatesByObject().end()) {
        problem = "the state object serves the machine of entity " + std::to_string(live->second->entity) +
                  " already; give each machine its own (AddState<T>() makes one)";
        return nullptr;
    }
    auto made = std::make_shared<ScriptState>(entity, name, state);
    if (!Attach(state, entity, made->className)) {
        problem = "State.Attach failed";
        return nullptr;
    }
    return made;
}

std::function<bool(unsigned*)> ScriptCondition(Entity entity, MonoObject* condition, const std::string& from,
                                               const std::string& to, const std::string& binding) {
    if (!condition) return {};
    return ScriptConditionCall{std::make_shared<ScriptConditionHolder>(
        entity, condition, "the transition " + from + " -> " + to, ConditionBinding::Parse(binding))};
}

ScriptStateSource& ScriptHostStates() {
    static HostStates states;
    return states;
}

MachineBatch& ScriptHostMachineBatch() {
    return Batch();
}

void EndSceneOfScriptStates() {
    Batch().EndScene();
}

void ReleaseScriptStates() {
    Batch().Release();
    for (ScriptState* state : LiveStates())
        state->Release();
    for (ScriptConditionHolder* holder : ScriptConditionHolder::Holders())
        holder->Release();
    ForgetBase();
}

void CaptureScriptStateFields() {
    for (ScriptState* state : LiveStates())
        state->CaptureFields();
}

std::size_t RebuildScriptStates() {
    // A copy: a state's constructor may add states.
    const std::vector<ScriptState*> states(LiveStates().begin(), LiveStates().end());
    std::size_t keptFields = 0;
    for (ScriptState* state : states) {
        CarryResult carried;
        const bool rebuilt = state->Rebuild(carried);
        keptFields += carried.kept;
        for (const std::string& field : carried.dropped)
            Log(LogLevel::Info, "HotReload", state->className, ".", field,
                " is not kept: the new code has no field of that name and kind");
        if (rebuilt) continue;
        Log(LogLevel::Warning, "HotReload", "entity ", state->entity, "'s state \"", state->name,
            "\" (class ", state->className,
            ") could not be made from the rebuilt scripts; it does nothing now");
    }
    // Conditions that are methods of a state, a script object or a class are bound to the new code's.
    MonoImage* core = ScriptHost::GetCoreImage();
    MonoClass* machineClass = core ? mono_class_from_name(core, "ScriptCore", "StateMachine") : nullptr;
    MonoMethod* rebind = machineClass ? mono_class_get_method_from_name(machineClass, "Rebind", 3) : nullptr;
    std::size_t kept = 0, dropped = 0;
    for (ScriptConditionHolder* holder : ScriptConditionHolder::Holders())
        (holder->Rebind(rebind) ? kept : dropped) += 1;
    if (kept + dropped > 0)
        Log(LogLevel::Info, "HotReload", "State machine conditions bound to the new code: ", kept, "; ",
            dropped, " not (lambdas), which no longer fire");
    // The machine pass went with the old code: every machine is asked for again.
    if (GameParts* game = ScriptHost::RunningGame(); game && game->systems.stateMachineSystem)
        game->systems.stateMachineSystem->ForgetBatched();
    return keptFields;
}

} // namespace vesk
