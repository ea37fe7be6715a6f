// The call list against the two sides it feeds: the C# declarations of ScriptCore.dll (written by the
// build from the list and compiled) and the native functions the engine registered with the runtime.
#include "tests/scripting_api/ScriptApiFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

#include "scene/ComponentTable.h"
#include "scripting/InternalCallList.h"
#include "scripting/InternalCallSignature.h"
#include "scripting/InternalCalls.h"

using namespace vesk;

namespace {

using Kind = InternalCallRegistration::Kind;

struct ListedCall {
    std::string name;
    Kind kind;
    std::string result;
    std::string parameters; // "(uint entity, out Vector3 translation)"
    bool made = false;      // made from a component table's member: it has no stand-in
};

// The calls the engine's component tables have made from their members: quick, no stand-in.
std::vector<ListedCall> MadeCalls() {
    std::vector<ListedCall> calls;
    for (const ComponentDescription& component : ComponentDescriptions()) {
        // The engine's components (a script type of ScriptCore); a test's own go to its own class.
        if (!component.scriptType ||
            std::string_view(component.scriptType).find('.') != std::string_view::npos)
            continue;
        for (const ComponentField& field : component.fields) {
            if (!field.script.fromMember) continue;
            calls.push_back({field.script.getter, Kind::Quick, std::string(field.made.getResult),
                             std::string(field.made.getParameters), true});
            if (field.script.setter)
                calls.push_back(
                    {field.script.setter, Kind::Quick, "void", std::string(field.made.setParameters), true});
        }
    }
    return calls;
}

std::vector<ListedCall> ListedCalls() {
    std::vector<ListedCall> calls = MadeCalls();
#define VESK_LISTED_CALL(name, kind, result, parameters)                                                     \
    calls.push_back({#name, Kind::kind, #result, #parameters});
#define VESK_LISTED_FAMILY(family, title) VESK_CALLS_##family(VESK_LISTED_CALL)
    VESK_CALL_FAMILIES(VESK_LISTED_FAMILY)
#undef VESK_LISTED_FAMILY
#undef VESK_LISTED_CALL
    return calls;
}

// "(uint entity, out Vector3 translation)" -> {"uint", "out Vector3"}
std::vector<std::string> ParameterForms(std::string_view parameters) {
    std::vector<std::string> forms;
    parameters = signature::Trim(parameters.substr(1, parameters.size() - 2));
    while (!parameters.empty()) {
        const std::size_t comma = parameters.find(',');
        forms.emplace_back(signature::FormOf(parameters.substr(0, comma)));
        parameters = comma == std::string_view::npos ? std::string_view{} : parameters.substr(comma + 1);
    }
    return forms;
}

const char* KindName(Kind kind) {
    return kind == Kind::Quick ? "quick" : kind == Kind::Plain ? "plain" : "stand-in";
}

// What is wrong between the list and the registrations: a name the list does not have, a listed call
// whose family registered it never or more than once, or as the other kind, and a stand-in that is
// missing or comes after the function (the runtime keeps the last function registered under a name).
std::vector<std::string> RegistrationProblems(const std::vector<ListedCall>& listed,
                                              std::span<const InternalCallRegistration> registered) {
    std::vector<std::string> problems;
    std::map<std::string, const ListedCall*> byName;
    for (const ListedCall& call : listed)
        byName[call.name] = &call;
    std::map<std::string, std::vector<std::size_t>> functions, standIns;
    for (std::size_t i = 0; i < registered.size(); ++i) {
        const InternalCallRegistration& registration = registered[i];
        auto found = byName.find(registration.name);
        if (found == byName.end()) {
            problems.push_back(std::string(registration.name) + " is registered but not in the call list");
            continue;
        }
        (registration.kind == Kind::StandIn ? standIns : functions)[registration.name].push_back(i);
        if (registration.kind != Kind::StandIn && registration.kind != found->second->kind)
            problems.push_back(found->first + " is registered as " + KindName(registration.kind) +
                               ", the list says " + KindName(found->second->kind));
    }
    for (const ListedCall& call : listed) {
        const std::vector<std::size_t>& own = functions[call.name];
        const std::vector<std::size_t>& standIn = standIns[call.name];
        if (own.empty()) problems.push_back(call.name + " has no function of its family registered");
        if (own.size() > 1)
            problems.push_back(call.name + " is registered " + std::to_string(own.size()) + " times");
        if (standIn.size() != (call.made ? 0u : 1u))
            problems.push_back(call.name + " has " + std::to_string(standIn.size()) + " stand-ins");
        if (!own.empty() && !standIn.empty() && standIn.front() > own.front())
            problems.push_back(call.name + "'s stand-in comes after its function and replaces it");
    }
    return problems;
}

// Mono's name of a parameter or result type in the form the list writes it: "out Vector3", "uint".
std::string ManagedForm(MonoType* type, bool isOut) {
    static const std::map<std::string, std::string> keywords = {
        {"System.Void", "void"},     {"System.Boolean", "bool"},  {"System.Int32", "int"},
        {"System.UInt32", "uint"},   {"System.UInt64", "ulong"},  {"System.Single", "float"},
        {"System.Double", "double"}, {"System.String", "string"}, {"System.Object", "object"},
    };
    char* rawName = mono_type_get_name(type);
    std::string name = rawName;
    mono_free(rawName);
    const bool byReference = !name.empty() && name.back() == '&';
    if (byReference) name.pop_back();
    auto keyword = keywords.find(name);
    name = keyword != keywords.end() ? keyword->second : name.substr(name.rfind('.') + 1);
    return (isOut ? "out " : byReference ? "ref " : "") + name;
}

} // namespace

// A C# declaration and a C++ function that disagree must not be registered together: the runtime would
// pass the C++ side arguments of other sizes or meanings.
TEST(CallSignature, AgreesOnlyWhereTheRuntimePassesWhatTheFunctionTakes) {
    struct Case {
        const char* what;
        bool (*agrees)(std::string_view result, std::string_view parameters);
        const char* result;
        const char* parameters;
        bool expected;
    };
    auto of = []<typename Function>(Function*) {
        return +[](std::string_view result, std::string_view parameters) {
            return DeclarationAgrees(static_cast<Function*>(nullptr), result, parameters);
        };
    };
    const Case cases[] = {
        {"an out vector written through a pointer", of((void (*)(Entity, vec3*)) nullptr), "void",
         "(uint entity, out Vector3 translation)", true},
        {"a ref vector read through a const pointer", of((void (*)(Entity, const vec3*)) nullptr), "void",
         "(uint entity, ref Vector3 translation)", true},
        {"an out vector the function only reads", of((void (*)(Entity, const vec3*)) nullptr), "void",
         "(uint entity, out Vector3 translation)", false},
        {"a vector by value against one by reference", of((void (*)(Entity, vec2)) nullptr), "void",
         "(uint entity, ref Vector2 position)", false},
        {"a parameter fewer in C++", of((void (*)(Entity)) nullptr), "void", "(uint entity, float zoom)",
         false},
        {"a parameter more in C++", of((void (*)(Entity, float)) nullptr), "void", "(uint entity)", false},
        {"no parameters", of((void (*)()) nullptr), "void", "()", true},
        {"a one-byte bool against an int", of((MonoBoolean(*)(Entity)) nullptr), "int", "(uint entity)",
         false},
        {"a float result against a double", of((float (*)(Entity)) nullptr), "double", "(uint entity)",
         false},
        {"a 64-bit force id against a 32-bit id", of((std::uint64_t(*)(Entity)) nullptr), "uint",
         "(uint entity)", false},
        {"a signed against an unsigned number", of((void (*)(Entity, std::int32_t)) nullptr), "void",
         "(uint entity, uint id)", false},
        {"a managed string against a C text", of((void (*)(MonoString*)) nullptr), "void", "(IntPtr text)",
         false},
        {"a C text result", of((const char* (*)(Entity)) nullptr), "IntPtr", "(uint entity)", true},
        {"an out bool", of((void (*)(Entity, MonoBoolean*)) nullptr), "void",
         "(uint entity, out bool isPlaying)", true},
        {"a parameter without a name", of((void (*)(Entity)) nullptr), "void", "(uint)", false},
        {"a text that is no parameter list", of((void (*)(Entity)) nullptr), "void", "uint entity", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.agrees(c.result, c.parameters), c.expected) << c.what;
}

// The check of the registrations below, on planted faults: each must be caught.
TEST(CallRegistrations, ProblemsAreFound) {
    const std::vector<ListedCall> listed = {{"A_Plain", Kind::Plain, "void", "()"},
                                            {"B_Quick", Kind::Quick, "bool", "(uint entity)"}};
    const int a = 1, b = 2; // stand-ins for function addresses
    const InternalCallRegistration standInA{"A_Plain", &a, Kind::StandIn},
        standInB{"B_Quick", &b, Kind::StandIn};
    const InternalCallRegistration ownA{"A_Plain", &a, Kind::Plain}, ownB{"B_Quick", &b, Kind::Quick};
    struct Case {
        const char* what;
        std::vector<InternalCallRegistration> registered;
        const char* problem; // null: none
    };
    const Case cases[] = {
        {"as the list says", {standInA, standInB, ownA, ownB}, nullptr},
        {"a call registered twice", {standInA, standInB, ownA, ownB, ownB}, "B_Quick is registered 2 times"},
        {"a call missing from the list",
         {standInA, standInB, ownA, ownB, {"C_Unlisted", &a, Kind::Plain}},
         "C_Unlisted is registered but not in the call list"},
        {"a family that did not register its call",
         {standInA, standInB, ownB},
         "A_Plain has no function of its family"},
        {"a quick call registered as plain",
         {standInA, standInB, ownA, {"B_Quick", &b, Kind::Plain}},
         "B_Quick is registered as plain, the list says quick"},
        {"a stand-in registered after the function",
         {standInB, ownA, standInA, ownB},
         "A_Plain's stand-in comes after its function"},
        {"a call without a stand-in", {standInA, ownA, ownB}, "B_Quick has 0 stand-ins"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> problems = RegistrationProblems(listed, c.registered);
        if (!c.problem)
            EXPECT_THAT(problems, testing::IsEmpty()) << c.what;
        else
            EXPECT_THAT(problems, testing::ElementsAre(testing::HasSubstr(c.problem))) << c.what;
    }
}

// Every call of the list got its stand-in first and then its family's own function, as the kind the
// list gives, and nothing else was registered.
TEST_F(ScriptApiTest, EveryListedCallIsRegisteredOnceByItsFamily) {
    EXPECT_THAT(RegistrationProblems(ListedCalls(), InternalCallRegistrations()), testing::IsEmpty());
}

// An unresolved internal call aborts the whole runtime when a script reaches it, so every declared
// call must find a native function: the one its family registered. ScriptCore.dll declares exactly the
// listed calls, with the listed parameters and results.
TEST_F(ScriptApiTest, EveryDeclaredCallResolvesToANativeFunction) {
    MonoClass* calls = mono_class_from_name(ScriptHost::GetCoreImage(), "ScriptCore", "InternalCalls");
    ASSERT_NE(calls, nullptr);
    std::map<std::string, ListedCall> listed;
    for (ListedCall& call : ListedCalls())
        listed[call.name] = call;
    std::map<std::string, const void*> registered; // the last function registered under each name
    for (const InternalCallRegistration& registration : InternalCallRegistrations())
        registered[registration.name] = registration.function;

    std::set<std::string> declared;
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(calls, &iterator)) {
        const std::string name = mono_method_get_name(method);
        if (name == ".ctor") continue;
        declared.insert(name);
        void* native = mono_lookup_internal_call(method);
        EXPECT_NE(native, nullptr) << name;
        auto call = listed.find(name);
        if (call == listed.end()) {
            ADD_FAILURE() << name << " is declared in ScriptCore.InternalCalls but not in the call list";
            continue;
        }
        EXPECT_EQ(native, registered[name])
            << name << " does not resolve to the function its family registered";
        MonoMethodSignature* signature = mono_method_signature(method);
        std::vector<std::string> forms;
        void* parameter = nullptr;
        for (int i = 0; MonoType* type = mono_signature_get_params(signature, &parameter); ++i)
            forms.push_back(ManagedForm(type, mono_signature_param_is_out(signature, i)));
        EXPECT_EQ(forms, ParameterForms(call->second.parameters)) << name;
        EXPECT_EQ(ManagedForm(mono_signature_get_return_type(signature), false), call->second.result) << name;
    }
    for (const auto& [name, call] : listed)
        EXPECT_TRUE(declared.contains(name)) << name << " is not declared in C#";
}
