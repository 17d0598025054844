/*
 * Feeds synthetic key events to the shared key handler and reads the resulting commands as
 * strings, such as "copyImage(0,0)", from the list that the canvas host records. A test first
 * builds a Canvas, then prepares shared state (settings, crop tool, annotation objects, held keys,
 * pointer), sends a key and compares the calls. Handlers, tools and held keys are singletons, so
 * tables that depend on a clean state build a new Canvas for each row. Two tests enter higher up,
 * through the main window's events and through the view controller's command.
 */
#include "CanvasFixture.h"

#include "app/AppLogic.h"
#include "editor/MainWindowController.h"
#include "editor/ViewController.h"

#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"

#include "foundation/AlertDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace canvas_test;
namespace keys = platform::keys;

namespace {

// The host's calls apart from the crop tool's selection, which the annotation layer makes after
// every key it takes.
QStringList besidesCropTool(QStringList calls)
{
    // The list comes in by value, so the record in c.host.calls keeps its entries.
    calls.removeAll("selectCropTool");
    return calls;
}

// The Qt event is null unless a test needs the typed letter to differ from the key's position.
// Note the order: the key comes first here but second in keyDown.
void down(const KeyEvt& k, const QKeyEvent* event = nullptr)
{
    Handlers::shared().keyDown(event, k);
}

} // namespace

TEST(KeyCommands, TextEditingTakesEveryKey)
{
    Canvas c;
    ObjectHandlers& objects = ObjectHandlers::shared();
    auto text = objects.addObject("ObjText", Rect{10, 10, 50, 20});
    ASSERT_TRUE(text);
    text->state = "editing";
    for (const KeyEvt& k : {key(keys::Z, false, true), key(keys::A), key(keys::I), key(keys::Escape)})
        down(k);
    EXPECT_TRUE(besidesCropTool(c.host.calls).isEmpty()) << c.host.calls.join(";").toStdString();
    // The text takes the command, yet the key still counts as held.
    EXPECT_TRUE(PressedKeys::shared().isPressed(keys::A));
}

TEST(KeyCommands, EscapeCopiesSavesOrHidesByTheSettings)
{
    struct Case {
        bool copy, save;
        QStringList calls;
    } cases[] = {
        {true, false, {"copyImage(0,0)"}},
        {false, true, {"saveImage(1,0)"}},
        {false, false, {"hide"}},
        {true, true, {"copyImage(0,0)", "saveImage(1,0)"}},
    };
    // The lists are compared whole and in order: with both settings on, the copy comes before the
    // save, and hiding happens only when both are off.
    for (const Case& k : cases) {
        Canvas c;
        Settings::shared().setCopyOnEsc(k.copy);
        Settings::shared().setSaveOnEsc(k.save);
        down(key(keys::Escape));
        EXPECT_EQ(c.host.calls, k.calls) << k.copy << k.save;
    }
    {
        // With the crop tool on the tool gets the key and switches off; nothing is copied or hidden.
        Canvas c;
        CropTool::shared().setSelection(Rect{0, 0, 10, 10});
        Handlers::shared().mmode = "croptool";
        down(key(keys::Escape));
        // Comparing the whole list, not just looking for one entry, is what rules out a copy, a
        // save or a hide after the tool has closed.
        EXPECT_EQ(c.host.calls, QStringList{"undoSnapshot"});
        EXPECT_FALSE(CropTool::shared().on);
        EXPECT_EQ(Handlers::shared().mmode, "default");
    }
    {
        // A shown read-out helper is only closed.
        Canvas c;
        c.host.helpers = true;
        down(key(keys::Escape));
        EXPECT_TRUE(c.host.calls.isEmpty());
    }
    {
        // An armed tool is disarmed by the annotation layer alone.
        Canvas c;
        ObjectHandlers::shared().createOnClick = "ObjArrow";
        down(key(keys::Escape));
        EXPECT_TRUE(ObjectHandlers::shared().createOnClick.isEmpty());
        // The crop tool call is expected here, so the list is not passed through besidesCropTool.
        EXPECT_EQ(c.host.calls, QStringList{"selectCropTool"});
    }
}

