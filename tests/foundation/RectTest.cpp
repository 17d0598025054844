/*
 * Covers how Rect is saved and clipped. The saved form must round-trip exactly and is refused
 * unless all four numbers are there. clip works in place and accepts rectangles with negative
 * extents.
 */
#include "foundation/Rect.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(Rect, SavedFormKeepsExactValuesAndNeedsAllFourNumbers)
{
    // Negative extents are kept as they are, not normalised, when saved.
    const Rect dragged{10.25, -3, -120.5, -0.1};
    const json saved = dragged.toJson();
    EXPECT_EQ(saved.dump(), R"({"height":-0.1,"width":-120.5,"x1":10.25,"y1":-3.0})");
    EXPECT_EQ(Rect::fromJson(json::parse(saved.dump())), dragged);

    // Whole numbers are accepted and unknown keys ignored; fromJson reports a bad form as nullopt,
    // whereas get throws.
    EXPECT_EQ(Rect::fromJson(json::parse(R"({"x1":1,"y1":2,"width":3,"height":4,"z":"extra"})")), (Rect{1, 2, 3, 4}));
    for (const char* bad : {R"({"x1":1,"y1":2,"width":3})", R"({"x1":1,"y1":2,"width":3,"height":"4"})",
                            R"({"x1":1,"y1":2,"width":3,"height":null})", R"({"x1":1,"y1":2,"width":3,"height":true})",
                            R"({"X1":1,"y1":2,"width":3,"height":4})", R"([1,2,3,4])"})
        EXPECT_EQ(Rect::fromJson(json::parse(bad)), std::nullopt) << bad;

    // Inside a record, a bad rectangle fails the record's decoding.
    const json record = json::parse(R"({"rect":{"x1":0,"y1":0,"width":5}})");
    EXPECT_THROW(record.at("rect").get<Rect>(), json::exception);
    EXPECT_EQ(json::parse(R"({"rect":{"x1":0,"y1":0,"width":5,"height":6}})").at("rect").get<Rect>(), (Rect{0, 0, 5, 6}));
    json out;
    out["rect"] = dragged;
    EXPECT_EQ(out["rect"], saved);
}

TEST(Rect, ClipIntersectsAndNormalises)
{
    struct Case {
        Rect self;
        Rect other;
        Rect result;
    };
    // In the fourth case the first rectangle spans x -10 to 10 and y 10 to 40, the second x -5 to
    // 5 and y -10 to 0. They share x -5 to 5, giving width 10; in y they do not meet, so the start
    // is 10 and the height 0.
    const Case cases[] = {
        {{0, 0, 100, 100}, {50, 50, 100, 100}, {50, 50, 50, 50}},
        {{100, 100, -100, -100}, {0, 0, 50, 50}, {0, 0, 50, 50}},
        {{0, 0, 50, 50}, {100, 100, -100, -100}, {0, 0, 50, 50}},
        {{10, 10, -20, 30}, {-5, 0, 10, -10}, {-5, 10, 10, 0}},
        // No overlap: the start at the larger low edges, extents 0.
        {{0, 0, 10, 10}, {20, 30, 5, 5}, {20, 30, 0, 0}},
        {{0, 0, 10, 10}, {5, -40, 20, 5}, {5, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        Rect r = c.self;
        r.clip(c.other);
        EXPECT_EQ(r, c.result) << r.x1 << ", " << r.y1 << ", " << r.width << ", " << r.height;
    }
}
