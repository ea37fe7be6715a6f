// The script host against real Mono: the core library of the build and the test game assembly
// (scripts/*.cs), loaded from a temporary game folder, with scenes read by the real scene loader.
#include <gtest/gtest.h>

#include <cstring>

#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/LayerTable.h"
#include "scene/SceneLoader.h"
#include "scene/SceneManager.h"
#include "scene/ScriptFieldTable.h"
#include "scripting/ScriptHost.h"
#include "tests/scripting/ScriptTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// One runtime per process: Mono starts once, so every test of the binary shares it.
class ScriptRuntimeEnvironment : public testing::Environment {
public:
    // Mono starts once per process, so what it logs while starting can be caught only here. The
    // game folder is made first because the runtime loads its assemblies from it. The log is split
    // by level into two strings, which tests read much later.
    void SetUp() override {
        folder = std::make_unique<ScriptGameFolder>();
        // The field enumeration is debug output; everything else the start says is kept apart.
        LogCapture log(LogLevel::Debug);
        ScriptHost::StartRuntime();
        RegisterTraceCall();
        // Debug lines go to startupOutput and the rest to startupErrors. The line breaks put back
        // here matter: tests search for several neighbouring lines as one string, which also pins
        // their order.
        for (const LogCapture::Kept& line : log.lines)
            (line.level == LogLevel::Debug ? startupOutput : startupErrors) += line.text + '\n';
    }
    // Set-up in reverse: the runtime stops while the folder it was started from is still held.
    void TearDown() override {
        ScriptHost::StopRuntime();
        folder.reset();
    }

    // Static, so that fixtures and tests reach the folder and the start-up texts through the class
    // name, without the environment object.
    static inline std::unique_ptr<ScriptGameFolder> folder;
    static inline std::string startupOutput;
    static inline std::string startupErrors;
};

// Runs during static initialization, before the tests start. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may delete it.
const auto* environment = testing::AddGlobalTestEnvironment(new ScriptRuntimeEnvironment);

class ScriptHostTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls into a runtime
    // that did not start. The message carries what the start reported.
    void SetUp() override { ASSERT_TRUE(ScriptHost::IsRunning()) << ScriptRuntimeEnvironment::startupErrors; }
    // The scene ends first, because that calls OnExit on scripts whose entities must still exist.
    // The trace is cleared last, since those OnExit calls write to it. The coordinator and the
    // stored field values are process-wide, and entity ids begin at 0 again in the next test, so
    // leftovers would reach its entities.
    void TearDown() override {
        ScriptHost::EndScene();
        RunningGame().coordinator.ResetAll();
        RunningGame().fieldValues.clear();
        TraceLines().clear();
    }

    // Writes the scene under the game's Assets and loads it into the process-wide coordinator.
    void LoadScene(const std::string& entitiesJson) {
        // Entities get their ids from their place in the list, starting at 0, because TearDown has
        // reset the coordinator. The tests address them by these numbers. Loading starts no
        // script: a test calls StartSceneScripts when it is ready.
        ScriptRuntimeEnvironment::folder->Folder().Write("Assets/Scenes/Test.scene",
                                                         "{\"Entities\": [" + entitiesJson + "]}");
        LoadSceneFile("../Assets/Scenes/Test.scene", RunningStore());
    }

    // Reads a field's raw bytes from the script object and views them as T. The caller must pick a
    // T that matches the field's layout, is trivially copyable and fits in FieldBufferSize. A
    // smaller T gives the leading part: a float read from a Vector4 is its first component.
    // Without an instance the expectation fails and the result is zero, so the test goes on
    // without dereferencing null.
    template <typename T> static T Read(Entity entity, const std::string& field) {
        std::uint8_t buffer[FieldBufferSize] = {};
        auto instance = ScriptHost::GetInstance(entity);
        EXPECT_TRUE(instance && instance->ReadField(field, buffer)) << field;
        T value{};
        // Copying the bytes avoids reading the buffer through a pointer of another type, which its
        // alignment may not allow.
        std::memcpy(&value, buffer, sizeof value);
        return value;
    }
};

