/*
 * Takes the notification window through its life on a hand-moved clock: sliding in, waiting,
 * fading, closing, and being held by hovering, dragging or a keep-open call. Tests start from the
 * notice put up by shown, advance the clock and then read the window's place, opacity and state
 * name. Mouse events are built here and sent straight to the widgets, so no real pointer takes
 * part. Since time moves only through advance, checks can sit shortly before and after a change.
 */
#include "NotifierFixture.h"

#include "foundation/NotificationCard.h"
#include "foundation/WinNotifier.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlMouseListener.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace {

// Only direct children are searched, so a mouse listener nested deeper in the card is not mistaken
// for its surface. The pointer still belongs to the card.
CtrlMouseListener* surfaceOf(Notifier& n)
{
    return n.card->findChild<CtrlMouseListener*>(QString(), Qt::FindDirectChildrenOnly);
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons)
{
    // A move is not caused by a button, so it reports none as its own; the buttons held down
    // meanwhile are in the separate set.
    QMouseEvent e(type, QPointF(local), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the widget has handled the event when this returns.
    QApplication::sendEvent(target, &e);
}

// Presses on the card's surface, drags it vertically by dy screen points and releases.
void drag(QWidget* surface, int dy, bool release = true)
{
    const QPoint local(40, 20);
    // Taken once, before the window starts to follow the pointer. Mapping again during the drag
    // would add the window's own movement to the distance.
    const QPoint start = surface->mapToGlobal(local);
    sendMouse(surface, QEvent::MouseButtonPress, local, start, Qt::LeftButton);
    // With dy = -29 the moves go to -9, -19 and -29. Multiplying before dividing makes the last
    // step land exactly on dy.
    const int steps = 3;
    for (int i = 1; i <= steps; ++i)
        sendMouse(surface, QEvent::MouseMove, local, start + QPoint(0, dy * i / steps), Qt::LeftButton);
    if (release)
        sendMouse(surface, QEvent::MouseButtonRelease, local, start + QPoint(0, dy), Qt::NoButton);
}

} // namespace

class NotificationWindowTest : public NotifierTest {
protected:
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }
    // Without a duration the notice closes by itself; 0.0 keeps it until it is hidden. The
    // reference is to the shared notifier, which TearDown resets, so it must not outlive the test.
    Notifier& shown(std::optional<double> duration = std::nullopt)
    {
        Notifier& n = Notifier::shared();
        n.showNotification(QStringLiteral("Copied"), QStringLiteral("Image copied to the clipboard"), std::nullopt,
                           std::nullopt, false, duration);
        return n;
    }
};

TEST_F(NotificationWindowTest, SlidesFromAboveTheScreenToBelowTheTopPanel)
{
    Notifier& n = shown();
    const QRect g = screen()->geometry();
    // 211 is half the width of 422. QRect::center rounds down, hence the 1: a screen 1920 wide
    // starting at 0 has its centre at 959, which gives 960 - 211 = 749 as the left edge.
    const QRect start(g.center().x() + 1 - 211, g.top() - 59, 422, 122);
    const QRect end(start.x(), g.top() + Notifier::menuBarHeight(screen()), 422, 122);
    EXPECT_EQ(Notifier::startFrame(screen()), start);
    EXPECT_EQ(Notifier::endFrame(screen()), end);
    EXPECT_EQ(Notifier::menuBarHeight(screen()), 27) << "no top panel on this screen";
    EXPECT_EQ(n.winNotifier->geometry(), start);
    // The card leaves room around it for the shadow: 31 + 360 + 31 = 422 across and 24 + 52 + 46 =
    // 122 down.
    EXPECT_EQ(n.card->geometry(), QRect(31, 24, 360, 52));
    EXPECT_TRUE(n.winNotifier->isVisible());
    EXPECT_TRUE(n.winNotifier->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(n.winNotifier->windowFlags() & Qt::WindowStaysOnTopHint);
    clock->advance(0.1);
    EXPECT_GT(n.winNotifier->y(), start.y());
    EXPECT_LT(n.winNotifier->y(), end.y());
    // 0.25 in total, by which time the slide has ended and the window rests exactly on its end
    // frame.
    clock->advance(0.15);
    EXPECT_EQ(n.winNotifier->geometry(), end);
}

TEST_F(NotificationWindowTest, FadesAtThreeSecondsAndCloses)
{
    Notifier& n = shown();
    // The state is "closing" as soon as a notice has a closing time, well before the fade begins.
    EXPECT_EQ(n.state(), "closing");
    clock->advance(2.99);
    EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0);
    EXPECT_TRUE(n.winNotifier->isVisible());
    // 3.10 in total, in the middle of the fade; the next step leads to 3.21, past its end.
    clock->advance(0.11);
    EXPECT_LT(n.winNotifier->alpha(), 1.0) << "fading";
    EXPECT_GT(n.winNotifier->alpha(), 0.0);
    EXPECT_TRUE(n.winNotifier->isVisible());
    clock->advance(0.11);
    EXPECT_FALSE(n.winNotifier->isVisible());
    EXPECT_EQ(n.state(), "hidden");
    EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0) << "ready for the next notice";
}

