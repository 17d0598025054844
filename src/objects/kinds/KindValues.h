#pragma once

#include "editor/Framer.h"
#include "foundation/Rect.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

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

} // namespace kindvalues