// An entity with nothing but a script. Both arguments are pasted into the JSON as they are, so
// parameters must be a complete JSON object; the default one stores no field values.
std::string Script(const std::string& className, const std::string& parameters = "{}") {
    return R"({"Components": {"ScriptComponent": {"className": ")" + className + R"(", "parameters": )" + parameters +
           "}}}";
}

TEST(FieldTypes, NamesParseExactlyAndRoundTrip) {
    // Takes in None (0) up to the last named value, 16. The value after it, 17, is used below to
    // show that a number outside the enum is named "None".
    for (std::uint32_t value = 0; value <= 16; ++value) {
        const auto type = static_cast<FieldType>(value);
        EXPECT_EQ(ParseFieldType(FieldTypeName(type)), type) << FieldTypeName(type);
    }
    EXPECT_EQ(ParseFieldType("Vector3"), FieldType::Vector3);
    // The number is pinned as well as the name, so a reordering of the enum that still round-trips
    // fails here.
    EXPECT_EQ(static_cast<std::uint32_t>(ParseFieldType("Vector3")), 14u);
    // Parsing is exact: another case or a trailing space gives None, not the nearest type.
    EXPECT_EQ(ParseFieldType("float"), FieldType::None);
    EXPECT_EQ(ParseFieldType("Float "), FieldType::None);
    EXPECT_STREQ(FieldTypeName(static_cast<FieldType>(17)), "None");
    // The managed table is smaller than the enum: 15 entries against 17 values. A managed type
    // without an entry, such as System.SByte, becomes a field of type None.
    EXPECT_EQ(ManagedTypeTable().size(), 15u);
    EXPECT_EQ(ManagedTypeTable().at("System.Byte"), FieldType::Byte);
    EXPECT_FALSE(ManagedTypeTable().contains("System.SByte"));
}

TEST_F(ScriptHostTest, DiscoversScriptClassesEnumsAndClassesNestedInPhysics) {
    for (const char* name : {"Tests.Lifecycle", "Tests.Thrower", "Tests.ThrowingConstructor", "Tests.NeedsArguments",
                             "Tests.AbstractScript", "Tests.FieldExample", "Tests.Direction", "NestedScript",
                             "Tests.LifecycleChild", "Tests.WrongUpdate", "Tests.FieldTrio", "Tests.LayoutProbe",
                             "Tests.InitChanger", "Tests.UpdateChanger", "Tests.TriggerChanger", "Tests.FrameThrower"})
        EXPECT_TRUE(ScriptHost::HasClass(name)) << name;
    // A class nested in ScriptCore.Physics is known by its bare name only, neither by its full
    // path nor by a part of it. Other classes need their namespace, so plain "Lifecycle" is not
    // found.
    for (const char* name : {"ScriptCore.Entity", "Probe.Trace", "ScriptCore.Physics", "ScriptCore.Physics.NestedScript",
                             "Physics.NestedScript", "Lifecycle"})
        EXPECT_FALSE(ScriptHost::HasClass(name)) << name;
    // The first loop names 16 classes, so this count proves that no further class was registered.
    // A script class added to the test assembly has to be added to both.
    EXPECT_EQ(ScriptHost::ClassCount(), 16u);

    // Being listed is not enough: the bare name of the nested class must also work in a scene and
    // lead to a running script.
    LoadScene(Script("NestedScript") + "," + Script("Tests.LayoutProbe"));
    StartSceneScripts(RunningGame().coordinator);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"nested-init 0", "sizes 52 8 12 16 32 40"}));
}

