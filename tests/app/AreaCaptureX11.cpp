// The whole road of an area capture on the X server: the shortcut, the capture tool driven by a
// pointer drag, and the editor window that shows the captured pixels.
#include "AreaCaptureRoad.h"

#include "../capture/X11Desk.h"

#include "app/GlobalHotkeys.h"
#include "capture/Capturer.h"
#include "app/StatusMenu.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"

#include <QLabel>

TEST(AreaCaptureOnX11, TheAreaShortcutCapturesADraggedAreaIntoTheEditor)
{
    TempHome home;
    prepareAreaRoad("editor");

    const QColor green(20, 160, 90);
    ColourWindow target("Glimra test: area capture", green, {150, 150, 600, 400},
                        ColourWindow::Of::AnotherProgram);
    ASSERT_TRUE(target.ready());
    {
        MainWindowController editor;
        GlobalHotkeys::registerHandlers();
        XTestKeyboard keyboard;
        X11Input x;
        ASSERT_TRUE(keyboard.ok());

        const QPoint from = target.entry->bounds->toRect().topLeft() + QPoint(60, 70);
        ASSERT_TRUE(dragAreaWithShortcut(keyboard, x, from, from + QPoint(240, 160)));
        ASSERT_TRUE(waitFor([&] { return editor.isVisible() && AppLogic::shared().imgSource; }));

        AppLogic& logic = AppLogic::shared();
        const double scale = Framer::shared().dpr();
        EXPECT_EQ(logic.imgSource->size(), QSize(240, 160) * scale);
        EXPECT_EQ(logic.metadata.at("mode"), "interactive");
        EXPECT_EQ(logic.metadata.at("window"), "Glimra test: area capture");
        EXPECT_EQ(editor.labelSize->text(), QString("240×160") + QChar(0x200A) + "pt");

        // What the screen shows in the middle of the editor's canvas is the captured green.
        ViewController* vc = editor.viewController();
        const QRect canvas(vc->mapToGlobal(QPoint(0, 0)), vc->size());
        QImage shot;
        const bool shown = waitFor([&] {
            shot = platform::screen().captureRect(QRectF(canvas));
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == green;
        });
        if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty())
        {
            shot.save(keep + "/editor-area-capture.png");
            platform::screen().captureRect(QRectF(editor.frameGeometry().adjusted(-10, -10, 10, 10))).save(keep + "/editor-window.png");
        }
        EXPECT_TRUE(shown) << "the canvas does not show the capture";
        // Around the image lies the checkerboard, not the capture.
        EXPECT_NE(shot.pixelColor(4, 4), green);
        logic.hide();
    }
    platform::KeyboardShortcuts::resetShared();
    resetEditorSingletons();
}
