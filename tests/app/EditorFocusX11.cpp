// Keys after a control of the editor was used, on the X server: the colour-format list and the
// resize field hand the keyboard back to the canvas, so the editor's keys work again.
#include "EditorFixture.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlHelper.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

struct EditorFocus : EditorFixture {
    XTestPointer pointer;
    XTestKeyboard keyboard;

    void clickOn(QWidget* w)
    {
        const QPoint p = w->mapToGlobal(w->rect().center());
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(50);
        pointer.click(1);
    }
    void type(quint32 keysym, std::vector<quint32> modifiers = {}) { keyboard.chord(modifiers, keysym); }
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 3000); }
};

} // namespace

TEST_F(EditorFocus, ToolAndColourKeysWorkAfterTheFormatListAndTheResizeField)
{
    ASSERT_TRUE(pointer.ok() && keyboard.ok());
    ASSERT_TRUE(logic().loadImage(solid(400, 300, QColor(0x78, 0xAA, 0xDC)), false));
    window->resize(900, 600);
    logic().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::qWait(200);
    ViewController* vc = window->viewController();
    ObjectHandlers& objects = ObjectHandlers::shared();
    Settings& settings = Settings::shared();

    // A format chosen in the list with the keyboard; the list then lets go of the keys.
    clickOn(window->boxColor);
    ASSERT_TRUE(waitFor([&] { return vc->ctrlHelperColor->isVisible(); }));
    clickOn(vc->ddlColorFormat);
    ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
    type(0xff54); // Down
    type(0xff0d); // Return
    ASSERT_TRUE(waitFor([&] { return settings.getString("colorFormat", "HEX") != "HEX"; }));
    const QString chosen = settings.getString("colorFormat", "HEX");
    EXPECT_TRUE(waitFor([&] { return vc->shotView->hasFocus(); }));
    type('r');
    ASSERT_TRUE(waitFor([&] { return objects.createOnClick == "ObjRectangle"; }));
    EXPECT_EQ(settings.getString("colorFormat", "HEX"), chosen) << "the key reached the list";
    type(0xff1b); // Escape disarms the tool
    ASSERT_TRUE(waitFor([&] { return objects.createOnClick.isEmpty(); }));

    // A width typed into the resize field and confirmed with Return.
    clickOn(window->labelSize);
    ASSERT_TRUE(waitFor([&] { return vc->ctrlHelperPixels->isVisible(); }));
    clickOn(vc->txtWidth);
    ASSERT_TRUE(waitFor([&] { return vc->txtWidth->hasFocus(); }));
    type(0xff57); // End
    for (int i = 0; i < 4; ++i)
        type(0xff08); // BackSpace
    for (char c : std::string("200"))
        type(quint32(c));
    ASSERT_TRUE(waitFor([&] { return vc->txtWidth->text() == "200"; }));
    type(0xff0d);
    EXPECT_TRUE(waitFor([&] { return vc->shotView->hasFocus(); }));
    QGuiApplication::clipboard()->clear();
    type('o');
    ASSERT_TRUE(waitFor([&] { return objects.createOnClick == "ObjOval"; }));
    logic().hide();
}