TEST_F(ScriptHostTest, FieldTableKeepsNonPrivateFieldsWithTheirTypes) {
    auto fieldClass = ScriptHost::GetClass("Tests.FieldExample");
    ASSERT_TRUE(fieldClass);
    std::map<std::string, FieldType> recorded;
    // The table is copied into a plain map of types and compared as a whole, so a field too many
    // fails just as a missing one does. That is how the absence of private fields is checked.
    for (const auto& [name, descriptor] : fieldClass->fieldTable) {
        EXPECT_EQ(descriptor.name, name);
        EXPECT_NE(descriptor.fieldHandle, nullptr);
        recorded[name] = descriptor.type;
    }
    // Being in the table does not mean a field takes values: label, counter and Limit are listed
    // here, yet the stored-values test shows their reads and writes refused. Type None does not
    // rule it out either, as heading, an enum, does take an integer.
    const std::map<std::string, FieldType> expected{
        {"speed", FieldType::Float},        {"speedBits", FieldType::Float},  {"label", FieldType::None},
        {"guarded", FieldType::Double},     {"shared", FieldType::ULong},     {"offset", FieldType::Vector3},
        {"tint", FieldType::Vector4},       {"flag", FieldType::Bool},        {"small", FieldType::Short},
        {"smallUnsigned", FieldType::UShort}, {"letter", FieldType::Char},    {"raw", FieldType::Byte},
        {"wide", FieldType::Long},          {"unsignedInt", FieldType::UInt}, {"signedByte", FieldType::None},
        {"heading", FieldType::None},       {"counter", FieldType::Int},      {"Limit", FieldType::Int},
        {"partner", FieldType::Entity},
    };
    EXPECT_EQ(recorded, expected);
    const std::string& out = ScriptRuntimeEnvironment::startupOutput;
    // An unsupported type gives two lines, first the unknown managed type and then the field with
    // type None. The search text spans two such fields, so it also pins that they follow one
    // another.
    EXPECT_NE(out.find("Unknown Type: System.SByte\nsignedByte Type: None\nUnknown Type: Tests.Direction\nheading Type: None\n"),
              std::string::npos)
        << out;
}

