using Core;

namespace ScriptCore
{
    // Keyboard, mouse and gamepad state of the current frame. Codes are GLFW's, see KeyCode,
    // MouseButton and GamepadButton below.
    public static class Input
    {
        // Held now.
        public static bool IsKeyDown(int key) { return InternalCalls.Input_IsKeyDown(key); }
        // Went down this frame.
        public static bool IsKeyPressed(int key) { return InternalCalls.Input_IsKeyPressed(key); }
        // Went down this frame.
        public static bool IsMouseButtonPressed(int button) { return InternalCalls.Input_GetMouseDown(button); }
        // Held now.
        public static bool IsMouseButtonDown(int button) { return InternalCalls.Input_GetMouseHold(button); }
        // A gamepad button is tracked from its first query on, so the first query of a held button is false.
        public static bool IsGamepadButtonDown(int button) { return InternalCalls.Input_IsGamepadButtonDown(button); }
        public static bool IsGamepadButtonPressed(int button) { return InternalCalls.Input_IsGamepadButtonPressed(button); }
        public static bool IsGamepadConnected { get { return InternalCalls.Input_IsGamepadConnected(); } }
        // A key or mouse button went down this frame, or a tracked gamepad button is held.
        public static bool AnyKeyDown { get { return InternalCalls.Input_GetAnyKeyDown(); } }

        // Cursor position in window pixels, origin top-left, y downwards.
        public static float MouseX { get { float x; InternalCalls.Input_GetMouseX(out x); return x; } }
        public static float MouseY { get { float y; InternalCalls.Input_GetMouseY(out y); return y; } }

        // Left stick, each axis -1 to 1 as the gamepad reports it (no dead zone); zero without a gamepad.
        public static Vector2 GamepadLeftStick
        {
            get { Vector2 stick; InternalCalls.Input_GetGamepadLeftStick(out stick); return stick; }
        }
    }
}

namespace ScriptCore
{
    // GLFW key codes, as the engine receives them from the keyboard.
    public static class KeyCode
    {
        public const int Unknown = -1;
        public const int Space = 32;
        public const int Apostrophe = 39;
        public const int Comma = 44;
        public const int Minus = 45;
        public const int Period = 46;
        public const int Slash = 47;
        public const int D0 = 48;
        public const int D1 = 49;
        public const int D2 = 50;
        public const int D3 = 51;
        public const int D4 = 52;
        public const int D5 = 53;
        public const int D6 = 54;
        public const int D7 = 55;
        public const int D8 = 56;
        public const int D9 = 57;
        public const int Semicolon = 59;
        public const int Equal = 61;
        public const int A = 65;
        public const int B = 66;
        public const int C = 67;
        public const int D = 68;
        public const int E = 69;
        public const int F = 70;
        public const int G = 71;
        public const int H = 72;
        public const int I = 73;
        public const int J = 74;
        public const int K = 75;
        public const int L = 76;
        public const int M = 77;
        public const int N = 78;
        public const int O = 79;
        public const int P = 80;
        public const int Q = 81;
        public const int R = 82;
        public const int S = 83;
        public const int T = 84;
        public const int U = 85;
        public const int V = 86;
        public const int W = 87;
        public const int X = 88;
        public const int Y = 89;
        public const int Z = 90;
        public const int LeftBracket = 91;
        public const int Backslash = 92;
        public const int RightBracket = 93;
        public const int GraveAccent = 96;
        public const int World1 = 161;
        public const int World2 = 162;
        public const int Escape = 256;
        public const int Enter = 257;
        public const int Tab = 258;
        public const int Backspace = 259;
        public const int Insert = 260;
        public const int Delete = 261;
        public const int Right = 262;
        public const int Left = 263;
        public const int Down = 264;
        public const int Up = 265;
        public const int PageUp = 266;
        public const int PageDown = 267;
        public const int Home = 268;
        public const int End = 269;
        public const int CapsLock = 280;
        public const int ScrollLock = 281;
        public const int NumLock = 282;
        public const int PrintScreen = 283;
        public const int Pause = 284;
        public const int F1 = 290;
        public const int F2 = 291;
        public const int F3 = 292;
        public const int F4 = 293;
        public const int F5 = 294;
        public const int F6 = 295;
        public const int F7 = 296;
        public const int F8 = 297;
        public const int F9 = 298;
        public const int F10 = 299;
        public const int F11 = 300;
        public const int F12 = 301;
        public const int F13 = 302;
        public const int F14 = 303;
        public const int F15 = 304;
        public const int F16 = 305;
        public const int F17 = 306;
        public const int F18 = 307;
        public const int F19 = 308;
        public const int F20 = 309;
        public const int F21 = 310;
        public const int F22 = 311;
        public const int F23 = 312;
        public const int F24 = 313;
        public const int F25 = 314;
        public const int Keypad0 = 320;
        public const int Keypad1 = 321;
        public const int Keypad2 = 322;
        public const int Keypad3 = 323;
        public const int Keypad4 = 324;
        public const int Keypad5 = 325;
        public const int Keypad6 = 326;
        public const int Keypad7 = 327;
        public const int Keypad8 = 328;
        public const int Keypad9 = 329;
        public const int KeypadDecimal = 330;
        public const int KeypadDivide = 331;
        public const int KeypadMultiply = 332;
        public const int KeypadSubtract = 333;
        public const int KeypadAdd = 334;
        public const int KeypadEnter = 335;
        public const int KeypadEqual = 336;
        public const int LeftShift = 340;
        public const int LeftControl = 341;
        public const int LeftAlt = 342;
        public const int LeftSuper = 343;
        public const int RightShift = 344;
        public const int RightControl = 345;
        public const int RightAlt = 346;
        public const int RightSuper = 347;
        public const int Menu = 348;
    }

    // GLFW mouse-button numbers.
    public static class MouseButton
    {
        public const int Button1 = 0;
        public const int Button2 = 1;
        public const int Button3 = 2;
        public const int Button4 = 3;
        public const int Button5 = 4;
        public const int Button6 = 5;
        public const int Button7 = 6;
        public const int Button8 = 7;
        public const int Left = 0;
        public const int Right = 1;
        public const int Middle = 2;
    }

    // GLFW gamepad-button numbers (0 to 14) in the standard gamepad layout.
    public static class GamepadButton
    {
        public const int A = 0;
        public const int B = 1;
        public const int X = 2;
        public const int Y = 3;
        public const int LeftBumper = 4;
        public const int RightBumper = 5;
        public const int Back = 6;
        public const int Start = 7;
        public const int Guide = 8;
        public const int LeftThumb = 9;
        public const int RightThumb = 10;
        public const int DpadUp = 11;
        public const int DpadRight = 12;
        public const int DpadDown = 13;
        public const int DpadLeft = 14;
        public const int Cross = 0;
        public const int Circle = 1;
        public const int Square = 2;
        public const int Triangle = 3;
    }
}
