#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// An 8-bit sRGB colour.
struct RGBColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// One colour text format: the value stored in "colorFormat", the pop-up label, the display and
// copy templates, and the width of the editor's colour read-out.
struct ColorFormat {
    QString identifier;
    QString label;
    QString shortTemplate;
    QString copyTemplate;
    QString width;
    // The read-out width as a number; an empty or unreadable text counts as 102.
    int widthValue() const;
};

// The eight formats in pop-up order; built once, never changed.
const std::vector<ColorFormat>& colorFormats();
