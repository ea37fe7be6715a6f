using ScriptCore;

namespace SandBox
{
    // The title menu: buttons are UI images picked under the mouse in the UI picking image; the one
    // under the cursor lights up, a click opens its scene. The keys of the title screen work too.
    public class TitleMenu : Entity
    {
        // Render target 12 holds the UI images alone, drawn in their entity id colours.
        const int UIPickingTarget = 12;
        const string ButtonTexture = "1a2960e2e54-e5ff223aec99b0db-f5452a21637eb047";
        const string HoverTexture = "1a2960e2e58-91d4a6e0c2f37b58-0e6f2b9d4c1a8e73";

        static readonly string[] ButtonNames = { "Play Button", "Physics Button", "Sprites Button", "Quit Button" };
        // null: the button quits.
        static readonly string[] ButtonScenes =
        {
            "../Assets/Scenes/Play.scene", "../Assets/Scenes/Physics.scene", "../Assets/Scenes/Sprites.scene", null
        };

        uint[] buttons = new uint[ButtonNames.Length];
        // The button lit up, -1 for none.
        public int hovered = -1;

        void OnInit()
        {
            for (int i = 0; i < ButtonNames.Length; i++) buttons[i] = Scene.FindEntityByName(ButtonNames[i]);
        }

        void OnUpdate(float seconds)
        {
            int under = IndexOf(Renderer.GetClickedEntity(UIPickingTarget));
            if (under != hovered)
            {
                Light(hovered, false);
                Light(under, true);
                hovered = under;
            }
            if (under >= 0 && Input.IsMouseButtonPressed(MouseButton.Button1)) { Activate(under); return; }

            if (Input.IsKeyPressed(KeyCode.Enter) || Input.IsGamepadButtonPressed(GamepadButton.Start)) Activate(0);
            else if (Input.IsKeyPressed(KeyCode.D1)) Activate(1);
            else if (Input.IsKeyPressed(KeyCode.D2)) Activate(2);
            else if (Input.IsKeyPressed(KeyCode.Escape)) Activate(3);
        }

        int IndexOf(uint entity)
        {
            for (int i = 0; i < buttons.Length; i++)
                if (buttons[i] != Scene.NoEntity && buttons[i] == entity) return i;
            return -1;
        }

        void Light(int index, bool on)
        {
            if (index < 0 || buttons[index] == Scene.NoEntity) return;
            Renderer renderer = new Entity(buttons[index]).GetComponent<Renderer>();
            if (renderer != null) renderer.SetTexture(on ? HoverTexture : ButtonTexture);
        }

        static void Activate(int index)
        {
            if (ButtonScenes[index] == null) Application.Quit();
            else Scene.Change(ButtonScenes[index]);
        }
    }
}
