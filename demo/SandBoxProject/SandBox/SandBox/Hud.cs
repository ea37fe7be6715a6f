using System;
using ScriptCore;

namespace SandBox
{
    // The scenes of the game, as scripts name them.
    public static class Scenes
    {
        public const string Title = "../Assets/Scenes/Main.scene";
        public const string Level = "../Assets/Scenes/Play.scene";
        public const string Physics = "../Assets/Scenes/Physics.scene";
        public const string Sprites = "../Assets/Scenes/Sprites.scene";
        public const string Finish = "../Assets/Scenes/Finish.scene";
    }

    // One run of the level: score, lives and how it ended. Static, so the finish screen still reads it
    // after the scene change.
    public static class GameState
    {
        public const int StartLives = 3;
        public const int CoinScore = 100;

        public static int Score;
        public static int Lives = StartLives;
        public static int Coins;
        public static int CoinsInLevel;
        public static bool Won;

        public static void NewRun(int coinsInLevel)
        {
            Score = 0;
            Lives = StartLives;
            Coins = 0;
            CoinsInLevel = coinsInLevel;
            Won = false;
        }

        // Every line the game reports starts so, on the engine's standard output.
        public static void Report(string line) { Console.WriteLine("[Quillfern] " + line); }
    }

    // The text line at the top of the screen: score, lives and frames per second.
    public class Hud : Entity
    {
        UI ui;
        float sinceRefresh;
        string shown = "";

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

        // Called when the score or the lives change, so the line never lags behind.
        public void Refresh()
        {
            sinceRefresh = 0.0f;
            string text = "Score: " + GameState.Score + "   Lives: " + GameState.Lives + "   FPS: " +
                          (int)Application.FramesPerSecond;
            if (ui == null || text == shown) return;
            shown = text;
            ui.SetText(text);
        }
    }

    // The closing screen: the outcome and the score; Enter plays again, Escape goes back to the title.
    public class FinishScreen : Entity
    {
        void OnInit()
        {
            UI heading = GetComponent<UI>();
            if (heading != null) heading.SetText(GameState.Won ? "You made it!" : "Out of lives");
            Entity score = FindByName("Score Text");
            UI scoreText = score != null ? score.GetComponent<UI>() : null;
            string line = "Score: " + GameState.Score + "    Coins: " + GameState.Coins + " of " + GameState.CoinsInLevel;
            if (scoreText != null) scoreText.SetText(line);
            GameState.Report("Finish: " + (GameState.Won ? "won" : "lost") + ", score " + GameState.Score);
        }

        void OnUpdate(float seconds)
        {
            if (Input.IsKeyPressed(KeyCode.Enter) || Input.IsGamepadButtonPressed(GamepadButton.Start))
                Scene.Change(Scenes.Level);
            else if (Input.IsKeyPressed(KeyCode.Escape) || Input.IsKeyPressed(KeyCode.Backspace) ||
                     Input.IsGamepadButtonPressed(GamepadButton.Back))
                Scene.Change(Scenes.Title);
        }
    }

    // Every scene but the title: Escape (or Backspace, or the gamepad's Back) goes back to the title.
    public class BackToTitle : Entity
    {
        void OnUpdate(float seconds)
        {
            if (Input.IsKeyPressed(KeyCode.Escape) || Input.IsKeyPressed(KeyCode.Backspace) ||
                Input.IsGamepadButtonPressed(GamepadButton.Back))
            {
                GameState.Report("Back to the title");
                Scene.Change(Scenes.Title);
            }
        }
    }
}
