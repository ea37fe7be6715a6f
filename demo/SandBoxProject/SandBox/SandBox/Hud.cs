using ScriptCore;

namespace SandBox
{
    // The text line at the top of the screen: collected coins and frames per second.
    public class Hud : Entity
    {
        public int coins;

        UI ui;
        float sinceRefresh = 1.0f;

        void OnInit()
        {
            ui = GetComponent<UI>();
            Refresh();
        }

        void OnUpdate(float seconds)
        {
            sinceRefresh += seconds;
            if (sinceRefresh >= 0.5f) Refresh();
        }

        public void CoinCollected()
        {
            coins++;
            Refresh();
        }

        void Refresh()
        {
            sinceRefresh = 0.0f;
            if (ui != null) ui.SetText("Coins: " + coins + "   FPS: " + (int)Application.FramesPerSecond);
        }
    }

    // The closing screen: Enter plays again, Escape quits.
    public class FinishScreen : Entity
    {
        string playScene = "../Assets/Scenes/Play.scene";
        string physicsScene = "../Assets/Scenes/Physics.scene";
        string spritesScene = "../Assets/Scenes/Sprites.scene";

        void OnUpdate(float seconds)
        {
            if (Input.IsKeyPressed(KeyCode.Enter) || Input.IsGamepadButtonPressed(GamepadButton.Start))
                Scene.Change(playScene);
            else if (Input.IsKeyPressed(KeyCode.D1))
                Scene.Change(physicsScene);
            else if (Input.IsKeyPressed(KeyCode.D2))
                Scene.Change(spritesScene);
            else if (Input.IsKeyPressed(KeyCode.Escape))
                Application.Quit();
        }
    }

    // The playground scenes (physics, sprite layers): Backspace goes back to the title.
    public class BackToTitle : Entity
    {
        string titleScene = "../Assets/Scenes/Main.scene";

        void OnUpdate(float seconds)
        {
            if (Input.IsKeyPressed(KeyCode.Backspace) || Input.IsGamepadButtonPressed(GamepadButton.Back))
                Scene.Change(titleScene);
        }
    }
}
