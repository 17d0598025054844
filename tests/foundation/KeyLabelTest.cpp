/*
 * Checks the text keyLabel gives for a key code with its modifiers, and how many codes have a
 * name.
 */
#include "foundation/KeyLabel.h"
#include "platform/keys/KeyCodes.h"

#include <gtest/gtest.h>

TEST(KeyLabel, NamesFromTheTableWithShiftAndCmd)
{
    struct Case {
        int code;
        bool shift;
        bool cmd;
        const char* label;
    };
    // Cmd comes before Shift. A code without a name, such as 10, 200 or -1, shows as its number.
    const Case cases[] = {
        {0, true, true, "Cmd+Shift+A"}, {49, false, false, "Spacebar"}, {49, false, true, "Cmd+Spacebar"},
        {24, true, false, "Shift++"},   {10, false, false, "10"},       {200, true, true, "Cmd+Shift+200"},
        {39, false, false, "\""},       {42, false, false, "\\"},       {50, false, false, "`"},
        {117, false, false, "Delete"},  {51, false, false, "Backspace"}, {110, false, false, "WinApplication"},
        {76, false, false, "NumEnter"}, {-1, false, false, "-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyLabel(c.code, c.shift, c.cmd), QString::fromUtf8(c.label)) << c.code;

    // Adds 1 for each code with a name, so adding or removing a table entry changes the expected
    // 101.
    int named = 0;
    for (int code = 0; code < 256; ++code)
        named += platform::keys::keyName(code).has_value();
    EXPECT_EQ(named, 101);
}