TEST_F(ScriptHostTest, PublicFloatPrivateIntPublicStringGiveTwoFieldsAndThreeLines) {
    auto trio = ScriptHost::GetClass("Tests.FieldTrio");
    ASSERT_TRUE(trio);
    ASSERT_EQ(trio->fieldTable.size(), 2u);
    EXPECT_EQ(trio->fieldTable.at("speed").type, FieldType::Float);
    EXPECT_EQ(trio->fieldTable.at("label").type, FieldType::None);
    const std::string& out = ScriptRuntimeEnvironment::startupOutput;
    // Three lines for two fields: one for the float, two for the string, whose type is unknown.
    // The private field adds none.
    EXPECT_NE(out.find("speed Type: Float\nUnknown Type: System.String\nlabel Type: None\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos);
}

TEST_F(ScriptHostTest, StoredValuesReachTheirFieldsAsTheLoaderWroteThem) {
    // Several values sit at the edge of their type, to catch a detour through a narrower or signed
    // one: 18446744073709551615 is the largest 64-bit unsigned value, 4000000000 is above the
    // signed 32-bit limit of 2147483647, and -5000000000 does not fit in 32 bits. Entity 1, the
    // Lifecycle script at the end, is there for partner to refer to.
    LoadScene(Script("Tests.FieldExample", R"({
        "speed": {"type": "Float", "value": 2.5},
        "speedBits": {"type": "Int", "value": 1078530011},
        "guarded": {"type": "Double", "value": -0.125},
        "shared": {"type": "ULong", "value": 18446744073709551615},
        "flag": {"type": "Bool", "value": true},
        "small": {"type": "Short", "value": -2},
        "smallUnsigned": {"type": "UShort", "value": 65535},
        "wide": {"type": "Long", "value": -5000000000},
        "unsignedInt": {"type": "UInt", "value": 4000000000},
        "offset": {"type": "Vector3", "value": {"x": 7, "y": 8, "z": 9}},
        "heading": {"type": "Int", "value": 1},
        "label": {"type": "None", "value": 0},
        "counter": {"type": "Int", "value": 9},
        "Limit": {"type": "Int", "value": 9},
        "hidden": {"type": "Int", "value": 9},
        "partner": {"type": "Entity", "value": 1}
    })") + "," + Script("Tests.Lifecycle"));
    StartSceneScripts(RunningGame().coordinator);

    EXPECT_EQ(Read<float>(0, "speed"), 2.5f);
    // The stored type is Int while the field is a float. 1078530011 is 0x40490FDB, the bit pattern
    // of the float nearest to pi; a numeric conversion would have given about 1.08 billion
    // instead.
    EXPECT_EQ(Read<float>(0, "speedBits"), 3.14159274f);  // the integer's bits, unchanged
    EXPECT_EQ(Read<double>(0, "guarded"), -0.125);
    EXPECT_EQ(Read<std::uint64_t>(0, "shared"), 18446744073709551615ull);
    EXPECT_EQ(Read<std::uint8_t>(0, "flag"), 1);
    EXPECT_EQ(Read<std::int16_t>(0, "small"), -2);
    EXPECT_EQ(Read<std::uint16_t>(0, "smallUnsigned"), 65535);
    EXPECT_EQ(Read<std::int64_t>(0, "wide"), -5000000000ll);
    EXPECT_EQ(Read<std::uint32_t>(0, "unsignedInt"), 4000000000u);
    // The field table gives heading the type None, but an enum is stored as its integer, so the
    // four bytes of the stored Int land in it.
    EXPECT_EQ(Read<std::int32_t>(0, "heading"), 1);
    EXPECT_EQ(Read<std::uint32_t>(0, "partner"), 1u);  // the script object of entity 1, read back as its id
    // The loader keeps no vector values: the field's initial (1, 2, 3) becomes zero.
    struct Vector3Value { float x, y, z; };
    const auto offset = Read<Vector3Value>(0, "offset");
    EXPECT_EQ(offset.x, 0.0f);
    EXPECT_EQ(offset.z, 0.0f);
    // Untouched: the default value of tint stays.
    EXPECT_EQ(Read<float>(0, "tint"), 0.5f);

    // References other than Entity, static and constant fields and unknown names take no raw bytes.
    auto instance = ScriptHost::GetInstance(0);
    const std::uint8_t zeros[FieldBufferSize] = {};
    std::uint8_t buffer[FieldBufferSize] = {};
    // The scene above stores values for the first four of these names. Their refusal did not keep
    // the other fields of the same object from being set.
    for (const char* name : {"label", "counter", "Limit", "hidden", "missing"}) {
        EXPECT_FALSE(instance->WriteField(name, zeros)) << name;
        EXPECT_FALSE(instance->ReadField(name, buffer)) << name;
    }
}

TEST_F(ScriptHostTest, LifecycleRunsConstructorsThenFieldsThenInitsThenUpdates) {
    // Ids by position: 0 Lifecycle, 1 Thrower, 2 Lifecycle, 3 ThrowingConstructor, 4
    // NeedsArguments, 5 Unknown, 6 no components, 7 AbstractScript, 8 Direction, 9 LifecycleChild,
    // 10 and 11 WrongUpdate. The expected trace and messages below use these numbers, so a new
    // entity belongs at the end.
    LoadScene(Script("Tests.Lifecycle", R"({
                  "speed": {"type": "Float", "value": 2.5},
                  "count": {"type": "Int", "value": 7},
                  "direction": {"type": "Vector2", "value": {"x": 1, "y": 1}},
                  "target": {"type": "Entity", "value": 2}})") +
              "," + Script("Tests.Thrower") + "," +
              Script("Tests.Lifecycle", R"({"speed": {"type": "Float", "value": 1.5}})") + "," +
              Script("Tests.ThrowingConstructor") + "," + Script("Tests.NeedsArguments") + "," +
              Script("Tests.Unknown") + ", {}," + Script("Tests.AbstractScript") + "," + Script("Tests.Direction") + "," +
              Script("Tests.LifecycleChild") + "," + Script("Tests.WrongUpdate") + "," + Script("Tests.WrongUpdate"));

    // The capture spans the start and both frames, so that the counts below can tell a message
    // given once from one given per frame.
    testing::internal::CaptureStderr();
    StartSceneScripts(RunningGame().coordinator);
    UpdateSceneScripts(RunningGame().coordinator, 0.5f);
    UpdateSceneScripts(RunningGame().coordinator, 0.25f);
    const std::string errors = testing::internal::GetCapturedStderr();

    // Entity 0 stores a vector, which the loader turns into zero, so its direction is (0, 0);
    // entities 2 and 9 store none and keep the (3, 4) of the class. Entity 1 throws in OnInit but
    // is still updated in both frames, unlike entity 3, whose constructor threw. The WrongUpdate
    // entities leave no line.
    const std::vector<std::string> expected{
        // Each parameterless constructor runs before the entity id is handed over.
        "ctor 4294967295 speed=0",
        "ctor 4294967295 speed=0",
        "ctor 4294967295 speed=0",
        // Field values and ids are in place before the first OnInit; the target was built later than
        // its referrer and is still found.
        "init 0 speed=2.5 count=7 direction=(0, 0) target=Lifecycle:2",
        "init-throw 1",
        "init 2 speed=1.5 count=0 direction=(3, 4) target=null",
        // Entity 3's constructor threw: its object is dropped, neither OnInit nor OnUpdate runs.
        "init 9 speed=0 count=0 direction=(3, 4) target=null",
        "update 0 0.5",
        "update-throw 1",
        "update 2 0.5",
        "update 9 0.5",
        "update 0 0.25",
        "update-throw 1",
        "update 2 0.25",
        "update 9 0.25",
    };
    EXPECT_EQ(TraceLines(), expected);
    // The six are entities 0, 1, 2, 9, 10 and 11. A wrong OnUpdate or a throwing OnInit does not
    // cost an entity its object; a class that cannot be built does.
    EXPECT_EQ(ScriptHost::InstanceCount(), 6u);
    EXPECT_FALSE(ScriptHost::GetInstance(3));
    // Objects of one script class share a single class record.
    EXPECT_EQ(ScriptHost::GetInstance(0)->classRef, ScriptHost::GetInstance(2)->classRef);

    EXPECT_NE(errors.find("[ScriptHost] error: Exception in Tests.Thrower.OnInit (entity 1): "
                          "System.InvalidOperationException: thrown by entity 1"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("at Tests.Thrower.OnInit"), std::string::npos) << errors;
    EXPECT_NE(errors.find("System.ArgumentException: constructor refused"), std::string::npos) << errors;
    EXPECT_NE(errors.find("[ScriptHost] error: Entity 3 gets no script: the constructor of Tests.ThrowingConstructor "
                          "threw; its other methods are not called"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Entity 4 gets no script: class Tests.NeedsArguments cannot be instantiated (it has no "
                          "parameterless constructor)"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("class Tests.AbstractScript cannot be instantiated (it is abstract)"), std::string::npos);
    EXPECT_NE(errors.find("class Tests.Direction cannot be instantiated (it does not derive from ScriptCore.Entity)"),
              std::string::npos);
    EXPECT_NE(errors.find("names the script class \"Tests.Unknown\", which the game assembly does not have"),
              std::string::npos)
        << errors;
    // A failure repeated every frame, and a wrong OnUpdate of a class, are reported once.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1)) ++n;
        return n;
    };
    // The trace shows this exception thrown in both frames, so one report means the second was
    // held back.
    EXPECT_EQ(count("Exception in Tests.Thrower.OnUpdate (entity 1): System.Exception: update failed"), 1u) << errors;
    // Two entities of this class over two frames give four occasions to report it, and one message
    // comes out.
    EXPECT_EQ(count("Tests.WrongUpdate.OnUpdate must take one float"), 1u) << errors;
    // An object that could not be built is not tried again in the same scene start.
    EXPECT_EQ(count("constructor refused"), 1u) << errors;
    EXPECT_EQ(count("Entity 4 gets no script"), 1u) << errors;

    // A scene's end calls OnExit in entity order (a throwing one does not stop the rest), then drops
    // the instances: no more calls reach the scripts.
    TraceLines().clear();
    testing::internal::CaptureStderr();
    ScriptHost::EndScene();
    const std::string exitErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"exit 0 speed=2.5 x=0", "exit-throw 1", "exit 2 speed=1.5 x=0",
                                                      "exit 9 speed=0 x=0"}));
    EXPECT_NE(exitErrors.find("Exception in Tests.Thrower.OnExit (entity 1): System.Exception: exit failed"),
              std::string::npos)
        << exitErrors;
    // The entities and their script components are still in the coordinator, so the update walk
    // still meets them. It is the missing instances that keep the calls from reaching a script.
    TraceLines().clear();
    UpdateSceneScripts(RunningGame().coordinator, 0.5f);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(ScriptHost::GetManagedObject(0), nullptr);
}

