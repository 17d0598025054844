/*
 * Drives a fading hint panel through showing, hiding, muting and repainting, on a clock that moves
 * only when a test advances it. Each test starts with a shown window and the panel hidden inside
 * it. A call such as show or hide begins a change, advance carries it to a chosen moment, and the
 * test then reads the state name, the visibility or the layer's opacity. Painting still comes from
 * the real event loop, so the tests that read pixels first set the animation to 0, which makes the
 * panel appear at once.
 */
#include "foundation/ViewLayer.h"
#include "foundation/controls/CtrlHelper.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>

namespace {

// The order of the members matters: the clock is installed before the window exists and, as
// members are destroyed in reverse, outlives it. The window owns the panel.
class CtrlHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        helper = new CtrlHelper(&window);
        helper->setGeometry(20, 20, 200, 40);
        // Hidden before the window is shown, because a child that was not hidden explicitly would
        // appear along with it.
        helper->hideNow();
        window.show();
    }
    double opacity() const { return helper->layer()->opacity(); }

    ManualClock::Installed clock = ManualClock::install();
    QWidget window;
    CtrlHelper* helper = nullptr;
};

TEST_F(CtrlHelperTest, ShowAndHideTimeline)
{
    helper->show();
    EXPECT_EQ(helper->state(), "showing");
    EXPECT_TRUE(helper->isVisible());
    EXPECT_DOUBLE_EQ(opacity(), 0.0);
    ASSERT_TRUE(helper->layer()->animation(QStringLiteral("opacity")));
    EXPECT_NEAR(helper->layer()->animation(QStringLiteral("opacity"))->duration, 0.225, 1e-9);
    // The layer's opacity reads 1 by 0.076 s and the state is visible by 0.151 s, both before the
    // animation's 0.225 s are over. Other tests can therefore advance by 0.2 to reach the visible
    // state.
    clock->advance(0.076);
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
    EXPECT_EQ(helper->state(), "showing");
    clock->advance(0.075);
    EXPECT_EQ(helper->state(), "visible");

    helper->hide();
    EXPECT_EQ(helper->state(), "hiding");
    EXPECT_NEAR(helper->layer()->animation(QStringLiteral("opacity"))->duration, 0.1995, 1e-9);
    // 0.19 s and then 0.21 s lie on either side of the 0.1995 s fade. Once the panel is hidden its
    // opacity is back at 1.
    clock->advance(0.19);
    EXPECT_TRUE(helper->isVisible());
    clock->advance(0.02);
    EXPECT_FALSE(helper->isVisible());
    EXPECT_EQ(helper->state(), "hidden");
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
}

TEST_F(CtrlHelperTest, DelayedShowIsNotRestartedAndHideCancelsIt)
{
    helper->showDelay = 0.5;
    helper->show();
    clock->advance(0.3);
    // The second call keeps the first deadline. Had it started the wait again, the panel would be
    // due at 0.8 s and still be hidden at 0.51 s.
    helper->show();
    EXPECT_TRUE(helper->showTimerPending());
    clock->advance(0.21);
    EXPECT_TRUE(helper->isVisible()) << "0.5 s after the first call";

    helper->hideNow();
    helper->show();
    // This hide comes while the show is still waiting. The clock then runs to 1.2 s, far past the
    // 0.5 s delay, so a show left pending would have appeared.
    clock->advance(0.2);
    helper->hide();
    clock->advance(1.0);
    EXPECT_FALSE(helper->isVisible());
    EXPECT_EQ(helper->state(), "hidden");
}

TEST_F(CtrlHelperTest, ShowDuringHide)
{
    struct Case {
        double showDelay;
        bool comesBack;
    };
    // Without a delay, a show in mid-fade is ignored and the panel goes on to hide. With a delay
    // set, the same call brings it back to visible at once, without waiting the 0.2 s.
    for (const Case& c : {Case{0.0, false}, Case{0.2, true}}) {
        SCOPED_TRACE(c.showDelay);
        helper->hideNow();
        // The first appearance uses no delay in both cases; the delay under test is set once the
        // panel is up.
        helper->showDelay = 0;
        helper->show();
        clock->advance(0.2);
        helper->showDelay = c.showDelay;
        helper->hide();
        clock->advance(0.05);
        helper->show();
        EXPECT_EQ(helper->state(), c.comesBack ? "visible" : "hiding");
        clock->advance(1.0);
        EXPECT_EQ(helper->isVisible(), c.comesBack);
    }
    helper->hideNow();
    helper->showDelay = 0;
    // No time passes between these two calls, so the panel is still in its showing state when hide
    // comes.
    helper->show();
    helper->hide();
    EXPECT_FALSE(helper->isVisible()) << "a hide while showing is immediate";
    EXPECT_EQ(helper->state(), "hidden");
}

