using ScriptCore;

namespace SandBox
{
    // A trigger box the player collects once: it disappears and counts on the HUD.
    public class Coin : Entity
    {
        public bool collected;

        public bool Collect()
        {
            if (collected) return false;
            collected = true;
            Active = false;
            Hud hud = FindByName("Hud") as Hud;
            if (hud != null) hud.CoinCollected();
            return true;
        }
    }

    // Touching it sends the player back to the start (see Player).
    public class Hazard : Entity
    {
    }

    // Reaching the goal loads the next scene. Contact events arrive in the middle of the physics step,
    // so the change waits for this script's next update.
    public class Goal : Entity
    {
        public bool reached;

        string nextScene = "../Assets/Scenes/Finish.scene";

        protected override void OnTriggerEnter(Entity other)
        {
            if (other is Player) reached = true;
        }

        void OnUpdate(float seconds)
        {
            if (reached) Scene.Change(nextScene);
        }
    }
}
