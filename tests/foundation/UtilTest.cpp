/*
 * Tests three helpers: writing JSON, redrawing an image at a new size, and reading JSON with a
 * limit on its nesting. Refused input gives an empty result, and the tests also check how the
 * refusal is told: a printed line, an event in Telemetry or an error text. The encoding test has a
 * temporary home because a failure there queues an event; the other two need no services.
 */
#include "foundation/Telemetry.h"
#include "foundation/Util.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>

#include <cmath>

using nlohmann::json;

TEST(Util, EncodeAnyWritesSortedCompactJson)
{
    TempHome home;
    // Keys are written in sorted order whatever order they were given in, and the slash is not
    // escaped.
    EXPECT_EQ(Util::encodeAny(json{{"b", 1}, {"a", "x/y"}, {"c", json::array({1.5, true, nullptr})}}),
              R"({"a":"x/y","b":1,"c":[1.5,true,null]})");
    EXPECT_EQ(Util::encodeAny(json::object()), "{}");
    // Quotes, backslashes and line breaks are escaped, while the two UTF-8 bytes of é are written
    // as they are.
    EXPECT_EQ(Util::encodeAny(json{{"s3access", "k\"\\\n\xC3\xA9"}}), "{\"s3access\":\"k\\\"\\\\\\n\xC3\xA9\"}");

    // The top level has to be an object or a list. Numbers that JSON can't express are refused
    // inside a container too.
    for (const json& bad : {json("bare"), json(3), json(nullptr), json{{"n", std::nan("")}},
                            json::array({INFINITY}), json::binary({1, 2})}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Util::encodeAny(bad), std::nullopt) << bad.type_name();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not JSON-compatible\n");
    }

    // Text that is not UTF-8 cannot be written: the error line, and nothing.
    EXPECT_EQ(Util::encodeAny(json{{"k", "\xFF\xFE"}}), std::nullopt);
    const auto events = Telemetry::shared().events();
    ASSERT_FALSE(events.empty());
    // Unlike the refusals above, this failure shows up while writing, so it is reported as an
    // event.
    EXPECT_EQ(events.back()["type"], "oops");
    EXPECT_EQ(events.back()["function"], "encodeAny(_:)");
    EXPECT_EQ(events.back()["message"], "Failed to serialize object");
}

TEST(Util, ResampleRedrawsAtTheNewSize)
{
    // Left half red, right half blue, 4 x 2 pixels.
    QImage source(4, 2, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::blue);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            source.setPixel(x, y, qRgb(255, 0, 0));
    source.setColorSpace(QColorSpace::SRgb);

    // Sizes are cut to whole pixels, so 8.9 by 4.2 becomes 8 by 4.
    const QImage sharp = Util::resample(source, false, 8.9, 4.2);
    ASSERT_FALSE(sharp.isNull());
    EXPECT_EQ(sharp.size(), QSize(8, 4));
    EXPECT_EQ(sharp.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(sharp.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Each source pixel becomes two by two, so columns 0 to 3 are red and blue starts exactly at
    // 4.
    EXPECT_EQ(sharp.pixel(3, 1), qRgb(255, 0, 0));
    EXPECT_EQ(sharp.pixel(4, 1), qRgb(0, 0, 255));

    // Smooth scaling blends the colours where they meet; nearest-pixel scaling never does.
    const QImage smooth = Util::resample(source, true, 8, 4);
    ASSERT_FALSE(smooth.isNull());
    EXPECT_GT(qRed(smooth.pixel(4, 1)), 0);
    EXPECT_GT(qBlue(smooth.pixel(4, 1)), 0);

    // Other pixel layouts come back in the standard one.
    const QImage gray = Util::resample(source.convertToFormat(QImage::Format_Grayscale8), false, 2, 1);
    EXPECT_EQ(gray.format(), QImage::Format_ARGB32_Premultiplied);

    // 0.9 is cut to 0 and so counts as empty. The last size would need 3.6 GB at four bytes a
    // pixel, so the limit has to apply before memory is taken.
    for (const auto& [w, h] : {std::pair{0.9, 4.0}, {4.0, 0.0}, {-3.0, 2.0}, {NAN, 2.0}, {2.0, INFINITY},
                               {40000.0, 10.0}, {30000.0, 30000.0}})
        EXPECT_TRUE(Util::resample(source, true, w, h).isNull()) << w << " x " << h;
    EXPECT_TRUE(Util::resample(QImage(), true, 2, 2).isNull());
}

TEST(Util, JsonFromOutsideIsRefusedPastTheDepthLimit)
{
    // For example, deep(3, '[', ']') gives "[[[]]]", three levels.
    const auto deep = [](int levels, char open, char close) {
        return QByteArray(levels, open) + QByteArray(levels, close);
    };
    struct Case {
        const char* name;
        QByteArray text;
        bool parsed;
        const char* error;
    };
    // In the second case the escaped quote doesn't end the text, so the bracket after it is still
    // text and doesn't count. The unclosed arrays are also invalid JSON, but the depth is what
    // gets reported. On success the error stays empty.
    const Case cases[] = {
        {"flat object", R"({"a":[1,{"b":"]]]"}]})", true, ""},
        {"brackets inside texts do not count", "[\"" + QByteArray(2000, '[') + "\\\"[\"]", true, ""},
        {"512 arrays", deep(512, '[', ']'), true, ""},
        {"513 arrays", deep(513, '[', ']'), false, "JSON nested deeper than 512 levels"},
        {"100000 arrays", deep(100000, '[', ']'), false, "JSON nested deeper than 512 levels"},
        {"unclosed deep arrays", QByteArray(100000, '['), false, "JSON nested deeper than 512 levels"},
        {"not JSON", "{ not json", false, "Not valid JSON"},
        {"empty", "", false, "Not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto value = Util::parseJsonBounded(c.text, &error);
        EXPECT_EQ(value.has_value(), c.parsed);
        EXPECT_EQ(error, QString::fromLatin1(c.error));
    }
    for (const auto& [file, parsed] : {std::pair{"nested-512.json", true}, std::pair{"nested-513.json", false}}) {
        QFile f(QStringLiteral(GLIMRA_TEST_DATA "/json/") + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        const auto value = Util::parseJsonBounded(f.readAll());
        EXPECT_EQ(value.has_value(), parsed) << file;
        if (value) { // copying and printing the deepest document that is read is safe
            // The sizes match only if the file is compact and has no line break at its end. The
            // copy uses parentheses because braces could wrap the value in another list.
            EXPECT_EQ(nlohmann::json(*value).dump().size(), f.size());
        }
    }
}