TEST_F(ScriptHostTest, OnlyLivingEntitiesGetInstances) {
    LoadScene(Script("Tests.Lifecycle") + "," + Script("Tests.Lifecycle") + "," + Script("Tests.Lifecycle"));
    // Destroyed between load and start, so entity 0 still had its script component when the scene
    // was read. The remaining ids do not move up: the instances belong to 1 and 2.
    RunningGame().coordinator.DestroyEntity(0);  // the walk visits the living ids 1 and 2
    StartSceneScripts(RunningGame().coordinator);
    EXPECT_EQ(ScriptHost::InstanceCount(), 2u);
    EXPECT_FALSE(ScriptHost::GetInstance(0));
    EXPECT_TRUE(ScriptHost::GetInstance(1));
    EXPECT_TRUE(ScriptHost::GetInstance(2));
    TraceLines().clear();
    // These calls skip the walk over living entities and name the id directly. For an id without
    // an instance they do nothing.
    ScriptHost::CallUpdate(0, 0.5f);
    ScriptHost::CallInit(0);
    EXPECT_TRUE(TraceLines().empty());
}

// A box of 20 by 20 centred on (x, y). The position is written to the transform, the body and the
// collider corners alike, so the three agree from the first step. An empty class name leaves the
// script component out; the trigger flag does not depend on it.
std::string Body(const std::string& className, float x, float y, bool trigger) {
    const std::string pos = R"({"x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) + "}";
    const std::string min = R"({"x": )" + std::to_string(x - 10) + R"(, "y": )" + std::to_string(y - 10) + "}";
    const std::string max = R"({"x": )" + std::to_string(x + 10) + R"(, "y": )" + std::to_string(y + 10) + "}";
    std::string components = R"("Transform": {"position": {"x": )" + std::to_string(x) + R"(, "y": )" +
                             std::to_string(y) + R"(, "z": 0.0}, "scale": {"x": 1.0, "y": 1.0, "z": 1.0}},)" +
                             R"("Rigidbody2D": {"pos": )" + pos + R"(, "mass": 1.0},)" +
                             R"("AABBCollider2D": {"min": )" + min + R"(, "max": )" + max +
                             R"(, "isTrigger": )" + (trigger ? "true" : "false") + "}";
    if (!className.empty()) components += R"(, "ScriptComponent": {"className": ")" + className + R"("})";
    return "{\"Components\": {" + components + "}}";
}

