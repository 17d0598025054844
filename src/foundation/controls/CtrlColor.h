#pragma once

#include <QColor>

// A control colour: one value, or one for the light and one for the dark appearance.
struct CtrlColor {
    QColor light;
    QColor dark;

    CtrlColor() = default;
    CtrlColor(const QColor& c) : light(c), dark(c) {} // NOLINT: a plain colour converts
    CtrlColor(const QColor& lightColor, const QColor& darkColor) : light(lightColor), dark(darkColor) {}
    static CtrlColor rgba(double r, double g, double b, double a) { return QColor::fromRgbF(r, g, b, a); }

    bool isValid() const { return light.isValid(); }
    QColor resolved(bool isDark) const { return isDark ? dark : light; }
};
