/*
 * Translates keys and modifier states between the program's key codes and the numbers used by Qt,
 * X11 and evdev, and gives codes their display names. One table holds a row per key; maps() turns
 * it and three alias tables into hash indexes on first use, and the lookups only read them.
 * Lookups that lead to a code accept aliases, while those that start from a code read its row
 * alone, so several inputs can meet in one code but a code has one output. fromKeyEvent combines
 * the inbound lookups, trying the physical position, then the keysym, then the Qt key.
 */
#include "platform/keys/KeyCodes.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <unordered_map>

namespace platform::keys {

namespace {

// One key: its code, its evdev position, and the Qt key and keysym of its unshifted US legend.
struct Entry {
    int code;
    // Zero means no position: maps() leaves the row out of byEvdev and toX11Keycode returns 0 for
    // it.
    int evdev;
    // Qt::Key_unknown means none. It is not indexed, because several rows share it and the first
    // of them would answer for every unknown key.
    int qtKey;
    // Chooses the index that takes the Qt key, so that Qt::Key_5 can stand for both Digit5 and
    // Keypad5.
    bool keypad;
    // Zero means none and stays out of the index, so fromKeysym(0) gives kNoKey.
    quint32 keysym;
};

// Where rows share a Qt key and keypad flag, the earlier one wins the reverse lookup. Key_Meta
// gives Control (59) and not RightControl (62), although toQtKey turns both codes into Key_Meta.
// maps() keeps pointers to these rows, which stay valid because the array lives as long as the
// program.
constexpr Entry kEntries[] = {
    {A, KEY_A, Qt::Key_A, false, XK_a},
    {S, KEY_S, Qt::Key_S, false, XK_s},
    {D, KEY_D, Qt::Key_D, false, XK_d},
    {F, KEY_F, Qt::Key_F, false, XK_f},
    {H, KEY_H, Qt::Key_H, false, XK_h},
    {G, KEY_G, Qt::Key_G, false, XK_g},
    {Z, KEY_Z, Qt::Key_Z, false, XK_z},
    {X, KEY_X, Qt::Key_X, false, XK_x},
    {C, KEY_C, Qt::Key_C, false, XK_c},
    {V, KEY_V, Qt::Key_V, false, XK_v},
    {IsoSection, KEY_102ND, Qt::Key_unknown, false, 0},
    {B, KEY_B, Qt::Key_B, false, XK_b},
    {Q, KEY_Q, Qt::Key_Q, false, XK_q},
    {W, KEY_W, Qt::Key_W, false, XK_w},
    {E, KEY_E, Qt::Key_E, false, XK_e},
    {R, KEY_R, Qt::Key_R, false, XK_r},
    {Y, KEY_Y, Qt::Key_Y, false, XK_y},
    {T, KEY_T, Qt::Key_T, false, XK_t},
    {Digit1, KEY_1, Qt::Key_1, false, XK_1},
    {Digit2, KEY_2, Qt::Key_2, false, XK_2},
    {Digit3, KEY_3, Qt::Key_3, false, XK_3},
    {Digit4, KEY_4, Qt::Key_4, false, XK_4},
    {Digit6, KEY_6, Qt::Key_6, false, XK_6},
    {Digit5, KEY_5, Qt::Key_5, false, XK_5},
    {Equal, KEY_EQUAL, Qt::Key_Equal, false, XK_equal},
    {Digit9, KEY_9, Qt::Key_9, false, XK_9},
    {Digit7, KEY_7, Qt::Key_7, false, XK_7},
    {Minus, KEY_MINUS, Qt::Key_Minus, false, XK_minus},
    {Digit8, KEY_8, Qt::Key_8, false, XK_8},
    {Digit0, KEY_0, Qt::Key_0, false, XK_0},
    {RightBracket, KEY_RIGHTBRACE, Qt::Key_BracketRight, false, XK_bracketright},
    {O, KEY_O, Qt::Key_O, false, XK_o},
    {U, KEY_U, Qt::Key_U, false, XK_u},
    {LeftBracket, KEY_LEFTBRACE, Qt::Key_BracketLeft, false, XK_bracketleft},
    {I, KEY_I, Qt::Key_I, false, XK_i},
    {P, KEY_P, Qt::Key_P, false, XK_p},
    {Return, KEY_ENTER, Qt::Key_Return, false, XK_Return},
    {L, KEY_L, Qt::Key_L, false, XK_l},
    {J, KEY_J, Qt::Key_J, false, XK_j},
    {Quote, KEY_APOSTROPHE, Qt::Key_Apostrophe, false, XK_apostrophe},
    {K, KEY_K, Qt::Key_K, false, XK_k},
    {Semicolon, KEY_SEMICOLON, Qt::Key_Semicolon, false, XK_semicolon},
    {Backslash, KEY_BACKSLASH, Qt::Key_Backslash, false, XK_backslash},
    {Comma, KEY_COMMA, Qt::Key_Comma, false, XK_comma},
    {Slash, KEY_SLASH, Qt::Key_Slash, false, XK_slash},
    {N, KEY_N, Qt::Key_N, false, XK_n},
    {M, KEY_M, Qt::Key_M, false, XK_m},
    {Period, KEY_DOT, Qt::Key_Period, false, XK_period},
    {Tab, KEY_TAB, Qt::Key_Tab, false, XK_Tab},
    {Space, KEY_SPACE, Qt::Key_Space, false, XK_space},
    {Grave, KEY_GRAVE, Qt::Key_QuoteLeft, false, XK_grave},
    {Backspace, KEY_BACKSPACE, Qt::Key_Backspace, false, XK_BackSpace},
    {Escape, KEY_ESC, Qt::Key_Escape, false, XK_Escape},
    // The left key comes first: it answers for a Qt key that does not tell left from right.
    {Command, KEY_LEFTCTRL, Qt::Key_Control, false, XK_Control_L},
    {RightCommand, KEY_RIGHTCTRL, Qt::Key_Control, false, XK_Control_R},
    {Shift, KEY_LEFTSHIFT, Qt::Key_Shift, false, XK_Shift_L},
    {CapsLock, KEY_CAPSLOCK, Qt::Key_CapsLock, false, XK_Caps_Lock},
    {Option, KEY_LEFTALT, Qt::Key_Alt, false, XK_Alt_L},
    {Control, KEY_LEFTMETA, Qt::Key_Meta, false, XK_Super_L},
    {RightShift, KEY_RIGHTSHIFT, Qt::Key_Shift, false, XK_Shift_R},
    {RightOption, KEY_RIGHTALT, Qt::Key_AltGr, false, XK_ISO_Level3_Shift},
    {RightControl, KEY_RIGHTMETA, Qt::Key_Meta, false, XK_Super_R},
    {Function, 0, Qt::Key_unknown, false, 0},
    {F17, KEY_F17, Qt::Key_F17, false, XK_F17},
    {KeypadDecimal, KEY_KPDOT, Qt::Key_Period, true, XK_KP_Decimal},
    {KeypadMultiply, KEY_KPASTERISK, Qt::Key_Asterisk, true, XK_KP_Multiply},
    {KeypadPlus, KEY_KPPLUS, Qt::Key_Plus, true, XK_KP_Add},
    {KeypadClear, KEY_NUMLOCK, Qt::Key_NumLock, false, XK_Num_Lock},
    {VolumeUp, KEY_VOLUMEUP, Qt::Key_VolumeUp, false, XF86XK_AudioRaiseVolume},
    {VolumeDown, KEY_VOLUMEDOWN, Qt::Key_VolumeDown, false, XF86XK_AudioLowerVolume},
    {Mute, KEY_MUTE, Qt::Key_VolumeMute, false, XF86XK_AudioMute},
    {KeypadDivide, KEY_KPSLASH, Qt::Key_Slash, true, XK_KP_Divide},
    {KeypadEnter, KEY_KPENTER, Qt::Key_Enter, true, XK_KP_Enter},
    {KeypadMinus, KEY_KPMINUS, Qt::Key_Minus, true, XK_KP_Subtract},
    {F18, KEY_F18, Qt::Key_F18, false, XK_F18},
    {F19, KEY_F19, Qt::Key_F19, false, XK_F19},
    {KeypadEquals, KEY_KPEQUAL, Qt::Key_Equal, true, XK_KP_Equal},
    {Keypad0, KEY_KP0, Qt::Key_0, true, XK_KP_0},
    {Keypad1, KEY_KP1, Qt::Key_1, true, XK_KP_1},
    {Keypad2, KEY_KP2, Qt::Key_2, true, XK_KP_2},
    {Keypad3, KEY_KP3, Qt::Key_3, true, XK_KP_3},
    {Keypad4, KEY_KP4, Qt::Key_4, true, XK_KP_4},
    {Keypad5, KEY_KP5, Qt::Key_5, true, XK_KP_5},
    {Keypad6, KEY_KP6, Qt::Key_6, true, XK_KP_6},
    {Keypad7, KEY_KP7, Qt::Key_7, true, XK_KP_7},
    {F20, KEY_F20, Qt::Key_F20, false, XK_F20},
    {Keypad8, KEY_KP8, Qt::Key_8, true, XK_KP_8},
    {Keypad9, KEY_KP9, Qt::Key_9, true, XK_KP_9},
    {JisYen, KEY_YEN, Qt::Key_yen, false, XK_yen},
    {JisUnderscore, KEY_RO, Qt::Key_unknown, false, 0},
    {JisKeypadComma, KEY_KPJPCOMMA, Qt::Key_Comma, true, XK_KP_Separator},
    {F5, KEY_F5, Qt::Key_F5, false, XK_F5},
    {F6, KEY_F6, Qt::Key_F6, false, XK_F6},
    {F7, KEY_F7, Qt::Key_F7, false, XK_F7},
    {F3, KEY_F3, Qt::Key_F3, false, XK_F3},
    {F8, KEY_F8, Qt::Key_F8, false, XK_F8},
    {F9, KEY_F9, Qt::Key_F9, false, XK_F9},
    {JisEisu, KEY_MUHENKAN, Qt::Key_Muhenkan, false, XK_Muhenkan},
    {F11, KEY_F11, Qt::Key_F11, false, XK_F11},
    {JisKana, KEY_HENKAN, Qt::Key_Henkan, false, XK_Henkan},
    {F13, KEY_F13, Qt::Key_F13, false, XK_F13},
    {F16, KEY_F16, Qt::Key_F16, false, XK_F16},
    {F14, KEY_F14, Qt::Key_F14, false, XK_F14},
    {F10, KEY_F10, Qt::Key_F10, false, XK_F10},
    {ContextMenu, KEY_COMPOSE, Qt::Key_Menu, false, XK_Menu},
    {F12, KEY_F12, Qt::Key_F12, false, XK_F12},
    {F15, KEY_F15, Qt::Key_F15, false, XK_F15},
    // A PC keyboard has Insert where the Apple keyboard has Help.
    {Help, KEY_INSERT, Qt::Key_Insert, false, XK_Insert},
    {Home, KEY_HOME, Qt::Key_Home, false, XK_Home},
    {PageUp, KEY_PAGEUP, Qt::Key_PageUp, false, XK_Prior},
    {ForwardDelete, KEY_DELETE, Qt::Key_Delete, false, XK_Delete},
    {F4, KEY_F4, Qt::Key_F4, false, XK_F4},
    {End, KEY_END, Qt::Key_End, false, XK_End},
    {F2, KEY_F2, Qt::Key_F2, false, XK_F2},
    {PageDown, KEY_PAGEDOWN, Qt::Key_PageDown, false, XK_Next},
    {F1, KEY_F1, Qt::Key_F1, false, XK_F1},
    {LeftArrow, KEY_LEFT, Qt::Key_Left, false, XK_Left},
    {RightArrow, KEY_RIGHT, Qt::Key_Right, false, XK_Right},
    {DownArrow, KEY_DOWN, Qt::Key_Down, false, XK_Down},
    {UpArrow, KEY_UP, Qt::Key_Up, false, XK_Up},
};

// Further names of the same keys: shifted US legends, other spellings, and the PC keys that
// stand at an Apple key's place (Print Screen, Scroll Lock and Pause at F13, F14 and F15).
struct Alias {
    int code;
    // An evdev code, a Qt key or a keysym, depending on the table that holds the row.
    int value;
};

// These work inbound only: Print Screen arrives as F13 (105), but toX11Keycode(F13) gives the
// position of KEY_F13.
constexpr Alias kEvdevAliases[] = {
    {Help, KEY_HELP}, {F13, KEY_SYSRQ}, {F14, KEY_SCROLLLOCK}, {F15, KEY_PAUSE},
};

// These go into byQtKey, so they answer when the keypad flag is absent or the keypad index has no
// match. Key_Asterisk thus means KeypadMultiply with the flag and Digit8 without it; Key_Enter
// means KeypadEnter or Return in the same way.
constexpr Alias kQtAliases[] = {
    {Digit1, Qt::Key_Exclam}, {Digit2, Qt::Key_At}, {Digit3, Qt::Key_NumberSign}, {Digit4, Qt::Key_Dollar},
    {Digit5, Qt::Key_Percent}, {Digit6, Qt::Key_AsciiCircum}, {Digit7, Qt::Key_Ampersand},
    {Digit8, Qt::Key_Asterisk}, {Digit9, Qt::Key_ParenLeft}, {Digit0, Qt::Key_ParenRight},
    {Minus, Qt::Key_Underscore}, {Equal, Qt::Key_Plus}, {LeftBracket, Qt::Key_BraceLeft},
    {RightBracket, Qt::Key_BraceRight}, {Backslash, Qt::Key_Bar}, {Semicolon, Qt::Key_Colon},
    {Quote, Qt::Key_QuoteDbl}, {Comma, Qt::Key_Less}, {Period, Qt::Key_Greater}, {Slash, Qt::Key_Question},
    {Grave, Qt::Key_AsciiTilde}, {Tab, Qt::Key_Backtab}, {Return, Qt::Key_Enter}, {Help, Qt::Key_Help},
    {KeypadClear, Qt::Key_Clear}, {F13, Qt::Key_Print}, {F14, Qt::Key_ScrollLock}, {F15, Qt::Key_Pause},
    {Control, Qt::Key_Super_L}, {RightControl, Qt::Key_Super_R},
};

// Capital and small letters are different keysyms, so the capitals need rows here beside the small
// ones in kEntries. A value has to fit an int, as it becomes a quint32 only when it is inserted.
constexpr Alias kKeysymAliases[] = {
    {A, XK_A}, {S, XK_S}, {D, XK_D}, {F, XK_F}, {H, XK_H}, {G, XK_G}, {Z, XK_Z}, {X, XK_X}, {C, XK_C},
    {V, XK_V}, {B, XK_B}, {Q, XK_Q}, {W, XK_W}, {E, XK_E}, {R, XK_R}, {Y, XK_Y}, {T, XK_T}, {O, XK_O},
    {U, XK_U}, {I, XK_I}, {P, XK_P}, {L, XK_L}, {J, XK_J}, {K, XK_K}, {N, XK_N}, {M, XK_M},
    {Digit1, XK_exclam}, {Digit2, XK_at}, {Digit3, XK_numbersign}, {Digit4, XK_dollar},
    {Digit5, XK_percent}, {Digit6, XK_asciicircum}, {Digit7, XK_ampersand}, {Digit8, XK_asterisk},
    {Digit9, XK_parenleft}, {Digit0, XK_parenright}, {Minus, XK_underscore}, {Equal, XK_plus},
    {LeftBracket, XK_braceleft}, {RightBracket, XK_braceright}, {Backslash, XK_bar}, {Semicolon, XK_colon},
    {Quote, XK_quotedbl}, {Comma, XK_less}, {Period, XK_greater}, {Slash, XK_question},
    {Grave, XK_asciitilde}, {Tab, XK_ISO_Left_Tab}, {Help, XK_Help}, {KeypadClear, XK_Clear},
    {F13, XK_Print}, {F14, XK_Scroll_Lock}, {F15, XK_Pause}, {RightOption, XK_Alt_R},
    {Option, XK_Meta_L}, {RightOption, XK_Meta_R},
    // The number pad with Num Lock off.
    {Keypad0, XK_KP_Insert}, {Keypad1, XK_KP_End}, {Keypad2, XK_KP_Down}, {Keypad3, XK_KP_Next},
    {Keypad4, XK_KP_Left}, {Keypad5, XK_KP_Begin}, {Keypad6, XK_KP_Right}, {Keypad7, XK_KP_Home},
    {Keypad8, XK_KP_Up}, {Keypad9, XK_KP_Prior}, {KeypadDecimal, XK_KP_Delete},
};

// The key-name table of the program's texts (US legends; shifted ones for some keys).
const std::unordered_map<int, QString>& names()
{
    // The literal keys must agree with the values of Code: 36 is Return, 76 KeypadEnter. A name
    // does not always lead back to one code, since 54 and 55 both read Command and 58 and 61 both
    // read Option.
    static const std::unordered_map<int, QString> table = {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"},
        {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "+"}, {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"},
        {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"}, {36, "Enter"},
        {37, "L"}, {38, "J"}, {39, "\""}, {40, "K"}, {41, ":"}, {42, "\\"}, {43, ","}, {44, "/"},
        {45, "N"}, {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Spacebar"}, {50, "`"}, {51, "Backspace"},
        {53, "Escape"}, {54, "Command"}, {55, "Command"}, {56, "Shift"}, {57, "CapsLock"}, {58, "Option"},
        {59, "Control"}, {61, "Option"}, {63, "MacFn"}, {65, "Num."}, {67, "Num*"}, {69, "Num+"},
        {71, "Clear"}, {75, "Num/"}, {76, "NumEnter"}, {78, "Num-"}, {81, "NumEqual"}, {82, "Num0"},
        {83, "Num1"}, {84, "Num2"}, {85, "Num3"}, {86, "Num4"}, {87, "Num5"}, {88, "Num6"}, {89, "Num7"},
        {91, "Num8"}, {92, "Num9"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"},
        {101, "F9"}, {103, "F11"}, {109, "F10"}, {110, "WinApplication"}, {111, "F12"}, {114, "Help"},
        {115, "Home"}, {116, "PageUp"}, {117, "Delete"}, {118, "F4"}, {119, "End"}, {120, "F2"},
        {121, "PageDown"}, {122, "F1"}, {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"},
    };
    return table;
}

// byCode points at the whole row because outbound lookups need different columns of it; the other
// indexes hold just the code.
struct Maps {
    std::unordered_map<int, const Entry*> byCode;
    std::unordered_map<int, int> byEvdev;
    std::unordered_map<int, int> byQtKey;       // keys off the number pad
    std::unordered_map<int, int> byQtKeypadKey; // keys of the number pad
    std::unordered_map<quint32, int> byKeysym;
};

const Maps& maps()
{
    // The language runs this initialiser once, and concurrent first callers wait for it to finish.
    // Later reads need no lock, because nothing changes the maps after that.
    static const Maps m = [] {
        Maps out;
        for (const Entry& e : kEntries) {
            out.byCode.emplace(e.code, &e);
            if (e.evdev)
                out.byEvdev.emplace(e.evdev, e.code);
            if (e.qtKey != Qt::Key_unknown)
                (e.keypad ? out.byQtKeypadKey : out.byQtKey).emplace(e.qtKey, e.code);
            if (e.keysym)
                out.byKeysym.emplace(e.keysym, e.code);
        }
        // Aliases must follow the rows: emplace does nothing when the key is already present, so
        // an alias can add a way to reach a code but cannot displace a row of kEntries.
        for (const Alias& a : kEvdevAliases)
            out.byEvdev.emplace(a.value, a.code);
        for (const Alias& a : kQtAliases)
            out.byQtKey.emplace(a.value, a.code);
        for (const Alias& a : kKeysymAliases)
            out.byKeysym.emplace(static_cast<quint32>(a.value), a.code);
        return out;
    }();
    return m;
}

// X servers that use evdev number a key as its kernel code plus 8, since X key codes start at 8.
// KEY_A is 30, so its X key code is 38.
constexpr int kX11KeycodeOffset = 8;

} // namespace

// Packs the four bools into ModifierFlag bits: shift with command gives 0x20000 | 0x100000 =
// 0x120000.
quint32 Modifiers::flags() const
{
    return (shift ? ShiftFlag : 0u) | (control ? ControlFlag : 0u) | (option ? OptionFlag : 0u)
        | (command ? CommandFlag : 0u);
}

// Bits outside the four flags are dropped, so calling flags() on the result need not return the
// same number.
Modifiers Modifiers::fromFlags(quint32 flags)
{
    // The braces fill the members by position: shift, command, option, control. This is not the
    // bit order of the flags, and as all four are bool, a swapped pair would still compile.
    return {(flags & ShiftFlag) != 0, (flags & CommandFlag) != 0, (flags & OptionFlag) != 0,
            (flags & ControlFlag) != 0};
}

Modifiers fromQt(Qt::KeyboardModifiers modifiers)
{
    // Filled by position as in fromFlags, so the second value, Ctrl, becomes command and the last,
    // Meta, becomes control.
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
            modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)};
}

Qt::KeyboardModifiers toQt(const Modifiers& m)
{
    // Starts empty and sets four flags at most. A keypad flag that went into fromQt is therefore
    // not restored here; toQtKey supplies it from the key's row.
    Qt::KeyboardModifiers out;
    out.setFlag(Qt::ShiftModifier, m.shift);
    out.setFlag(Qt::ControlModifier, m.command);
    out.setFlag(Qt::AltModifier, m.option);
    out.setFlag(Qt::MetaModifier, m.control);
    return out;
}

Modifiers fromX11State(quint32 state)
{
    // Bit numbers from the X core protocol. Other bits, such as Caps Lock (bit 1) and the mouse
    // buttons, are ignored. A state of 0x45 has bits 0, 2 and 6 set and gives shift, command and
    // control.
    constexpr quint32 kShiftMask = 1u << 0, kControlMask = 1u << 2, kMod1Mask = 1u << 3, kMod4Mask = 1u << 6;
    return {(state & kShiftMask) != 0, (state & kControlMask) != 0, (state & kMod1Mask) != 0,
            (state & kMod4Mask) != 0};
}

int fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const Maps& m = maps();
    // The keypad index goes first, or Key_5 from the number pad would be taken for Digit5.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        auto it = m.byQtKeypadKey.find(qtKey);
        if (it != m.byQtKeypadKey.end())
            return it->second;
    }
    // Also reached with the keypad flag set. Key_Left with the flag is not in the keypad index, so
    // it counts as LeftArrow (123).
    auto it = m.byQtKey.find(qtKey);
    return it != m.byQtKey.end() ? it->second : kNoKey;
}

// Feeding the result back to fromQtKey can give another code where left and right share a Qt key:
// RightCommand (54) becomes Key_Control, which comes back as Command (55).
QKeyCombination toQtKey(int code)
{
    auto it = maps().byCode.find(code);
    // A code without a row gives the same answer as a row without a Qt key, such as IsoSection, so
    // callers have one case to test.
    if (it == maps().byCode.end())
        return QKeyCombination(Qt::Key_unknown);
    const Entry& e = *it->second;
    return QKeyCombination(e.keypad ? Qt::KeypadModifier : Qt::NoModifier, static_cast<Qt::Key>(e.qtKey));
}

// Since aliases are indexed too, XK_a and XK_A both give A (0), and XK_exclam gives Digit1 (18).
int fromKeysym(quint32 keysym)
{
    auto it = maps().byKeysym.find(keysym);
    return it != maps().byKeysym.end() ? it->second : kNoKey;
}

// Zero covers both a code without a row and a row without a keysym. The result is the unshifted
// keysym, so a code reached through XK_A goes back out as XK_a.
quint32 toKeysym(int code)
{
    auto it = maps().byCode.find(code);
    return it != maps().byCode.end() ? it->second->keysym : 0;
}

int fromX11Keycode(quint32 keycode)
{
    // keycode is unsigned, so subtracting 8 from a smaller number would wrap round to a huge one.
    // Key code 8 passes but becomes evdev 0, which is not indexed, and ends as kNoKey.
    if (keycode < kX11KeycodeOffset)
        return kNoKey;
    auto it = maps().byEvdev.find(static_cast<int>(keycode - kX11KeycodeOffset));
    return it != maps().byEvdev.end() ? it->second : kNoKey;
}

quint32 toX11Keycode(int code)
{
    auto it = maps().byCode.find(code);
    // A row with evdev 0, such as Function, has to stop here, or adding the offset would turn it
    // into key code 8.
    if (it == maps().byCode.end() || it->second->evdev == 0)
        return 0;
    return static_cast<quint32>(it->second->evdev + kX11KeycodeOffset);
}

// The position goes first because the keysym and the Qt key follow the layout. On a French layout
// the key at the US Q position types "a", but its key code 24 gives 24 - 8 = 16, KEY_Q, and so Q
// (12).
int fromKeyEvent(const QKeyEvent& event)
{
    // Only the xcb platform reports X key codes and keysyms as the native values.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // Zero means that the event carries no native key code, as when a program builds a QKeyEvent
    // without one. A key code that is not in the table falls through to the next step and does not
    // end the search.
    if (x11 && event.nativeScanCode() != 0) {
        const int code = fromX11Keycode(event.nativeScanCode());
        if (code != kNoKey)
            return code;
    }
    if (x11 && event.nativeVirtualKey() != 0) {
        const int code = fromKeysym(event.nativeVirtualKey());
        if (code != kNoKey)
            return code;
    }
    // The modifiers go along for their keypad flag, which tells number-pad keys from the main
    // block.
    return fromQtKey(event.key(), event.modifiers());
}

// An empty optional marks a code without a table row: 56 gives "Shift", but 60 (RightShift) gives
// nothing.
std::optional<QString> keyName(int code)
{
    auto it = names().find(code);
    if (it == names().end())
        return std::nullopt;
    return it->second;
}

} // namespace platform::keys
