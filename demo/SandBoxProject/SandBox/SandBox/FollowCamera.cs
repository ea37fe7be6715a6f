using Core;
using ScriptCore;

namespace SandBox
{
    // A camera that glides after the entity named by targetName, keeping its own z.
    public class FollowCamera : Entity
    {
        // Fraction of the remaining distance covered per second (1 = snap).
        public float followRate = 6.0f;
        public float zoom = 1.0f;
        // Where the camera looks relative to the target (world units; up is positive).
        public float offsetX = 0.0f;
        public float offsetY = 150.0f;

        string targetName = "Player";

        Transform self;
        Transform target;

        void OnInit()
        {
            self = GetComponent<Transform>();
            Entity found = FindByName(targetName);
            if (found != null) target = found.GetComponent<Transform>();
            Camera camera = GetComponent<Camera>();
            if (camera != null) camera.SetZoom(zoom);
        }

        void OnUpdate(float seconds)
        {
            if (self == null || target == null) return;
            Vector3 from = self.Translation;
            Vector3 to = target.Translation;
            float t = followRate * seconds;
            if (t > 1.0f) t = 1.0f;
            Vector2 goal = to.XY + new Vector2(offsetX, offsetY);
            Vector2 xy = Vector2.Lerp(from.XY, goal, t);
            self.Translation = new Vector3(xy, from.Z);
        }
    }
}
