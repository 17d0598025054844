// Typing a text annotation on the X server as a user does: the text tool, a click on the canvas,
// real key presses (a letter outside the keyboard's own layout among them), Escape.
#include "app/EditorFixture.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"
#include "objects/Undo.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// QTest::qWaitFor runs the event loop between checks, so the window handles its X events while the
// test waits. It returns once the condition holds, or false after ms.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

// A key code that types a symbol the layout lacks, for as long as it lives.
class ExtraKey {
public:
    // Borrows a key code that has no symbols, so no working key is changed. On failure code_ stays
    // 0 and ok() tells the caller, since a constructor has no result to return.
    ExtraKey(XTestKeyboard& keyboard, quint32 keysym)
        : keyboard_(keyboard)
    {
        xcb_connection_t* c = keyboard.connection();
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Both ends of the key code range are inclusive, hence the + 1: a range of 8 to 255 gives
        // 248 codes.
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr);
        if (!map)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        // The reply is one flat table with per symbols for each key code, so the row of code first
        // + k starts at k * per.
        const int per = map->keysyms_per_keycode;
        // Searches from the highest code down and stops at the first row that is all zeros. With
        // 248 codes starting at 8, k = 247 stands for code 255.
        for (int k = count - 1; k >= 0 && !code_; --k) {
            bool unused = true;
            for (int i = 0; i < per; ++i)
                unused = unused && syms[k * per + i] == 0;
            if (unused)
                code_ = quint8(first + k);
        }
        // The reply belongs to the caller and syms points into it, so it may be freed only after
        // the search has read its last row.
        std::free(map);
        if (!code_)
            return;
        // The first two columns are the plain and the shifted symbol, so the key types the same
        // letter with or without Shift.
        const xcb_keysym_t both[2] = {keysym, keysym};
        xcb_change_keyboard_mapping(c, 1, code_, 2, both);
        keyboard.sync();
    }
    // The key map belongs to the X server and outlasts this client, so the borrowed code is
    // emptied again. Otherwise each run would leave one code fewer to borrow.
    ~ExtraKey()
    {
        if (!code_)
            return;
        const xcb_keysym_t none[2] = {0, 0};
        xcb_change_keyboard_mapping(keyboard_.connection(), 1, code_, 2, none);
        keyboard_.sync();
    }
    bool ok() const { return code_ != 0; }
    // The release must follow the press, or the server would take the key as held down and could
    // repeat it.
    void type()
    {
        keyboard_.fake(XCB_KEY_PRESS, code_);
        keyboard_.fake(XCB_KEY_RELEASE, code_);
    }

private:
    // Used again in the destructor, so the keyboard has to outlive this object. The test declares
    // it first for that reason.
    XTestKeyboard& keyboard_;
    // 0 means no key was found; X key codes start at 8, so it cannot clash with a real one.
    quint8 code_ = 0;
};

} // namespace

TEST(TextTypingOnX11, TypedKeysGoIntoTheBoxAndEscapeCommitsThem)
{
    TempHome home;
    resetEditorSingletons();
    kinds::registerBuiltinKinds();
    {
        // The window lives in an inner block so that it is destroyed before the shared text editor
        // and the singletons are reset below.
        MainWindowController window;
        AppLogic& logic = AppLogic::shared();
        ASSERT_TRUE(logic.loadImage(solid(600, 400, QColor(230, 230, 230)), false));
        logic.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ShotView* view = window.viewController()->shotView;
        ASSERT_TRUE(view);
        XTestKeyboard keyboard;
        XTestPointer pointer;
        ASSERT_TRUE(keyboard.ok() && pointer.ok());
        // Latin-1 letters have their character code as key symbol, so 0xe9 is the "é" of "Café".
        ExtraKey eacute(keyboard, 0xe9);
        ASSERT_TRUE(eacute.ok());
        QTest::qWait(200); // the client reads the new key map

        // The tool as the toolbar and the T key arm it, then a click where the text goes.
        ObjectHandlers& objects = ObjectHandlers::shared();
        objects.createOnClick = "ObjText";
        const Framer& f = Framer::shared();
        // The point passes from image to view to widget to screen coordinates, and is rounded to a
        // whole pixel because the pointer is moved over the whole screen.
        const QPoint click = view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(150, 250))).toPoint());
        pointer.moveTo(click.x(), click.y());
        pointer.click(1);
        // The click comes back through the X server, so the active object can be read only once
        // editing has begun.
        ASSERT_TRUE(waitFor([&] { return objects.isEditing(); }));
        auto* text = dynamic_cast<ObjText*>(objects.activeObj());
        ASSERT_TRUE(text);
        // Key events go to the widget that has the focus; keys sent earlier would not reach the
        // box.
        ASSERT_TRUE(waitFor([&] { return text->editor && text->editor->hasFocus(); }));

        keyboard.chord({XTestKeyboard::kShift}, 'c');
        keyboard.chord({}, 'a');
        keyboard.chord({}, 'f');
        eacute.type();
        keyboard.chord({}, ' ');
        keyboard.chord({XTestKeyboard::kShift}, ','); // "<"
        keyboard.chord({}, 'b');
        keyboard.chord({XTestKeyboard::kShift}, '.'); // ">"
        // Comparing the whole string shows that no key was lost and that "<b>" stays plain
        // characters instead of turning into markup.
        ASSERT_TRUE(waitFor([&] { return text->editor->toPlainText() == QString::fromUtf8("Café <b>"); }))
            << text->editor->toPlainText().toStdString();
        // Taken while there is one line, as the measure for the growth that the second line must
        // bring.
        const double height = text->rect.height;
        keyboard.chord({}, 0xff0d); // Return: a second line
        keyboard.chord({}, 'x');
        ASSERT_TRUE(waitFor([&] { return text->rect.height > height; })) << "the box follows the typing";

        QImage shot;
        // Pictures are kept only when the variable names a folder. The short wait lets the window
        // paint before the screen is read.
        if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty()) {
            QTest::qWait(100);
            platform::screen().captureRect(QRectF(window.frameGeometry())).save(keep + "/text-typing.png");
        }
        keyboard.chord({}, 0xff1b); // Escape
        // The commit is handled in the event loop too, so the checks below wait for the state to
        // change.
        ASSERT_TRUE(waitFor([&] { return text->state == "selected"; }));
        EXPECT_EQ(text->text, QString::fromUtf8("Café <b>\nx"));
        // Once committed, the text shows through its layer's picture and no longer through the
        // editor widget, so the one must be hidden and the other filled.
        EXPECT_TRUE(text->editor->isHidden());
        EXPECT_EQ(text->textMode, "layer");
        EXPECT_FALSE(text->ltshot->contents().isNull());
        if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty()) {
            QTest::qWait(100);
            platform::screen().captureRect(QRectF(window.frameGeometry())).save(keep + "/text-committed.png");
        }
        logic.hide();
    }
    OTHelper::resetSharedTextEditorView();
    resetEditorSingletons();
}