TEST(KeyCommands, CommandZReleasesTheZoomKeyOnAnyLayoutAndShiftRedoes)
{
    Canvas c;
    PressedKeys& held = PressedKeys::shared();
    // The key that types "z" sits at the Y position on this layout.
    QKeyEvent zOnY(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // Pressed by hand to stand for a zoom key already held. The undo then arrives with the
    // position Y but the letter Z, so both codes have to be released, not just the one in the
    // event.
    held.press(keys::Z);
    down(key(keys::Y, false, true), &zOnY);
    EXPECT_FALSE(held.isPressed(keys::Z));
    EXPECT_FALSE(held.isPressed(keys::Y));
    EXPECT_FALSE(c.host.calls.contains("redo"));

    // No Qt event this time: the position alone has to identify the key. Shift turns the undo into
    // a redo.
    down(key(keys::Z, true, true));
    EXPECT_TRUE(c.host.calls.contains("redo"));
    EXPECT_FALSE(held.isPressed(keys::Z));
    // The cursor is worked out again from the current state; a Z still held would show up as the
    // zoom cursor.
    Handlers::shared().updateCursor();
    EXPECT_NE(c.host.cursor, "zoom");
}

TEST(KeyCommands, SingleKeysRunTheirCommands)
{
    // Each row pairs one key with one call that must be among those recorded; other calls may
    // accompany it. The semicolon row builds its label with keyLabel from the key's position, not
    // from the typed "k", so the expectation isn't tied to a fixed label.
    struct Case {
        KeyEvt k;
        QString call;
    } cases[] = {
        {key(keys::A), "selectTool(ObjArrow,hotkey:bypass:A)"},
        {key(keys::B), "selectTool(ObjConceal,hotkey:bypass:B)"},
        {key(keys::H, false, false, true), "selectTool(ObjHighlighter,hotkey:bypass:H)"},
        {key(keys::A, false, true), "addCapture"},
        {key(keys::P), "setRealPixels(1)"},
        {key(keys::P, false, true), "pinImage"},
        {key(keys::F2, true), "uploadImage"},
        {key(keys::Q, false, true), "quitOrClose(hotkey:Cmd+Q)"},
        {key(keys::C, false, true), "copyImage(0,0)"},
        {key(keys::V), "selectCropTool"},
        {key(keys::Semicolon, false, false, false, false, QString("k")), "toggleBackdrop(hotkey:" + keyLabel(keys::Semicolon, false, false) + ")"},
        {key(keys::I), "copyText(#102030|#102030|Copied to the clipboard)"},
    };
    for (const Case& k : cases) {
        Canvas c;
        down(k.k);
        EXPECT_TRUE(c.host.calls.contains(k.call)) << k.call.toStdString() << " got " << c.host.calls.join(";").toStdString();
    }
}

TEST(KeyCommands, ToolKeysWaitForTheLeftButtonAndTabCopiesOnlyWithoutAnnotation)
{
    Canvas c;
    // Index 0 is the left button. While it is down, the A that otherwise selects the arrow tool
    // leads to no call at all.
    Handlers::shared().pressedMouseButtons[0] = true;
    down(key(keys::A));
    EXPECT_TRUE(c.host.calls.isEmpty());
    Handlers::shared().pressedMouseButtons[0] = false;

    down(key(keys::Tab));
    // Exactly one call and one event: the colour must not be copied twice for one Tab.
    EXPECT_EQ(c.host.calls.size(), 1);
    EXPECT_EQ(Canvas::events("copyColor").size(), 1u);

    c.host.calls.clear();
    // A single annotation on the canvas is enough to take the copying away from Tab. The list was
    // cleared just before, so the earlier copy can't be mistaken for a new one.
    ASSERT_TRUE(ObjectHandlers::shared().addObject("ObjArrow", Rect{0, 0, 10, 10}));
    down(key(keys::Tab));
    EXPECT_TRUE(besidesCropTool(c.host.calls).isEmpty()) << c.host.calls.join(";").toStdString();
}

TEST(KeyCommands, ShiftICopiesTheDarkestColourAroundThePointer)
{
    QImage img = solidImage(400, 300, QColor(200, 200, 200));
    // QImage counts rows from the top and image space from the bottom, so image row 52 is QImage
    // row 300 - 1 - 52 = 247. The dark pixel therefore lies 5 to the right of the pointer and 2
    // above it.
    img.setPixelColor(105, 300 - 1 - 52, QColor(10, 20, 30));
    Canvas c(img);
    // The pointer has to move before the key, since the search is made around its position. The
    // mouse event takes view coordinates, hence the conversion.
    Handlers::shared().mouseMoved(Canvas::mouse(Framer::shared().imageToView(QPointF(100, 50))));
    down(key(keys::I, true));
    ASSERT_FALSE(c.host.calls.isEmpty());
    // The colour (10, 20, 30) is 0A, 14, 1E in hexadecimal; the grey around it would give #C8C8C8.
    EXPECT_EQ(c.host.calls.last(), "copyText(#0A141E|Darkest color: #0A141E|Copied to the clipboard)");
    const auto events = Canvas::events("copyColorDark");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("method", std::string()), "hotkey:Shift+I");
}