TEST_F(NotificationWindowTest, DurationZeroStaysUntilHidden)
{
    Notifier& n = shown(0.0);
    EXPECT_EQ(n.state(), "shown");
    clock->advance(60);
    EXPECT_TRUE(n.winNotifier->isVisible());
    n.hideNotification();
    EXPECT_FALSE(n.winNotifier->isVisible());
    EXPECT_EQ(n.state(), "hidden");
}

TEST_F(NotificationWindowTest, HoldsWhileHoveredAndClosesAfterThePointerLeaves)
{
    Notifier& n = shown();
    clock->advance(1.0);
    surfaceOf(n)->mouseInside(true);
    clock->advance(10);
    EXPECT_TRUE(n.winNotifier->isVisible());
    EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0);
    EXPECT_EQ(n.state(), "closing") << "hovering cancels the timer, not the state";
    surfaceOf(n)->mouseInside(false);
    // Leaving starts a new and shorter wait: the card is still opaque 0.79 after the pointer left
    // and gone at 1.04.
    clock->advance(0.79);
    EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0);
    clock->advance(0.25);
    EXPECT_FALSE(n.winNotifier->isVisible());
}

TEST_F(NotificationWindowTest, ASecondNoticeReplacesTheFirstAndRestartsItsTime)
{
    Notifier& n = shown();
    clock->advance(2.5);
    n.showNotification(QStringLiteral("Saved"), QStringLiteral("SCR-20240101.png"), QColor(Qt::blue));
    EXPECT_EQ(n.customHeader->text(), "Saved");
    EXPECT_EQ(n.winNotifier->geometry(), Notifier::startFrame(screen())) << "the slide starts again";
    EXPECT_FALSE(n.customBox->isHidden());
    EXPECT_TRUE(n.customImage->isHidden()) << "a colour shows the swatch instead of the icon";
    // 5.4 after the first notice but only 2.9 after the second, so the card would be gone by now
    // if the first notice's timer still counted. At 3.25 the second one has closed too.
    clock->advance(2.9);
    EXPECT_TRUE(n.winNotifier->isVisible());
    clock->advance(0.35);
    EXPECT_FALSE(n.winNotifier->isVisible());

    // The widgets are reused from one notice to the next, so the swatch left by the blue notice
    // must be hidden again when no colour is given.
    n.showNotification(QStringLiteral("Failed"), QStringLiteral("No access"), std::nullopt, std::nullopt, true);
    EXPECT_TRUE(n.customBox->isHidden());
    EXPECT_FALSE(n.customImage->isHidden());
    EXPECT_TRUE(n.iconIsWarning());
    EXPECT_TRUE(n.customButton->isHidden()) << "no button title, no button";
}

TEST_F(NotificationWindowTest, DragPastThirtyPointsClosesShortOfItSnapsBack)
{
    struct Case {
        int dy;
        bool closes;
    };
    // The limit is inclusive and the same in both directions: 30 closes the card, 29 does not.
    for (const Case& c : {Case{-30, true}, Case{30, true}, Case{-29, false}, Case{29, false}}) {
        SCOPED_TRACE(c.dy);
        Notifier& n = shown();
        // Lets the slide finish first, so the place noted next is the resting place that the card
        // must return to.
        clock->advance(0.3);
        const QRect placed = n.winNotifier->geometry();
        drag(surfaceOf(n), c.dy);
        if (c.closes) {
            EXPECT_FALSE(n.winNotifier->isVisible());
            EXPECT_EQ(n.state(), "hidden");
            continue;
        }
        EXPECT_TRUE(n.winNotifier->isVisible());
        EXPECT_EQ(n.winNotifier->y(), placed.y() + c.dy) << "released where it was dragged";
        // The way back is animated on the clock too, so the card stays where it was released until
        // time is advanced.
        clock->advance(0.16);
        EXPECT_EQ(n.winNotifier->geometry(), placed) << "snapped back";
        EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0);
        n.hideNotification();
    }
}