TEST_F(CtrlHelperTest, MutingDimsAndTheHostsRequestStandsUntilUnmute)
{
    helper->mute();
    EXPECT_DOUBLE_EQ(opacity(), 1.0) << "nothing visible changes while hidden";
    // The request made while hidden was kept, so this show ends at 0.35 and not at 1.
    helper->show();
    clock->advance(0.2);
    EXPECT_DOUBLE_EQ(opacity(), 0.35);
    helper->unmute();
    EXPECT_DOUBLE_EQ(opacity(), 1.0);

    helper->scheduleMute();
    // 0.2 s and another 0.2 s pass the 0.3 s wait, so a mute still pending would have dimmed the
    // panel by then.
    clock->advance(0.2);
    helper->unmute();
    clock->advance(0.2);
    EXPECT_DOUBLE_EQ(opacity(), 1.0) << "unmute within 0.3 s cancels the dimming";
    helper->scheduleMute();
    clock->advance(0.31);
    EXPECT_DOUBLE_EQ(opacity(), 0.35);
    // This stays true after the dimming has happened: it marks a request that stands until unmute,
    // not a wait that is still running.
    EXPECT_TRUE(helper->muteTimerSet());
    EXPECT_DOUBLE_EQ(helper->targetOpacity(), 0.35);
    const size_t before = clock->pending();
    helper->scheduleMute();
    EXPECT_EQ(clock->pending(), before) << "a standing request schedules nothing new";
}

TEST_F(CtrlHelperTest, TransientPanelHidesOnClicksElsewhereOnly)
{
    helper->animation = 0;
    helper->show();
    // A widget added to a parent that is already visible stays hidden until it is shown itself.
    auto* inside = new QWidget(helper);
    inside->setGeometry(10, 10, 20, 20);
    inside->show();
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_TRUE(helper->isVisible());
    // The panel covers x 20 to 219 and y 20 to 59, so this point is on the bare window.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(350, 250));
    EXPECT_FALSE(helper->isVisible());

    helper->removeMonitor();
    helper->show();
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(350, 250));
    EXPECT_TRUE(helper->isVisible()) << "a pane without the monitor stays up";
}

TEST_F(CtrlHelperTest, AppearanceFollowsLightAndDark)
{
    helper->show();
    EXPECT_NEAR(helper->curtainBackground().alphaF(), 0.7, 0.01);
    // The curtain is inset by one point on each side: 200 - 2 by 40 - 2.
    EXPECT_EQ(helper->vCurtain()->geometry(), QRect(1, 1, 198, 38));
    EXPECT_FALSE(helper->darkMaterial());
    QPalette dark;
    // The palette's window colour decides between light and dark, and the panel has switched by
    // the time setPalette returns.
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    helper->setPalette(dark);
    EXPECT_TRUE(helper->darkMaterial());
    EXPECT_EQ(helper->curtainBackground().red(), qRound(0.17 * 255));
    EXPECT_NEAR(helper->curtainBorder().alphaF(), 0.25, 0.01);
}

TEST_F(CtrlHelperTest, CastsAFaintShadowBelowItself)
{
    // On a white ground a pixel without shadow reads 255. Black at 4 % gives 255 * 0.96, about
    // 245, which lies inside the range checked below.
    window.setAutoFillBackground(true);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    helper->animation = 0;
    helper->show();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The panel spans y 20 ... 59; its shadow falls just below it and fades out within a few points.
    const int below = qRed(shot.pixel(120, 60));
    EXPECT_LT(below, 255) << "a shadow right under the bottom edge";
    EXPECT_GT(below, 235) << "black at 4 % only";
    EXPECT_EQ(qRed(shot.pixel(120, 75)), 255) << "no shadow far from the edge";
    EXPECT_EQ(qRed(shot.pixel(120, 5)), 255);
}

// Counts its own paints.
struct Counted : QWidget {
    using QWidget::QWidget;
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(CtrlHelperTest, AStillPanelRepaintsOnlyTheControlThatChangedAndStillCastsItsShadow)
{
    window.setAutoFillBackground(true);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    auto* knob = new Counted(helper);
    knob->setGeometry(10, 10, 30, 20);
    auto* label = new Counted(helper);
    label->setGeometry(100, 10, 60, 20);
    helper->animation = 0;
    helper->show();
    QCoreApplication::processEvents();
    // Paint events come in real time, so this waits until both widgets have been painted before
    // their counts are taken as the base.
    ASSERT_TRUE(QTest::qWaitFor([&] { return knob->paints > 0 && label->paints > 0; }, 5000));

    const int labelPaints = label->paints, knobPaints = knob->paints;
    knob->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return knob->paints > knobPaints; }, 5000));
    // Gives a late repaint of the label the chance to arrive before the counts are compared. The
    // comparison has to come before grab, which paints the children again.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->paints, labelPaints) << "the rest of the panel is not painted again";

    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int below = qRed(shot.pixel(120, 60));
    EXPECT_LT(below, 255) << "the still panel's shadow right under its bottom edge";
    EXPECT_GT(below, 235);
    EXPECT_EQ(qRed(shot.pixel(120, 75)), 255);

    // Fading out, the panel is drawn through its layer again, shadow and all, and ends hidden.
    helper->animation = 0.2;
    helper->hide();
    // 0.1 s falls within the fade, so the shadow pixel is nearer to white than at rest. At 0.6 s
    // the fade is over and plain white is left.
    clock->advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_GT(qRed(window.grab().toImage().pixel(120, 60)), below) << "the shadow fades with the panel";
    clock->advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(qRed(window.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(120, 60)), 255);
}

} // namespace
