#pragma once

#include <nlohmann/json.hpp>

#include <optional>

// A rectangle in image pixels (origin at the bottom left). Not normalised: while the user drags
// up or to the left, width or height is negative and (x1, y1) stays where the drag began.
struct Rect {
    double x1 = 0;
    double y1 = 0;
    double width = 0;
    double height = 0;

    // Changes this rectangle to its intersection with the other; the result is normalised, with
    // an extent of 0 on an axis where the two do not overlap.
    void clip(const Rect& other);
    // Makes width and height positive, keeping the rectangle where it is.
    void makePositive();

    // The saved form: an object with exactly the numbers "x1", "y1", "width" and "height".
    nlohmann::json toJson() const;
    // Nothing when a key is missing or is not a number; other keys are ignored.
    static std::optional<Rect> fromJson(const nlohmann::json& json);

    bool operator==(const Rect&) const = default;
};

// For records that hold a Rect: from_json throws nlohmann::json errors on a bad saved form, so
// the decoding of the whole record fails.
void to_json(nlohmann::json& json, const Rect& rect);
void from_json(const nlohmann::json& json, Rect& rect);
