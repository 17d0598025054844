#pragma once

#include "canvas/Framer.h"
#include "foundation/Rect.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// Small readings that several annotation kinds share: the view's scale, and numbers and
// rectangles of a saved form that must be finite to be taken.
namespace kindvalues {

// The device-pixel ratio and the zoom of the view, 1 while they are not set.
inline double dpr()
{
    const double d = Framer::shared().dpr();
    return d > 0 ? d : 1.0;
}

inline double zoom()
{
    const double z = Framer::shared().zoom();
    return z > 0 ? z : 1.0;
}

// A key's number; none when it is missing, not a number or not finite.
inline std::optional<double> finiteNumber(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A key's rectangle; none when it is missing or any of its numbers is not finite.
inline std::optional<Rect> finiteRect(const nlohmann::json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end())
        return std::nullopt;
    const std::optional<Rect> r = Rect::fromJson(*it);
    if (!r || !std::isfinite(r->x1) || !std::isfinite(r->y1) || !std::isfinite(r->width) || !std::isfinite(r->height))
        return std::nullopt;
    return r;
}

// The hundred numbers in [0, 1] a hand-drawn shape's seed stands for (xorshift64*), the same on
// every machine, so that a saved shape is drawn again exactly.
inline std::vector<double> seededNumbers(quint64 seed)
{
    std::vector<double> out;
    out.reserve(100);
    quint64 x = seed;
    for (int i = 0; i < 100; ++i) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        x *= 0x2545F4914F6CDD1DULL;
        out.push_back(double(x & 0xFFFFFFFFULL) / 4294967295.0);
    }
    return out;
}

// A new seed, uniform below 2^64 − 1, from the system's random source.
inline quint64 freshSeed()
{
    quint64 s = std::numeric_limits<quint64>::max();
    while (s == std::numeric_limits<quint64>::max())
        s = QRandomGenerator::system()->generate64();
    return s;
}

} // namespace kindvalues
