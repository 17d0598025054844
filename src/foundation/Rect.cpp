/*
 * Intersects and normalises rectangles and converts them to and from their saved JSON form; the
 * free to_json and from_json go through the member pair, so both routes share one format.
 */
#include "foundation/Rect.h"

#include <algorithm>

namespace {

// In the order of Rect's members, since fromJson() fills them by position.
const char* const kKeys[] = {"x1", "y1", "width", "height"};

} // namespace

void Rect::clip(const Rect& other)
{
    // Edges are sorted first, so a rectangle dragged left still clips: x1 10 with width -4 spans 6
    // to 10, and against 0 to 8 leaves x1 6, width 2.
    const double lowX = std::max(std::min(x1, x1 + width), std::min(other.x1, other.x1 + other.width));
    const double highX = std::min(std::max(x1, x1 + width), std::max(other.x1, other.x1 + other.width));
    const double lowY = std::max(std::min(y1, y1 + height), std::min(other.y1, other.y1 + other.height));
    const double highY = std::min(std::max(y1, y1 + height), std::max(other.y1, other.y1 + other.height));
    x1 = lowX;
    y1 = lowY;
    width = std::max(0.0, highX - lowX);
    height = std::max(0.0, highY - lowY);
}

nlohmann::json Rect::toJson() const
{
    return {{"x1", x1}, {"y1", y1}, {"width", width}, {"height", height}};
}

std::optional<Rect> Rect::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        auto it = json.find(kKeys[i]);
        if (it == json.end() || !it->is_number())
            return std::nullopt;
        values[i] = it->get<double>();
    }
    return Rect{values[0], values[1], values[2], values[3]};
}

void to_json(nlohmann::json& json, const Rect& rect)
{
    json = rect.toJson();
}

void from_json(const nlohmann::json& json, Rect& rect)
{
    const auto decoded = Rect::fromJson(json);
    // Thrown before the assignment, so a bad form leaves rect unchanged.
    if (!decoded)
        throw nlohmann::json::other_error::create(501, "Rect needs the numbers x1, y1, width and height", &json);
    rect = *decoded;
}

void Rect::makePositive()
{
    if (width < 0) {
        x1 += width;
        width = -width;
    }
    if (height < 0) {
        y1 += height;
        height = -height;
    }
}
