// Entity state machines through the state machine system, over a fresh game context per case, with
// the built-in states the context files in the factory.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
// GLFW after the GL loader the context brings in, for the key codes.
#include <GLFW/glfw3.h>

#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "statemachine/StateMachineRecord.h"
#include "statemachine/StateMachineSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// One case's world. The order of the members matters: `game` must exist before `world` refers into
// it, and before RunningGame() is asked for the system that has to work on this same context.
struct Machines {
    GameContext game;
    Coordinator& world = game.coordinator;
    StateMachineSystem& system = *RunningGame().systems.stateMachineSystem;
    Entity entity = world.CreateEntity();

    // Each case starts with a machine that has no states and no current state.
    Machines() { system.GiveMachine(entity); }
    // Leaves both states filed but neither entered: the current state is still "None" until Init
    // or a TriggerTransition.
    void IdleAndMove() {
        system.AddState(entity, "Idle"); // the first one makes Idle whatever it asks for
        system.AddState(entity, "Move");
    }
    void Key(int action) { game.input.OnKey(GLFW_KEY_MINUS, action); }
};

// One row of the table: `setUp` brings the machine into position, `act` is the step under test,
// and the last two fields are its exact output and the state it ends in.
struct Case {
    const char* name;
    std::function<void(Machines&)> setUp; // not printed
    std::function<void(Machines&)> act;   // what it prints is compared
    const char* printed;
    const char* currentState;
};

const Case Cases[] = {
    {"the first AddState adds Idle whatever it asks for", [](Machines&) {},
     [](Machines& m) { m.system.AddState(m.entity, "Move"); },
     "No states found. Initializing with IdleState.\n", "None"},
    {"a second AddState makes the named state through the factory", [](Machines& m) { m.system.AddState(m.entity, "Move"); },
     [](Machines& m) {
         m.system.AddState(m.entity, "Idle");
         m.system.AddState(m.entity, "Move");
         // There is no current state to leave, so only the entering line is printed.
         m.system.TriggerTransition(m.entity, "Move");
     },
     "Entering Move State\n", "Move"},
    {"an unknown name is refused with a warning, and cannot be entered", [](Machines& m) { m.IdleAndMove(); },
     [](Machines& m) {
         m.system.AddState(m.entity, "Jump");
         // The refused state was never filed, so this prints nothing more and the current state
         // stays "None".
         m.system.TriggerTransition(m.entity, "Jump");
     },
     "Warning: Attempted to add unknown state: Jump\n", "None"},
    {"only the first of two firing transitions is taken",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.TriggerTransition(m.entity, "Idle");
         m.system.AddTransition(m.entity, "Idle", "Move");
         // "Other" is not among the machine's states. Had this transition been taken, the machine
         // would end in "None" and not in "Move".
         m.system.AddTransition(m.entity, "Idle", "Other");
     },
     [](Machines& m) { m.system.Update(0.016); }, "Exiting Idle State\nEntering Move State\n", "Move"},
    {"a firing transition replaces the state's update, the next update runs the new state",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.TriggerTransition(m.entity, "Idle");
         m.system.AddTransition(m.entity, "Idle", "Move");
     },
     [](Machines& m) {
         // The first update spends itself on the transition, so "Updating Idle State" is missing
         // from the output; the second one updates Move.
         m.system.Update(0.016);
         m.system.Update(0.016);
     },
     "Exiting Idle State\nEntering Move State\nUpdating Move State\n", "Move"},
    {"changing to the current state leaves and enters it again",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.TriggerTransition(m.entity, "Idle");
     },
     [](Machines& m) { m.system.TriggerTransition(m.entity, "Idle"); }, "Exiting Idle State\nEntering Idle State\n",
     "Idle"},
    {"scene start enters Idle even for an inactive entity, whose machine is then not updated",
     [](Machines& m) {
         m.IdleAndMove();
         m.world.SetActive(m.entity, false);
     },
     [](Machines& m) {
         m.system.Init();
         m.system.Update(0.016);
     },
     "Entering Idle State\n", "Idle"},
    {"scene start leaves a machine without Idle as it is",
     [](Machines& m) { m.system.MachineOf(m.entity)->AddState((*EntityStateFactory::Find("Move"))()); },
     [](Machines& m) { m.system.Init(); }, "", "None"},
    {"a transition to a state the machine lacks leaves it without a current state, updates then do nothing",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.TriggerTransition(m.entity, "Idle");
         // "Missing" can be named here without having been added; the gap shows only when the
         // transition fires.
         m.system.AddTransition(m.entity, "Idle", "Missing");
     },
     [](Machines& m) {
         // The first update leaves Idle and finds nothing to enter. The second has no current
         // state to run, so "Exiting Idle State" is all that is printed.
         m.system.Update(0.016);
         m.system.Update(0.016);
     },
     "Exiting Idle State\n", "None"},
    {"a machine with no current state stays idle", [](Machines& m) { m.IdleAndMove(); },
     [](Machines& m) { m.system.Update(0.016); }, "", "None"},
    {"the minus key switches Idle to Move inside Idle's update, a held key does not switch back",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.Init();
     },
     [](Machines& m) {
         // The key is pressed once and never released. The first update runs Idle, which switches
         // to Move; EndFrame uses up the press, so the second update runs Move without switching
         // back.
         m.Key(GLFW_PRESS);
         m.system.Update(0.016);
         m.game.input.EndFrame();
         m.system.Update(0.016);
     },
     "Updating Idle State\nExiting Idle State\nEntering Move State\nUpdating Move State\n", "Move"},
    {"an auto-repeat of the held minus key counts as a further press",
     [](Machines& m) {
         m.IdleAndMove();
         m.system.Init();
         m.Key(GLFW_PRESS);
         m.system.Update(0.016);
         // Uses up the first press, so that in `act` only the repeat can cause a switch.
         m.game.input.EndFrame();
     },
     [](Machines& m) {
         // The first update runs Move, which takes the repeat as a press and changes to Idle;
         // after EndFrame the second update runs Idle and stays there.
         m.Key(GLFW_REPEAT);
         m.system.Update(0.016);
         m.game.input.EndFrame();
         m.system.Update(0.016);
     },
     "Updating Move State\nExiting Move State\nEntering Idle State\nUpdating Idle State\n", "Idle"},
    {"an entity without a machine takes every call without effect",
     [](Machines& m) { m.world.RemoveComponent<StateMachineComponent>(m.entity); },
     [](Machines& m) {
         // Without a machine even the "No states found" message is not printed, and
         // GetCurrentState answers "None".
         m.IdleAndMove();
         m.system.AddTransition(m.entity, "Idle", "Move");
         m.system.TriggerTransition(m.entity, "Idle");
         m.system.Init();
         m.system.Update(0.016);
     },
     "", "None"},
};

