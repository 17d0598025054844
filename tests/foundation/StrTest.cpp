/*
 * Tests the text helpers: hashing and hex, regular expressions, letter codes, digit extraction and
 * number texts. The helpers are called directly and need no home folder or services. Bad input is
 * expected to give an empty or zero result instead of an exception.
 */
#include "foundation/Str.h"

#include <gtest/gtest.h>

TEST(Str, Sha256AndHex)
{
    EXPECT_EQ(Str::hex(Str::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // text at once.
    EXPECT_EQ(Str::hex(QByteArray("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(Str::hex({}), "");
}

TEST(Str, RegularExpressions)
{
    // Matching ignores case, and the result keeps the spelling of the searched text.
    EXPECT_EQ(Str::firstMatch("xxABCxx", "abc"), "ABC");
    // The search reaches text after a character outside the basic plane.
    EXPECT_EQ(Str::firstMatch(QString::fromUtf8("\xF0\x9F\x98\x80 SUCCESS: https://x/y"), "success: (.+)"),
              "SUCCESS: https://x/y");
    EXPECT_EQ(Str::firstMatch("abc", "x"), std::nullopt);
    // A pattern that doesn't compile is treated like one that finds nothing.
    EXPECT_EQ(Str::firstMatch("abc", "(unclosed"), std::nullopt);

    EXPECT_EQ(Str::matches("a1 b22 c333", "[0-9]+"), QStringList({"1", "22", "333"}));
    EXPECT_TRUE(Str::matches("abc", "[").isEmpty());

    // Each match gives a list with the whole match first and then its groups. The "q" match has no
    // "=" part, so groups 2 and 3 are there but hold nothing, which keeps the positions stable.
    const auto groups = Str::captureGroups("k=v; q", "(\\w)(=(\\w))?");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::vector<std::optional<QString>>{"k=v", "k", "=v", "v"}));
    EXPECT_EQ(groups[1], (std::vector<std::optional<QString>>{"q", "q", std::nullopt, std::nullopt}));
    EXPECT_TRUE(Str::captureGroups("abc", "(").empty());

    EXPECT_EQ(Str::firstCaptureGroup("Error: SUCCESS: link", "^.*SUCCESS\\: (.+)"), "link");
    EXPECT_EQ(Str::firstCaptureGroup("abc", "abc"), std::nullopt);       // no group
    EXPECT_EQ(Str::firstCaptureGroup("ac", "a(b)?c"), std::nullopt);     // group took no part
    EXPECT_EQ(Str::firstCaptureGroup("ac", "a(b?)c"), QString(""));      // group matched nothing
    EXPECT_EQ(Str::firstCaptureGroup("xyz", "a(b)"), std::nullopt);     // no match
}

TEST(Str, LetterCodes)
{
    // Base 26 with a as 0 and no leading a: 26 is 1*26 + 0, hence "ba", and 676 is 26*26, hence
    // "baa". Zero and negative numbers give an empty text, not "a".
    const std::pair<qint64, const char*> cases[] = {
        {-5, ""}, {0, ""}, {1, "b"}, {25, "z"}, {26, "ba"}, {27, "bb"}, {675, "zz"}, {676, "baa"},
        {17576, "baaa"}, {456975, "zzzz"}, {456976, "baaaa"},
    };
    for (const auto& [n, code] : cases)
        EXPECT_EQ(Str::letterCode(n), code) << n;
}

TEST(Str, DigitsOnlyIntegers)
{
    // Everything but digits is dropped, including signs and points, so "-42" gives 42. The largest
    // qint64 still fits; one more gives 0 instead of wrapping.
    const std::pair<const char*, qint64> cases[] = {
        {"", 0},
        {"abc", 0},
        {"a1b2c3", 123},
        {"1.2.3", 123},
        {"-42", 42},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Str::digitsInt(text), value) << text;
    EXPECT_EQ(Str::digitsInt(QString::fromUtf8("v\xD9\xA3 2")), 2); // only ASCII digits count
}

TEST(Str, ShortestNumberTexts)
{
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"}, {3, "3.0"}, {0, "0.0"}, {0.1, "0.1"}, {1234.57, "1234.57"}, {-2.25, "-2.25"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Str::numberText(value), text) << value;
}
