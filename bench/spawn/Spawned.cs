using ScriptCore;

namespace Bench
{
    // The script of every entity the spawn benchmark makes: counts its starts and reads its scene value.
    public class Spawned : Entity
    {
        public int weight;
        public int inits;

        void OnInit() { inits += weight; }
    }
}
