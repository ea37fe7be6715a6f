using Core;
using ScriptCore;

namespace Bench
{
    // A typical small per-frame script: integrates a position from a velocity.
    public class Mover : Entity
    {
        public Vector2 position;
        public Vector2 velocity = new Vector2(3.0f, -1.5f);
        public float elapsed;

        void OnUpdate(float seconds)
        {
            position += velocity * seconds;
            elapsed += seconds;
        }
    }
}
