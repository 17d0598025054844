/*
 * Checks the translation between the program's key codes and Qt keys, X key codes and keysyms, and
 * the matching translation of modifiers. Tables pin single values in one direction, then a loop
 * over the codes 0 to 127 goes out and back to show that the directions agree. Codes stand for
 * positions on a US keyboard, so a shifted symbol shares the code of its key. A key with no
 * counterpart gives kNoKey, Qt::Key_unknown or 0, depending on the direction.
 */
#include "platform/keys/KeyCodes.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace keys = platform::keys;

TEST(KeyCodes, QtKeysMapToTheirUsPositions)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int code;
    };
    // The modifiers take part in the choice: Key_Plus is 24 with Shift but 69 with the keypad
    // modifier. Shifted symbols fall back on their key, so Key_Exclam gives 18 like Key_1, and
    // Key_Backtab gives 48 like Key_Tab.
    const Case cases[] = {
        {Qt::Key_A, {}, 0},
        {Qt::Key_Z, {}, 6},
        {Qt::Key_Y, {}, 16},
        {Qt::Key_O, Qt::ControlModifier, 31},
        {Qt::Key_Space, {}, 49},
        {Qt::Key_Escape, {}, 53},
        {Qt::Key_Tab, {}, 48},
        {Qt::Key_Backtab, Qt::ShiftModifier, 48},
        {Qt::Key_Return, {}, 36},
        {Qt::Key_Enter, Qt::KeypadModifier, 76},
        {Qt::Key_Backspace, {}, 51},
        {Qt::Key_Delete, {}, 117},
        {Qt::Key_Insert, {}, 114},
        {Qt::Key_F2, {}, 120},
        {Qt::Key_F1, {}, 122},
        {Qt::Key_Left, {}, 123},
        {Qt::Key_Right, {}, 124},
        {Qt::Key_Down, {}, 125},
        {Qt::Key_Up, {}, 126},
        {Qt::Key_1, {}, 18},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18},
        {Qt::Key_Plus, Qt::ShiftModifier, 24},
        {Qt::Key_Less, Qt::ShiftModifier, 43},
        {Qt::Key_0, Qt::KeypadModifier, 82},
        {Qt::Key_Plus, Qt::KeypadModifier, 69},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 67},
        {Qt::Key_Control, {}, 55},
        {Qt::Key_Meta, {}, 59},
        {Qt::Key_Alt, {}, 58},
        {Qt::Key_Shift, {}, 56},
        {Qt::Key_Print, {}, 105},
        {Qt::Key_Launch0, {}, keys::kNoKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::fromQtKey(c.qtKey, c.modifiers), c.code) << "Qt key 0x" << std::hex << c.qtKey;
}