TEST(KeyCommands, CommandORecognisesOnlySmallImages)
{
    {
        // Both cases use the same 2000 × 1500 pixels. At ratio 2 the image is recognised and at
        // ratio 1 it is refused, so the pixel count alone does not decide.
        Canvas c(solidImage(2000, 1500), 2);
        down(key(keys::O, false, true));
        EXPECT_TRUE(c.host.calls.contains("ocrSelection"));
    }
    {
        Canvas c(solidImage(2000, 1500), 1);
        QStringList alertTexts;
        // A modal alert can keep down() from returning, so the timer has to run beforehand: it
        // fires inside the dialog's own event loop, reads the labels and closes it. Until a
        // visible alert is there, each tick returns and the next one tries again.
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                alertTexts << label->text();
            // Stopped before the dialog closes, so that no later tick reads the labels again.
            answer.stop();
            dialog->reject();
        });
        answer.start();
        down(key(keys::O, false, true));
        EXPECT_FALSE(c.host.calls.contains("ocrSelection"));
        QTRY_VERIFY(!alertTexts.isEmpty());
        EXPECT_TRUE(alertTexts.contains("Select area first")) << alertTexts.join("|").toStdString();
    }
}

TEST(KeyCommands, SelectionKeysTurnTheSelectionIntoAnnotations)
{
    Canvas c;
    CropTool::shared().setSelection(Rect{10, 10, 50, 40});
    down(key(keys::S));
    EXPECT_TRUE(c.host.calls.contains("imprintSelection(ObjSpotlight)"));
    // With Shift the S key must not imprint: the count stays at the one call made by the plain S.
    down(key(keys::S, true));
    EXPECT_EQ(c.host.calls.count("imprintSelection(ObjSpotlight)"), 1);

    // B conceals the selection whatever the modifiers.
    down(key(keys::B, false, true));
    // Unlike S, B makes the object directly instead of asking the host, so the result is looked up
    // among the objects. It takes the selection's width of 50.
    ASSERT_EQ(ObjectHandlers::shared().objects.size(), 1u);
    EXPECT_EQ(ObjectHandlers::shared().objects[0]->kindName(), "ObjConceal");
    EXPECT_EQ(ObjectHandlers::shared().objects[0]->rect.width, 50);
    EXPECT_FALSE(CropTool::shared().on);
    EXPECT_EQ(Canvas::events("draw").back().value("method", std::string()), "imprint:Cmd+B");

    // Concealing switched the crop tool off, so the delete key needs a new selection to erase.
    CropTool::shared().setSelection(Rect{10, 10, 50, 40});
    down(key(keys::ForwardDelete));
    EXPECT_TRUE(c.host.calls.contains("eraseSelection"));
    EXPECT_EQ(Canvas::events("erase").size(), 1u);
}

TEST(KeyCommands, ReleasingCommandSchedulesThePullBack)
{
    Canvas c;
    FrameHandlers& fh = FrameHandlers::shared();
    // Cleared first, so that only the key-up can account for the flag being set afterwards.
    fh.enforceConstraints = false;
    // An empty set of modifiers means that Command is no longer held, so the change comes out as a
    // release. The assertion guards the dereference below.
    const auto change = KeyEvt::fromModifierChange(keys::Command, {});
    ASSERT_TRUE(change && !change->down);
    Handlers::shared().keyUp(nullptr, change->key);
    EXPECT_TRUE(fh.enforceConstraints);
    EXPECT_TRUE(fh.timerAdjustPosition.isValid());
}

TEST(KeyCommands, AKeyHeldDownIsReleasedOnlyByItsRealKeyUp)
{
    Canvas c;
    AppLogic::resetShared();
    // Installed again after the reset, so that the window built below works with this canvas's
    // host.
    EditorHost::install(&c.host);
    {
        // The inner scope destroys the window before AppLogic is reset at the end.
        MainWindowController window;
        Ruler& ruler = Ruler::shared();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        ASSERT_TRUE(PressedKeys::shared().isPressed(keys::DownArrow));
        // Changed after the press to a value that tells the two releases apart: the repeated one
        // must leave 12, the real one must bring back the default.
        ruler.sensitivity = 12;

        // The desktop repeats a held key as a release and a press; the release must not end
        // the measuring mode (nor reset the sensitivity tuned meanwhile).
        QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&window, &repeatUp);
        EXPECT_TRUE(PressedKeys::shared().isPressed(keys::DownArrow));
        EXPECT_EQ(ruler.sensitivity, 12);

        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&window, &up);
        EXPECT_FALSE(PressedKeys::shared().isPressed(keys::DownArrow));
        EXPECT_EQ(ruler.sensitivity, Ruler::kDefaultSensitivity);
    }
    AppLogic::resetShared();
}

TEST(KeyCommands, ThePixelsSwitchGoesThroughTheControllersRealPixelsCommand)
{
    Canvas c;
    ViewController vc;
    QCheckBox points;
    // The box stands for points, so its state is inverted: ticked asks for real pixels 0, unticked
    // for 1. Without a sender the command asks for 1.
    struct Case {
        QObject* sender;
        bool checked;
        const char* call;
    } cases[] = {
        {&points, true, "setRealPixels(0)"},
        {&points, false, "setRealPixels(1)"},
        {nullptr, false, "setRealPixels(1)"},
    };
    for (const Case& k : cases) {
        c.host.calls.clear();
        points.setChecked(k.checked);
        vc.changeRealPixels(k.sender);
        EXPECT_EQ(c.host.calls, QStringList{k.call});
    }
}
