#include "capture/X11Desk.h"

#include "platform/screen/X11Screen.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>

TEST(ScreenOnX11, DisplaysWindowsAndPointer)
{
    TempHome home;
    auto x11 = platform::X11Screen::connect();
    ASSERT_TRUE(x11);
    EXPECT_TRUE(x11->hasCaptureAccess());
    EXPECT_TRUE(x11->usesSharedMemory());
    const auto displays = x11->displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].bounds, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(displays[0].scale, 1.0);
    EXPECT_NE(displays[0].id, 0u);

    ColourWindow w("Glimra test: list", QColor(20, 160, 90), {300, 200, 400, 300});
    w.widget.setWindowOpacity(0.5);
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : x11->windowList())
            if (e.name == "Glimra test: list")
                return e.alpha && std::abs(*e.alpha - 0.5) < 0.01;
        return false;
    }));
    const auto list = x11->windowList();
    auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "Glimra test: list"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->ownerName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(it->ownerPid, QCoreApplication::applicationPid());
    EXPECT_EQ(it->layer, 0);
    EXPECT_EQ(it->isOnscreen, 1);
    EXPECT_EQ(*it->number, quint32(w.widget.winId()));
    // The frame holds the client area and the window manager's decorations around it.
    EXPECT_TRUE(it->bounds->contains(QRectF(w.widget.geometry())));
    EXPECT_GT(it->bounds->height(), w.widget.height());

    // A minimised window is no longer on the list.
    w.widget.showMinimized();
    EXPECT_TRUE(waitFor([&] {
        const auto now = x11->windowList();
        return std::none_of(now.begin(), now.end(), [](const auto& e) { return e.name == "Glimra test: list"; });
    }));

    x11->warpPointer({640.4, 360});
    EXPECT_EQ(x11->pointerPosition(), QPointF(640, 360));
    const auto cursor = x11->cursor();
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->image.isNull());
    EXPECT_EQ(cursor->position, QPointF(640, 360));
}

TEST(ScreenOnX11, PicturesHaveTheScreensPixelsOpaqueAndNothingOutside)
{
    TempHome home;
    ColourWindow w("Glimra test: pixels", QColor(20, 160, 90), {200, 150, 300, 200});
    ASSERT_TRUE(w.ready());
    const QPointF inside = w.entry->bounds->center();
    // Both ways of reading: the server's copy into shared memory, and the plain shared read.
    for (const bool serverCopy : {true, false}) {
        if (!serverCopy)
            qputenv("GLIMRA_NO_RENDER_COPY", "1");
        auto x11 = platform::X11Screen::connect();
        qunsetenv("GLIMRA_NO_RENDER_COPY");
        ASSERT_TRUE(x11);
        const QImage img = x11->captureRect({1900, 1060, 40, 40});
        ASSERT_EQ(img.size(), QSize(40, 40));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(qAlpha(img.pixel(5, 5)), 255);
        EXPECT_EQ(qAlpha(img.pixel(30, 30)), 0);
        const QImage spot = x11->captureRect(QRectF(inside, QSizeF(8, 8)));
        EXPECT_EQ(spot.pixel(4, 4), QColor(20, 160, 90).rgba()) << serverCopy;
        // Segments are used again once a picture is gone: many pictures, no growth.
        for (int i = 0; i < 20; ++i) {
            const QImage full = x11->captureRect({0, 0, 1920, 1080});
            ASSERT_EQ(full.size(), QSize(1920, 1080));
            EXPECT_EQ(full.pixel(int(inside.x()), int(inside.y())), QColor(20, 160, 90).rgba());
            EXPECT_EQ(qAlpha(full.pixel(0, 1079)), 255);
        }
    }
}