class StateMachineCase : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(StateMachineCase, PrintsItsStatesAndEndsInTheExpectedOne) {
    const Case& c = GetParam();
    Machines machines;
    // Runs before the capture starts, so states entered here do not show up in `printed`.
    c.setUp(machines);
    std::string printed;
    {
        LogCapture out(LogLevel::Debug);
        c.act(machines);
        printed = out.Text();
    }
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(machines.system.GetCurrentState(machines.entity), c.currentState);
}

INSTANTIATE_TEST_SUITE_P(Machines, StateMachineCase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows no spaces or punctuation in these names, so just
                             // letters and digits are kept: "a machine with no current state stays
                             // idle" becomes "amachinewithnocurrentstatestaysidle". Two rows whose
                             // names differ only in the dropped characters would clash.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Component records move inside their packed array when another is removed; each machine still acts
// for its own entity.
TEST(StateMachineOwner, StaysTheEntityWhenRecordsMove) {
    Machines machines;
    const Entity second = machines.world.CreateEntity();
    machines.system.GiveMachine(second);
    for (Entity entity : {machines.entity, second}) {
        machines.system.AddState(entity, "Idle");
        machines.system.AddState(entity, "Move");
    }
    // Enters Idle in both machines; without a current state the key press below would have nothing
    // to switch.
    machines.system.Init();
    machines.world.RemoveComponent<StateMachineComponent>(machines.entity); // the second record moves

    // Fetched after the removal, because a pointer taken earlier would refer to the place the
    // record has moved from.
    EntityStateMachine* machine = machines.system.MachineOf(second);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(*machine->owner, second);
    machines.Key(GLFW_PRESS);
    LogCapture out(LogLevel::Debug);
    machines.system.Update(0.016);
    // The moved machine still reacts to the key, while the entity that lost its record reports
    // "None".
    EXPECT_EQ(machines.system.GetCurrentState(second), "Move");
    EXPECT_EQ(machines.system.GetCurrentState(machines.entity), "None");
}
