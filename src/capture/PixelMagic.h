#pragma once

#include <QColor>
#include <QString>

// Static pixel and colour operations on the current image and on colours.
namespace PixelMagic {

// A stored colour text ("#" and six hex digits, any case, "#" anywhere, blanks around) as a
// colour with the given alpha; anything else is opaque black.
QColor cgColor(const QString& hex, double alpha);

// "#" and six upper-case hex digits of the colour's red, green and blue; alpha is never written.
// Components outside 0 to 1 are clamped; an invalid colour gives "#000000".
QString hexString(const QColor& color);

} // namespace PixelMagic
