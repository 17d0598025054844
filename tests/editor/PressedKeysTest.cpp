/*
 * Checks the shared set of held key codes and the turning of modifier changes into key presses and
 * releases. Time comes from a clock moved by hand, so expiry needs no waiting. Fresh resets the
 * shared set on both sides of a test, which keeps one test's keys out of the next.
 */
#include "canvas/KeyEvt.h"
#include "canvas/PressedKeys.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace keys = platform::keys;

namespace {

// The clock member is initialised before the constructor body and destroyed after the destructor
// body, so both resets run under the manual clock.
struct Fresh {
    ManualClock::Installed clock = ManualClock::install();
    Fresh() { PressedKeys::resetShared(); }
    ~Fresh() { PressedKeys::resetShared(); }
};

} // namespace

TEST(PressedKeys, ACodeLeavesAfterItsLastPressUnlessReleasedEarlier)
{
    Fresh f;
    PressedKeys& k = PressedKeys::shared();
    k.press(keys::Space);
    f.clock->advance(0.5);
    k.press(keys::Space); // a key repeat restarts the expiry
    f.clock->advance(0.5);
    // This is 1.0 s after the first press but 0.5 s after the repeat; 0.31 s later, at 0.81 s, the
    // code has expired.
    EXPECT_TRUE(k.isPressed(keys::Space));
    f.clock->advance(0.31);
    EXPECT_FALSE(k.isPressed(keys::Space));

    k.press(keys::Z);
    k.pressed.erase(keys::Z); // key-up
    k.pressed.erase(keys::Z); // a second key-up of a code no longer held changes nothing
    EXPECT_FALSE(k.isPressed(keys::Z));
    f.clock->advance(1);
    EXPECT_TRUE(k.pressed.empty());
}

TEST(PressedKeys, ListsTheHeldCodes)
{
    Fresh f;
    PressedKeys& k = PressedKeys::shared();
    EXPECT_EQ(k.list(), "");
    k.press(keys::Space);
    k.press(keys::Z);
    const QString list = k.list();
    EXPECT_TRUE(list == "49, 6" || list == "6, 49") << list.toStdString();
}

TEST(KeyEvt, ModifierChangesBecomeShiftAndCommandKeys)
{
    struct Case {
        int changed;
        keys::Modifiers now;
        std::optional<int> code;
        bool down;
    } cases[] = {
        {keys::RightShift, {true, false, false, false}, keys::Shift, true},
        {keys::Shift, {false, false, false, false}, keys::Shift, false},
        {keys::Command, {false, true, false, false}, keys::RightCommand, true},
        {keys::RightCommand, {false, false, false, false}, keys::RightCommand, false},
        {keys::Option, {false, false, true, false}, std::nullopt, false},
        {keys::Control, {false, false, false, true}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto change = KeyEvt::fromModifierChange(c.changed, c.now);
        // Stops on a mismatch, so the code is dereferenced below only when it holds a value.
        ASSERT_EQ(change.has_value(), c.code.has_value()) << c.changed;
        if (!change)
            continue;
        EXPECT_EQ(change->key.code, *c.code);
        EXPECT_EQ(change->down, c.down);
        EXPECT_EQ(change->key.modifiers, c.now);
        EXPECT_EQ(change->key.chr, QString());
    }
}
