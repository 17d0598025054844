#include "capture/PixelMagic.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString hexByte(long v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// component × 255 in single precision, halves away from zero, kept inside one byte.
long byteOf(float component)
{
    if (!std::isfinite(component))
        return 0;
    return std::clamp(std::lround(component * 255.0f), 0L, 255L);
}

} // namespace

namespace PixelMagic {

QColor cgColor(const QString& hex, double alpha)
{
    QString s = hex;
    s.remove(QLatin1Char('#'));
    s = s.toUpper();
    // Spaces and tabs only: a line break stays and makes the text invalid.
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t'))
        --to;
    s = s.mid(from, to - from);
    static const QRegularExpression sixHex(QStringLiteral("^[A-F0-9]{6}$"));
    if (!sixHex.match(s).hasMatch())
        return QColor(0, 0, 0, 255);
    // "$" also matches before one final line break; the digits are the first six.
    const uint n = s.left(6).toUInt(nullptr, 16);
    QColor c = QColor::fromRgb((n >> 16) & 255, (n >> 8) & 255, n & 255);
    c.setAlphaF(float(std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0)));
    return c;
}

QString hexString(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("#000000");
    // Extended-range colours keep their float components; every other spec reads through RGB.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return QLatin1Char('#') + hexByte(byteOf(rgb.redF())) + hexByte(byteOf(rgb.greenF()))
        + hexByte(byteOf(rgb.blueF()));
}

} // namespace PixelMagic