TEST(TextTypingOnX11, TabDuplicationAndAnAbandonedTextWhileTyping)
{
    TempHome home;
    resetEditorSingletons();
    kinds::registerBuiltinKinds();
    {
        MainWindowController window;
        AppLogic& logic = AppLogic::shared();
        // A single flat colour, so the read-out is "#78AADC" wherever the pointer stands on the
        // bare image.
        ASSERT_TRUE(logic.loadImage(solid(600, 400, QColor(0x78, 0xAA, 0xDC)), false));
        logic.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::qWait(200);
        ShotView* view = window.viewController()->shotView;
        XTestKeyboard keyboard;
        XTestPointer pointer;
        ASSERT_TRUE(keyboard.ok() && pointer.ok());
        ObjectHandlers& objects = ObjectHandlers::shared();
        const Framer& f = Framer::shared();
        // Approaches from 5 pixels to the left, so the pointer moves even if it already stood on
        // the target. The wait for the read-out then comes before the click, because Tab later
        // inserts that colour.
        const auto clickAt = [&](double x, double y) {
            const QPoint p = view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(x, y))).toPoint());
            pointer.moveTo(p.x() - 5, p.y());
            pointer.moveTo(p.x(), p.y());
            // The read-out follows the pointer over the image before the click.
            EXPECT_TRUE(waitFor([&] { return logic.colorCopyString == "#78AADC"; }));
            pointer.click(1);
        };
        // Uses EXPECT because ASSERT needs a function that returns void. The result can be null,
        // so callers assert it.
        const auto typeText = [&]() -> ObjText* {
            EXPECT_TRUE(waitFor([&] { return objects.isEditing(); }));
            auto* text = dynamic_cast<ObjText*>(objects.activeObj());
            EXPECT_TRUE(text && waitFor([&] { return text->editor && text->editor->hasFocus(); }));
            return text;
        };

        // Tab puts the colour under the pointer after the typed word, one space between.
        objects.createOnClick = "ObjText";
        clickAt(150, 250);
        ObjText* text = typeText();
        ASSERT_TRUE(text);
        // ASCII characters equal their X key symbols, so each can be sent by its code.
        for (char c : std::string("word "))
            keyboard.chord({}, quint32(c));
        ASSERT_TRUE(waitFor([&] { return text->editor->toPlainText() == "word "; }));
        keyboard.chord({}, 0xff09); // Tab
        // Waits for the beginning only, so a wrong colour or a second space fails in the exact
        // comparison below with both texts shown.
        ASSERT_TRUE(waitFor([&] { return text->editor->toPlainText().startsWith("word #"); }))
            << text->editor->toPlainText().toStdString();
        EXPECT_EQ(text->editor->toPlainText(), "word #78AADC");

        // Ctrl+D while typing duplicates the text as typed so far.
        keyboard.chord({XTestKeyboard::kCtrl}, 'd');
        // The shortcut arrives while the editor has the focus, so it must both commit the typed
        // text and copy it. The copy, at index 1, ends up active.
        ASSERT_TRUE(waitFor([&] { return objects.objects.size() == 2; }));
        EXPECT_EQ(objects.objects[0]->labelText(), "word #78AADC");
        EXPECT_EQ(objects.objects[1]->labelText(), "word #78AADC");
        EXPECT_EQ(objects.active, 1);
        EXPECT_FALSE(objects.isEditing());

        // A new text left empty is gone without a step in the history.
        Undo& undo = Undo::shared();
        // The history has to hold the first text before its steps are counted; a step that came
        // later would be blamed on the empty text.
        ASSERT_TRUE(waitFor([&] { return undo.states.back().comparable.contains("word #78AADC"); }));
        const size_t steps = undo.states.size();
        objects.deactivate();
        logic.selectTool("ObjText", "menu");
        clickAt(400, 100);
        ASSERT_TRUE(typeText());
        // While it is being typed the empty text already counts as a third object; Escape has to
        // take it out again.
        ASSERT_EQ(objects.objects.size(), 3u);
        keyboard.chord({}, 0xff1b); // Escape
        ASSERT_TRUE(waitFor([&] { return objects.objects.size() == 2; }));
        EXPECT_EQ(undo.states.size(), steps);
        logic.hide();
    }
    OTHelper::resetSharedTextEditorView();
    resetEditorSingletons();
}
