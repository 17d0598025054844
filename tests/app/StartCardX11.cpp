// The start card of the editor on the X server, clicked as a user clicks it: its text stays whole
// when its buttons go, and the editor's keys still reach the canvas afterwards.
#include "EditorFixture.h"

#include "editor/ShotView.h"
#include "foundation/controls/CtrlButton.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Clicks the start card's buttons with a real X pointer, then checks the card's text layout and
// where key presses go. Each test calls showCard() first, because clicks need an exposed window
// and working input devices. click() returns once the button has hidden itself, so what follows
// sees the card without it.
struct StartCard : EditorFixture {
    XTestPointer pointer;
    XTestKeyboard keyboard;

    void showCard()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(pointer.ok());
        ASSERT_TRUE(keyboard.ok());
    }
    void click(QWidget* button)
    {
        const QPoint at = button->mapToGlobal(button->rect().center());
        pointer.moveTo(at.x(), at.y());
        pointer.click(1);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle(0.05);
            return button->isHidden();
        }, 5000)) << "the button goes once clicked";
    }
    // Saves a picture of the window into the folder named by the environment variable, and does
    // nothing when that is unset or empty. No check depends on it.
    void keepShot(const QString& name)
    {
        if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty())
            platform::screen().captureRect(QRectF(window->frameGeometry())).save(keep + "/" + name + ".png");
    }
};

} // namespace

TEST_F(StartCard, ItsTextStaysWholeWhenTheButtonsAreGone)
{
    showCard();
    ViewController* vc = window->viewController();
    QLabel* text = vc->introText;
    ASSERT_NE(text, nullptr);
    click(vc->btnStartup);
    click(vc->btnSetupHotkeys);
    settle(0.2);
    keepShot("start-card-without-buttons");
    // heightForWidth gives the height the wrapped text needs at its present width. A smaller label
    // would cut off lines, and the next check catches a label that is tall enough but runs outside
    // the view.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line of the text shows";
    const QRect onView(text->mapTo(vc, QPoint(0, 0)), text->size());
    EXPECT_TRUE(vc->rect().contains(onView));
}

TEST_F(StartCard, AfterAClickOnItsButtonTheArrowKeysReachTheRuler)
{
    showCard();
    ViewController* vc = window->viewController();
    click(vc->btnStartup);
    ASSERT_TRUE(logic().loadImage(solid(600, 400), false));
    logic().show();
    settle(0.3);
    ShotView* canvas = vc->shotView;
    // Activation comes from the window system some time after show(), so it is awaited before the
    // one-time look at the focus widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), canvas) << "the canvas has the keys";

    // Over the image, the left arrow held switches the ruler's guide on.
    const QPoint middle = canvas->mapToGlobal(canvas->rect().center());
    pointer.moveTo(middle.x(), middle.y());
    settle(0.1);
    keyboard.press(0xff51);
    // The result is kept rather than checked here, so that the picture is taken with the key still
    // down and the key is released before the verdict.
    const bool measured = QTest::qWaitFor([&] { return Ruler::shared().on; }, 3000);
    keepShot("start-card-then-ruler");
    keyboard.release(0xff51);
    EXPECT_TRUE(measured) << "the arrow key did not reach the ruler";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Ruler::shared().on; }, 3000));
}