TEST_F(ScriptHostTest, ContactEventsOfAPhysicsStepReachScriptsBeforeTheFramesUpdate) {
    // Two bodies overlapping side by side; two triggers over each other and over a body without a script.
    LoadScene(Body("Tests.Lifecycle", 100, 100, false) + "," + Body("Tests.Lifecycle", 115, 100, false) + "," +
              Body("Tests.Lifecycle", 600, 100, true) + "," + Body("", 605, 100, false) + "," +
              Body("Tests.Lifecycle", 595, 100, true));
    // On the x axis, entity 0 covers 90 to 110 and entity 1 covers 105 to 125: they overlap by 5
    // there but by the full 20 on y, so the contact normal lies along x. Trigger 2 covers 590 to
    // 610 and meets both body 3 (595 to 615) and trigger 4 (585 to 605).
    Coordinator& coordinator = RunningGame().coordinator;
    PhysicsSystem& physics = *RunningGame().systems.physicsSystem;
    // The physics step gets a key source that reports nothing pressed, so no real keyboard state
    // can move a body.
    physics.keyPressedSource = [](int) { return false; };
    StartSceneScripts(coordinator);
    // Drops the OnInit lines, so that the positions compared below belong to this one step and
    // frame.
    TraceLines().clear();

    physics.Update(1.0 / 60.0);
    UpdateSceneScripts(coordinator, 1.0f / 60.0f);

    const int firstUpdate = FindTrace("update ");
    // Fatal, because the order checks below compare against this position and would mean nothing
    // without it.
    ASSERT_GE(firstUpdate, 0);
    // One step gives a new contact both its enter and its stay event. In a collision both scripts
    // are told, with normals of opposite sign, as each sees the other from its own side.
    for (const char* line : {"collision-enter 0 self=0 other=1 normal=(1, 0)", "collision-enter 1 self=1 other=0 normal=(-1, 0)",
                             "collision-stay 0 other=1", "collision-stay 1 other=0", "trigger-enter 2 other=Entity:3",
                             "trigger-stay 2 other=3", "trigger-enter 2 other=Lifecycle:4", "trigger-enter 4 other=Lifecycle:2"}) {
        const int index = FindTrace(line);
        // A missing line has a negative index, which would pass the order check that follows, so
        // its presence is checked separately.
        EXPECT_GE(index, 0) << line;
        EXPECT_LT(index, firstUpdate) << line;
    }
    // A trigger names a scripted partner by its script object, any other by a plain handle (above).

    // Pulled apart, the contact ages out and ends.
    coordinator.GetComponent<Rigidbody2D>(1).pos = {1500, 900};
    // Clears the speed the collision may have given the body, so that it stays where it was put.
    coordinator.GetComponent<Rigidbody2D>(1).vel = {0, 0};
    TraceLines().clear();
    // Several steps, because a contact may outlive the separation for a while; the test does not
    // fix in which step it ends. No script update runs here, so the exit events come from the
    // physics step itself.
    for (int step = 0; step < 6; ++step) physics.Update(1.0 / 60.0);
    EXPECT_GE(FindTrace("collision-exit 0 other=1"), 0);
    EXPECT_GE(FindTrace("collision-exit 1 other=0"), 0);
}

}  // namespace

// A class the game assembly does not have is named once, with the classes closest to it; its
// entities run without a script and the rest of the scene runs.
TEST_F(ScriptHostTest, AnUnknownClassIsNamedOnceWithTheNearestClasses) {
    LoadScene(Script("Tests.Lifecyle") + "," + Script("Tests.Lifecyle") + "," + Script("Tests.Lifecycle"));
    testing::internal::CaptureStderr();
    StartSceneScripts(RunningGame().coordinator);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The expected text stops after the first suggestion, so the class with the smallest
    // difference must come first, while further names may follow it.
    const std::string line = "[ScriptHost] warning: entity 0 names the script class \"Tests.Lifecyle\", which the game "
                             "assembly does not have; its entities run without a script; did you mean \"Tests.Lifecycle\"";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    // Entity 1 names the same missing class and gets no script either, but no message of its own.
    EXPECT_EQ(errors.find("entity 1 names"), std::string::npos) << "once per class: " << errors;
    EXPECT_EQ(ScriptHost::GetInstance(0), nullptr);
    // The correctly named script after the two failures is still built.
    EXPECT_NE(ScriptHost::GetInstance(2), nullptr);
}
