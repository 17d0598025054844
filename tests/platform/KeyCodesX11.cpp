#include "platform/keys/KeyCodes.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>

namespace keys = platform::keys;

TEST(KeyCodesX11, KeyEventsOnX11ReadThePosition)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // On a German layout the key at the ANSI Z position types "y": it keeps the code of Z.
    QKeyEvent swapped(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, 52, 'y', 0, "y");
    EXPECT_EQ(keys::fromKeyEvent(swapped), 6);
    // The right Control key is the right Command key.
    QKeyEvent rightCtrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
    EXPECT_EQ(keys::fromKeyEvent(rightCtrl), 54);
    // Without a key code the keysym decides, then the Qt key.
    QKeyEvent bySym(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, 0xffbf, 0);
    EXPECT_EQ(keys::fromKeyEvent(bySym), 120);
    QKeyEvent byQt(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0, 0, 0);
    EXPECT_EQ(keys::fromKeyEvent(byQt), 53);
}
