using ScriptCore;

namespace Machines
{
    // Gives itself a machine in OnInit and reports the machine's state every frame.
    public class Walker : Entity
    {
        public bool hasMachine;
        public int state; // 0 none, 1 Idle, 2 Move
        StateMachine machine;

        void OnInit()
        {
            machine = AddStateMachine();
            hasMachine = machine != null;
            machine.AddState("Walk"); // an empty machine takes Idle instead
            machine.AddState("Move");
            machine.ChangeState("Idle");
        }

        void OnUpdate(float seconds)
        {
            string current = machine.CurrentState;
            state = current == "Idle" ? 1 : current == "Move" ? 2 : 0;
        }
    }

    // A transition added from C# fires on the machine's next update.
    public class Switcher : Entity
    {
        public int state;
        StateMachine machine;

        void OnInit()
        {
            machine = AddStateMachine();
            machine.AddState("Idle");
            machine.AddState("Move");
            machine.AddTransition("Idle", "Move");
            machine.ChangeState("Idle");
        }

        void OnUpdate(float seconds) { state = machine.CurrentState == "Move" ? 2 : machine.CurrentState == "Idle" ? 1 : 0; }
    }

    // Asks for a machine of an entity that does not exist.
    public class Stranger : Entity
    {
        public bool gotMachine = true;
        void OnInit() { gotMachine = StateMachine.Create(1999) != null; }
    }
}
