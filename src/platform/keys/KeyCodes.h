#pragma once

#include <QKeyCombination>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// Virtual key codes: numbers for physical key positions of the ANSI keyboard (0 is the key at
// the A position, 6 Z, 49 Space, 53 Escape, 123..126 the arrows), which the input code compares
// against. They come from the X key code of an event where there is one (a key keeps its code
// whatever the layout), else from the X keysym or the Qt key, read as on a US layout.
//
// The modifier keys of a PC keyboard stand in for the four modifiers the input code knows:
// Command = Ctrl, Control = Meta (the Super key), Option = Alt, Shift = Shift.
namespace platform::keys {

constexpr int kNoKey = -1;

// The codes the program names.
enum Code : int {
    A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9, IsoSection = 10, B = 11,
    Q = 12, W = 13, E = 14, R = 15, Y = 16, T = 17, Digit1 = 18, Digit2 = 19, Digit3 = 20, Digit4 = 21,
    Digit6 = 22, Digit5 = 23, Equal = 24, Digit9 = 25, Digit7 = 26, Minus = 27, Digit8 = 28, Digit0 = 29,
    RightBracket = 30, O = 31, U = 32, LeftBracket = 33, I = 34, P = 35, Return = 36, L = 37, J = 38,
    Quote = 39, K = 40, Semicolon = 41, Backslash = 42, Comma = 43, Slash = 44, N = 45, M = 46,
    Period = 47, Tab = 48, Space = 49, Grave = 50, Backspace = 51, Escape = 53, RightCommand = 54,
    Command = 55, Shift = 56, CapsLock = 57, Option = 58, Control = 59, RightShift = 60,
    RightOption = 61, RightControl = 62, Function = 63, F17 = 64, KeypadDecimal = 65,
    KeypadMultiply = 67, KeypadPlus = 69, KeypadClear = 71, VolumeUp = 72, VolumeDown = 73, Mute = 74,
    KeypadDivide = 75, KeypadEnter = 76, KeypadMinus = 78, F18 = 79, F19 = 80, KeypadEquals = 81,
    Keypad0 = 82, Keypad1 = 83, Keypad2 = 84, Keypad3 = 85, Keypad4 = 86, Keypad5 = 87, Keypad6 = 88,
    Keypad7 = 89, F20 = 90, Keypad8 = 91, Keypad9 = 92, JisYen = 93, JisUnderscore = 94,
    JisKeypadComma = 95, F5 = 96, F6 = 97, F7 = 98, F3 = 99, F8 = 100, F9 = 101, JisEisu = 102,
    F11 = 103, JisKana = 104, F13 = 105, F16 = 106, F14 = 107, F10 = 109, ContextMenu = 110, F12 = 111,
    F15 = 113, Help = 114, Home = 115, PageUp = 116, ForwardDelete = 117, F4 = 118, End = 119, F2 = 120,
    PageDown = 121, F1 = 122, LeftArrow = 123, RightArrow = 124, DownArrow = 125, UpArrow = 126,
};

// Modifier flags as the input code tests them.
enum ModifierFlag : quint32 {
    ShiftFlag = 0x20000,
    ControlFlag = 0x40000,
    OptionFlag = 0x80000,
    CommandFlag = 0x100000,
};

struct Modifiers {
    bool shift = false;
    bool command = false;
    bool option = false;
    bool control = false;

    quint32 flags() const;
    static Modifiers fromFlags(quint32 flags);
    bool operator==(const Modifiers&) const = default;
};

// Ctrl → command, Meta → control, Alt → option, Shift → shift; the keypad flag is no modifier.
Modifiers fromQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers toQt(const Modifiers& modifiers);
// The state field of an X key or button event (Shift, Control, Mod1 = Alt, Mod4 = Super).
Modifiers fromX11State(quint32 state);

// Qt key (with the keypad flag for keys of the number pad) → code; kNoKey when none.
int fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Code → the Qt key of its unshifted US legend, with Qt::KeypadModifier for number-pad keys;
// Qt::Key_unknown when the code has none.
QKeyCombination toQtKey(int code);

// X keysym → code; kNoKey when none. Letters count in both cases, shifted symbols at their key.
int fromKeysym(quint32 keysym);
// Code → the keysym of its unshifted US legend; 0 when none.
quint32 toKeysym(int code);

// X key code (evdev code + 8) → code; kNoKey when none.
int fromX11Keycode(quint32 keycode);
// Code → the X key code of its position; 0 when none.
quint32 toX11Keycode(int code);

// The code of a key event: by the X key code when the event has one (xcb), else by the keysym,
// else by the Qt key.
int fromKeyEvent(const QKeyEvent& event);

// The name shown for a code, from the program's key-name table; nothing for codes not in it.
std::optional<QString> keyName(int code);

} // namespace platform::keys
