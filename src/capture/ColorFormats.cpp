/*
 * Holds the fixed table of colour text formats and reads a format's width text as a number.
 */
#include "capture/ColorFormats.h"

int ColorFormat::widthValue() const
{
    // toInt clears ok on failure, so "112" gives 112 and "wide" gives the fallback.
    bool ok = false;
    const int v = width.toInt(&ok);
    return ok ? v : 102;
}

const std::vector<ColorFormat>& colorFormats()
{
    // Entries are filled by position: identifier, label, short template, copy template, width.
    // Reordering the struct's fields would silently mix up these texts.
    static const std::vector<ColorFormat> table = {
        {"HEX", "HEX #FFC200", "#%rh%gh%bh", "#%rh%gh%bh", "102"},
        {"HEXno", "HEX FFC200", "%rh%gh%bh", "%rh%gh%bh", "102"},
        {"RGBA", "CSS rgba(255, 194, 0, 1)", "%rd, %gd, %bd", "rgba(%rd, %gd, %bd, 1)", "112"},
        {"RGB1", "RGB (1.00, 0.76, 0.00)", "%rf, %gf, %bf", "(%rf, %gf, %bf)", "120"},
        {"Android", "Android 0xFFFFC200", "0xFF%rh%gh%bh", "0xFF%rh%gh%bh", "112"},
        {"UIColor", "UIColor (red: 1.00, gre...", "%rf, %gf, %bf",
         "UIColor(red: %rf, green: %gf, blue: %bf, alpha: 1.00)", "120"},
        {"CSharp", "C# Color.fromArgb()", "%rd, %gd, %bd", "Color.fromArgb(%rd, %gd, %bd);", "112"},
        {"OKLCH", "OKLCH", "L%ld C%cd H%hd", "oklch(%lf% %cf %hf)", "112"},
    };
    return table;
}
