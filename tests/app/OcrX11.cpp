/*
 * Drives text recognition on a live X server with synthetic key and pointer events, then checks
 * the clipboard and the telemetry. The shared objects are reset before the handlers are
 * registered, so the run starts from fresh state, and again at the end. Each input step first
 * waits for the state it depends on, because events sent too early would not reach the capture
 * tool.
 */
#include "capture/X11Desk.h"

#include "app/AppLogic.h"
#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "capture/Capturer.h"
#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "support/TempHome.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

// The whole road: the recognition shortcut, a drag over a window with the capture tool, and the
// window's words on the clipboard.
TEST(OcrOnX11, ShortcutAndDragPutTheWindowsTextOnTheClipboard)
{
    TempHome home;
    platform::KeyboardShortcuts::resetShared();
    StatusMenu::resetShared();
    Notifier::resetShared();
    AppLogic::resetShared();
    Capturer::resetState();

    ColourWindow window("Glimra test: words", Qt::white, {120, 120, 760, 300});
    auto* label = new QLabel(QStringLiteral("The quick brown fox jumps over the lazy dog"), &window.widget);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    label->setFont(font);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(ink);
    label->setGeometry(20, 20, 720, 60);
    label->show();
    ASSERT_TRUE(window.ready());

    GlobalHotkeys::registerHandlers();
    // A known marker: the wait below ends once the text differs from it, so text left by an
    // earlier run cannot pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    XTestKeyboard keyboard;
    X11Input x;
    ASSERT_TRUE(keyboard.ok());
    // Starting 5 pixels inside the corner, the drag covers 5 to 755 across and 5 to 100 down,
    // which encloses the label at 20 to 740 by 20 to 80.
    const QPoint from = window.entry->bounds->toRect().topLeft() + QPoint(5, 5);
    x.move(from.x(), from.y());
    keyboard.chord({XTestKeyboard::kSuper, XTestKeyboard::kAlt, XTestKeyboard::kCtrl}, 'o');
    ASSERT_TRUE(waitFor([&] { return x.keyboardTaken(); }))
        << "the capture tool did not start; it was " << (Capturer::interactiveRunning() ? "" : "never ") << "launched";
    // The drag starts only once the tool holds the pointer too.
    ASSERT_TRUE(waitFor([&] { return x.pointerTaken(); })) << "the capture tool did not take the pointer";
    x.press();
    x.move(from.x() + 750, from.y() + 95);
    x.release();

    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() != QLatin1String("before"); }, 120));
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), "The quick brown fox jumps over the lazy dog");
    bool fromShortcut = false;
    // Each "ocr" event overwrites the flag, so the last one decides.
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "ocr")
            fromShortcut = QString::fromStdString(e.value("method", "")).startsWith("hotkey:");
    EXPECT_TRUE(fromShortcut);
    EXPECT_FALSE(Capturer::lastArea()) << "a recognition is no area to repeat";

    platform::KeyboardShortcuts::resetShared();
    StatusMenu::resetShared();
    AppLogic::resetShared();
    Notifier::resetShared();
}