TEST_F(NotificationWindowTest, DragFadesTowardsTheFloorAndThePressOnTheButtonStartsNone)
{
    Notifier& n = shown(0.0);
    clock->advance(0.3);
    drag(surfaceOf(n), -15, false);
    // 15 is half of the 30 that close the card, so the opacity is halfway between 1.0 and the
    // floor of 0.05, which is 0.525.
    EXPECT_NEAR(n.winNotifier->alpha(), (1.0 + 0.05) / 2, 1e-9);
    // The drag above left the button down, so it is released here before the next notice is shown.
    sendMouse(surfaceOf(n), QEvent::MouseButtonRelease, QPoint(40, 20), QPoint(), Qt::NoButton);
    clock->advance(0.2);

    bool ran = false;
    // Set before the notice is shown: showNotification leaves the action in place for the button
    // to run.
    n.notificationAction = [&] { ran = true; };
    n.showNotification(QStringLiteral("Uploaded"), QStringLiteral("Link copied"), std::nullopt, QStringLiteral("Open"),
                       false, 0.0);
    clock->advance(0.3);
    QWidget* button = n.customButton;
    const QPoint local(5, 5);
    sendMouse(button, QEvent::MouseButtonPress, local, button->mapToGlobal(local), Qt::LeftButton);
    EXPECT_FALSE(n.winNotifier->isDragging);
    sendMouse(button, QEvent::MouseButtonRelease, local, button->mapToGlobal(local), Qt::NoButton);
    EXPECT_FALSE(n.winNotifier->isVisible()) << "the button hides the card";
    EXPECT_TRUE(ran) << "and runs the click action";
}

TEST_F(NotificationWindowTest, KeepOpenHoldsTheCardAndBringsItBack)
{
    Notifier& n = shown();
    clock->advance(3.1); // fading
    // Called in the middle of the fade, so it has to stop the fade as well as restore full
    // opacity.
    n.keepNotificationOpen();
    clock->advance(10);
    EXPECT_TRUE(n.winNotifier->isVisible());
    EXPECT_DOUBLE_EQ(n.winNotifier->alpha(), 1.0) << "a kept card is not left faded";
    EXPECT_EQ(n.state(), "shown");
    n.customMessage->setText(QStringLiteral("Downloading 42%"));
    n.hideNotification();
    // Brings the hidden card back with the text it had, without another call of showNotification.
    n.keepNotificationOpen();
    EXPECT_TRUE(n.winNotifier->isVisible());
    EXPECT_EQ(n.customMessage->text(), "Downloading 42%");
}

TEST_F(NotificationWindowTest, DarkAppearanceUsesTheDarkCardAndShadow)
{
    Notifier& n = shown();
    // A dark Window colour in the window's own palette makes the appearance dark. The palette is
    // set first, since applyNotificationAppearance works from what it finds there.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    n.winNotifier->setPalette(dark);
    n.applyNotificationAppearance();
    EXPECT_EQ(n.card->material, NotificationCard::Material::Dark);
    EXPECT_NEAR(n.card->borderColor.alphaF(), 0.15, 0.01);
    EXPECT_NEAR(n.winNotifier->shapeFill.alphaF(), 0.9, 0.01);
    EXPECT_EQ(n.winNotifier->shadowRadius, 14);
    // An empty palette falls back to the inherited colours, which are light here, and the same
    // call must undo each dark setting.
    n.winNotifier->setPalette(QPalette());
    n.applyNotificationAppearance();
    EXPECT_EQ(n.card->material, NotificationCard::Material::Light);
    EXPECT_NEAR(n.winNotifier->shapeFill.alphaF(), 0.1, 0.01);
    EXPECT_EQ(n.winNotifier->shadowRadius, 20);
}
