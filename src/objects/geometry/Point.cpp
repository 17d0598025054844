/*
 * Builds stroke samples and converts them to and from JSON. fromJson demands the keys that toJson
 * writes, so the two must change together.
 */
#include "objects/geometry/Point.h"

Point Point::at(double x, double y)
{
    Point p;
    p.x = x;
    p.y = y;
    return p;
}

nlohmann::json Point::toJson() const
{
    // Each inner pair starts with a string, which makes the library read the outer list as an
    // object; the handle lists start with a number and become arrays.
    return {{"x", x},          {"y", y},       {"weight", weight},       {"speed", speed},
            {"width", width},  {"keep", keep}, {"a", {a.x(), a.y()}},    {"b", {b.x(), b.y()}},
            {"len", len},      {"cumLen", cumLen}};
}

std::optional<Point> Point::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // Whole numbers pass as well, so 3 reads as 3.0, while null or a string counts as missing.
    const auto number = [&json](const char* key) -> std::optional<double> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number())
            return std::nullopt;
        return it->get<double>();
    };
    const auto handle = [&json](const char* key) -> std::optional<QPointF> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
            return std::nullopt;
        return QPointF((*it)[0].get<double>(), (*it)[1].get<double>());
    };
    const auto keep = json.find("keep");
    Point p;
    const auto x = number("x"), y = number("y"), weight = number("weight"), speed = number("speed"),
               width = number("width"), len = number("len"), cumLen = number("cumLen");
    const auto a = handle("a"), b = handle("b");
    // Everything is checked before the first field is copied, so no partly filled sample gets out.
    // Extra keys are ignored.
    if (!x || !y || !weight || !speed || !width || !len || !cumLen || !a || !b || keep == json.end()
        || !keep->is_boolean())
        return std::nullopt;
    p.x = *x;
    p.y = *y;
    p.weight = *weight;
    p.speed = *speed;
    p.width = *width;
    p.keep = keep->get<bool>();
    p.a = *a;
    p.b = *b;
    p.len = *len;
    p.cumLen = *cumLen;
    return p;
}
