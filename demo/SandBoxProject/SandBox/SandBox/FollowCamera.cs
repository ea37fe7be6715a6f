using Core;
using ScriptCore;

namespace SandBox
{
    // A camera that glides after the entity named "Player", keeping its own z, and never shows
    // anything outside the level's bounds (world units). Bounds narrower than the view centre it.
    public class FollowCamera : Entity
    {
        // Fraction of the remaining distance covered per second (1 = snap).
        public float followRate = 6.0f;
        public float zoom = 1.0f;
        // Where the camera looks relative to the target (world units; up is positive).
        public float offsetX = 0.0f;
        public float offsetY = 150.0f;
        // The level's edges; left >= right (or bottom >= top) leaves that axis unbounded.
        public float left = 0.0f;
        public float right = 0.0f;
        public float bottom = 0.0f;
        public float top = 0.0f;

        // What the camera spans at zoom 1.
        const float ViewWidth = 1920.0f, ViewHeight = 1080.0f;

        string targetName = "Player";

        Transform self;
        Transform target;

        void OnInit()
        {
            self = GetComponent<Transform>();
            Entity found = FindByName(targetName);
            if (found != null) target = found.GetComponent<Transform>();
            Camera camera = GetComponent<Camera>();
            if (camera != null && zoom > 0.0f) camera.SetZoom(zoom);
            // The first picture already shows the target.
            if (self != null && target != null)
                self.Translation = new Vector3(Clamped(Goal()), self.Translation.Z);
        }

        void OnUpdate(float seconds)
        {
            if (self == null || target == null) return;
            Vector3 from = self.Translation;
            float t = followRate * seconds;
            if (t > 1.0f) t = 1.0f;
            Vector2 xy = Clamped(Vector2.Lerp(from.XY, Clamped(Goal()), t));
            self.Translation = new Vector3(xy, from.Z);
        }

        Vector2 Goal() { return target.Translation.XY + new Vector2(offsetX, offsetY); }

        Vector2 Clamped(Vector2 centre)
        {
            float scale = zoom > 0.0f ? 1.0f / zoom : 1.0f;
            return new Vector2(ClampAxis(centre.X, left, right, ViewWidth * scale / 2),
                               ClampAxis(centre.Y, bottom, top, ViewHeight * scale / 2));
        }

        static float ClampAxis(float centre, float low, float high, float halfView)
        {
            if (low >= high) return centre;
            if (high - low <= 2 * halfView) return (low + high) / 2;
            if (centre < low + halfView) return low + halfView;
            if (centre > high - halfView) return high - halfView;
            return centre;
        }
    }
}