TEST(KeyCodes, XKeyCodesFollowThePhysicalPosition)
{
    // Key codes of the X server's evdev keymap: a key keeps its code whatever the layout.
    struct Case {
        quint32 x11;
        int code;
    };
    // X key codes start at 8, so 0 and 7 lie below the range; 255 is in it but has no key here.
    // Left and right keys stay apart, as with 37 giving 55 and 105 giving 54.
    const Case cases[] = {
        {9, 53},   {38, 0},   {52, 6},   {29, 16},  {65, 49},  {23, 48},  {36, 36},  {22, 51},
        {37, 55},  {105, 54}, {50, 56},  {62, 60},  {64, 58},  {108, 61}, {133, 59}, {134, 62},
        {66, 57},  {113, 123}, {114, 124}, {116, 125}, {111, 126}, {119, 117}, {118, 114}, {110, 115},
        {67, 122}, {68, 120}, {96, 111}, {49, 50},  {94, 10},  {104, 76}, {90, 82},  {77, 71},
        {135, 110}, {0, keys::kNoKey}, {7, keys::kNoKey}, {255, keys::kNoKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::fromX11Keycode(c.x11), c.code) << "X key code " << c.x11;
}

TEST(KeyCodes, EveryCodeOfTheTableMapsBackToItself)
{
    // Codes whose key has a twin on the other side read back as the left key from Qt keys.
    const auto leftTwin = [](int code) {
        // Qt names only one Control, Shift and Meta key, so the side is lost on the way. A code
        // not listed here must come back unchanged.
        switch (code) {
        case keys::RightCommand: return int(keys::Command);
        case keys::RightShift: return int(keys::Shift);
        case keys::RightControl: return int(keys::Control);
        default: return code;
        }
    };
    int withX11 = 0;
    for (int code = 0; code < 128; ++code) {
        const QKeyCombination qt = keys::toQtKey(code);
        // Codes without a Qt key are passed over here, as are those whose keysym or X key code is
        // 0 below.
        if (qt.key() != Qt::Key_unknown) {
            EXPECT_EQ(keys::fromQtKey(qt.key(), qt.keyboardModifiers()), leftTwin(code)) << "code " << code;
        }
        if (const quint32 sym = keys::toKeysym(code)) {
            // No left twin is allowed for here, since keysyms tell the two sides apart.
            EXPECT_EQ(keys::fromKeysym(sym), code) << "code " << code;
        }
        if (const quint32 x11 = keys::toX11Keycode(code)) {
            EXPECT_EQ(keys::fromX11Keycode(x11), code) << "code " << code;
            ++withX11;
        }
    }
    // Every named key but Fn has a place on a PC keyboard.
    for (int code = 0; code < 128; ++code) {
        if (keys::keyName(code) && code != keys::Function) {
            EXPECT_NE(keys::toX11Keycode(code), 0u) << "code " << code;
        }
    }
    // The loop skips codes with no X key code, so a nearly empty table would pass it. This count
    // makes sure that most of the 128 codes were really tried.
    EXPECT_GE(withX11, 100);
    // The keypad modifier travels with the key; without it the way back would end at the 5 of the
    // digit row.
    EXPECT_EQ(keys::toQtKey(keys::Keypad5), QKeyCombination(Qt::KeypadModifier, Qt::Key_5));
    EXPECT_EQ(keys::toQtKey(200).key(), Qt::Key_unknown);
}

TEST(KeyCodes, KeysymsOfBothCasesAndShiftedSymbols)
{
    struct Case {
        quint32 keysym;
        int code;
    };
    // Several keysyms may lead to one code: 'z' and 'Z' both give 6, and 0xff09 and 0xfe20 both
    // give 48. A value with no entry gives kNoKey.
    const Case cases[] = {
        {'z', 6}, {'Z', 6}, {'y', 16}, {'!', 18}, {'"', 39}, {':', 41}, {'~', 50}, {0xff1b, 53},
        {0xff09, 48}, {0xfe20, 48}, {0xff8d, 76}, {0xffb0, 82}, {0xff9c, 83}, {0xffe3, 55}, {0xffe4, 54},
        {0xffeb, 59}, {0xffe9, 58}, {0xfe03, 61}, {0xff51, 123}, {0xffff, 117}, {0xffbf, 120},
        {0x1008ff13, 72}, {0x12345, keys::kNoKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::fromKeysym(c.keysym), c.code) << "keysym 0x" << std::hex << c.keysym;
}

TEST(KeyCodes, ModifiersOfThePcKeyboard)
{
    // Qt's Control becomes command, Meta becomes control and Alt becomes option. The keypad
    // modifier has no counterpart and is dropped.
    const keys::Modifiers m = keys::fromQt(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_TRUE(m.command);
    EXPECT_TRUE(m.shift);
    EXPECT_FALSE(m.option);
    EXPECT_FALSE(m.control);
    EXPECT_EQ(m.flags(), 0x100000u | 0x20000u);

    const keys::Modifiers all = keys::fromQt(Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The four bits add up: 0x100000 + 0x80000 + 0x40000 + 0x20000 = 0x1E0000.
    EXPECT_EQ(all.flags(), 0x1E0000u);
    EXPECT_EQ(keys::Modifiers::fromFlags(all.flags()), all);
    EXPECT_EQ(keys::toQt(all), Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(keys::fromQt(Qt::MetaModifier).flags(), 0x40000u);
    EXPECT_EQ(keys::fromQt(Qt::AltModifier).flags(), 0x80000u);

    // X event state: Shift 1, Lock 2, Control 4, Mod1 8 (Alt), Mod2 16 (Num Lock), Mod4 64 (Super).
    EXPECT_EQ(keys::fromX11State(4 | 8), (keys::Modifiers{false, true, true, false}));
    // The locks, 2 and 16, are ignored, so shortcuts work alike with Num Lock on. What remains is
    // Shift and Super, and Super becomes control, the last field.
    EXPECT_EQ(keys::fromX11State(1 | 2 | 16 | 64), (keys::Modifiers{true, false, false, true}));
}

TEST(KeyCodes, KeyEventsOffX11ReadTheQtKey)
{
    // The offscreen platform reports no X key codes: a scan code in the event is not trusted.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, 29, 'z', 0, "z");
    // The event carries scan code 29, which as an X key code would give 16; the answer 6 shows
    // that Key_Z was read instead.
    EXPECT_EQ(keys::fromKeyEvent(event), 6);
    QKeyEvent keypad(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, "7");
    EXPECT_EQ(keys::fromKeyEvent(keypad), 89);
}
