/*
 * Follows widgets through animated shows and hides, checking visibility, layer opacity, the named
 * animations and the state string. The Animator keeps shared state, including the time of the last
 * show, so the fixture resets it before and after each test. Nothing finishes by itself: delays
 * and durations pass only when the manual clock is advanced. The last test checks the timing
 * curves alone and needs no fixture.
 */
#include "foundation/Animator.h"
#include "foundation/Clock.h"
#include "foundation/ViewLayer.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animator::reset();
        clock->advance(5); // well past any earlier stamp
        parent.resize(300, 100);
        for (QWidget* w : {&a, &b}) {
            w->setParent(&parent);
            w->setGeometry(10, 10, 80, 30);
            ViewLayer::ensure(w);
            // An explicit hide keeps the child hidden when the parent is shown. The parent itself
            // has to be visible, or no child could report that it is.
            w->hide();
        }
        parent.show();
    }
    void TearDown() override { Animator::reset(); }

    // Returns -1 when there is no animation, so a missing one is not mistaken for an instant one
    // of duration 0.
    static double transformDuration(QWidget* w)
    {
        const LayerAnimation* anim = ViewLayer::of(w)->animation(QStringLiteral("transform"));
        return anim ? anim->duration : -1;
    }

    ManualClock::Installed clock = ManualClock::install();
    // The children are declared after the parent and destroyed first, which detaches them; a
    // parent destroyed earlier would try to delete these members.
    QWidget parent;
    QWidget a, b;
};

TEST_F(AnimatorTest, OnlyTheFirstShowOfABurstMoves)
{
    Animator::animatedShow(&a, false, 0);
    Animator::animatedShow(&b, false, 0);
    EXPECT_DOUBLE_EQ(transformDuration(&a), 0.15);
    // The fade lasts one and a half times the move: 0.15 × 1.5 = 0.225.
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->animation(QStringLiteral("opacity"))->duration, 0.225);
    EXPECT_DOUBLE_EQ(transformDuration(&b), 0.0) << "within 0.7 s of the first: instant";
    const LayerAnimation* move = ViewLayer::of(&a)->animation(QStringLiteral("transform"));
    EXPECT_NEAR(move->fromTransform.sx, 0.85, 1e-9);
    EXPECT_NEAR(move->fromTransform.tx, -10, 1e-9);
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(b.isVisible());
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->opacity(), 0.0);
    // Half of 0.15 is 0.075, so 0.08 is just past the point where the opacity is set.
    clock->advance(0.08);
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->opacity(), 1.0) << "after half the duration";
    // At 0.28 s both the move and the longer fade are over.
    clock->advance(0.2);
    EXPECT_TRUE(ViewLayer::of(&a)->animationKeys().isEmpty()) << "finished animations are dropped";

    a.hide();
    // The stamp counts as a show, so the next one falls inside the burst and does not move.
    Animator::setLastShowTime(Clock::nowSeconds()); // a new image was loaded
    Animator::animatedShow(&a, false, 0);
    EXPECT_DOUBLE_EQ(transformDuration(&a), 0.0);
    clock->advance(0.8);
    b.hide();
    Animator::animatedShow(&b, false, 0);
    EXPECT_DOUBLE_EQ(transformDuration(&b), 0.15) << "the burst is over after 0.7 s";
}

TEST_F(AnimatorTest, AVisibleViewOnlyGetsFullOpacity)
{
    a.show();
    ViewLayer::of(&a)->setOpacity(0.3);
    Animator::animatedShow(&a, false, 0);
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->opacity(), 1.0);
    EXPECT_TRUE(ViewLayer::of(&a)->animationKeys().isEmpty());
    EXPECT_DOUBLE_EQ(Animator::lastShowTime(), 0.0) << "no stamp without a show";
}

TEST_F(AnimatorTest, AShowSoonAfterAHideKeepsTheViewUp)
{
    a.show();
    Animator::animatedHide(&a, 0);
    EXPECT_EQ(Animator::state(&a), "hiding");
    clock->advance(0.05);
    // The hide is still under way; its end must not take down a view that is being shown again.
    Animator::animatedShow(&a, false, 0);
    clock->advance(0.5);
    EXPECT_TRUE(a.isVisible());
    EXPECT_EQ(Animator::state(&a), "showing");
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->opacity(), 1.0);

    Animator::animatedHide(&a, 0);
    clock->advance(0.1);
    EXPECT_FALSE(a.isVisible());
    EXPECT_EQ(Animator::state(&a), "hidden");
    EXPECT_DOUBLE_EQ(ViewLayer::of(&a)->opacity(), 1.0) << "reset for the next show";
}

TEST_F(AnimatorTest, AHideBeforeADelayedShowWins)
{
    testing::internal::CaptureStdout();
    Animator::animatedShow(&a, false, 0.5);
    EXPECT_FALSE(a.isVisible());
    clock->advance(0.2);
    // Comes 0.3 s before the delayed show is due.
    Animator::animatedHide(&a, 0);
    EXPECT_EQ(Animator::state(&a), "hiding") << "a hidden view only changes its state";
    clock->advance(1.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(a.isVisible());
    // The message shows that the delayed show did come due and was refused.
    EXPECT_NE(out.find("!!! .animatedHide() Prevented showing "), std::string::npos);

    Animator::show(&b, 0.3);
    clock->advance(0.31);
    EXPECT_TRUE(b.isVisible());
    EXPECT_EQ(Animator::state(&b), "shown");
}

TEST_F(AnimatorTest, AViewWithoutALayerStillShowsAndHides)
{
    // Gets no ViewLayer, unlike the fixture's widgets, so there is nothing to animate and only the
    // visibility can change.
    QWidget plain(&parent);
    plain.hide();
    Animator::animatedShow(&plain, false, 0);
    EXPECT_TRUE(plain.isVisible());
    Animator::animatedHide(&plain, 0);
    clock->advance(0.1);
    EXPECT_FALSE(plain.isVisible());
}

TEST(TimingFunction, EndsMeetAndTheSpringOvershoots)
{
    // The control height of 1.6 lies above the end value of 1 and pulls the curve past it before
    // it settles.
    const TimingFunction spring{0.465, 1.6, 0.69, 1.0};
    EXPECT_DOUBLE_EQ(spring.value(0), 0);
    EXPECT_DOUBLE_EQ(spring.value(1), 1);
    double peak = 0;
    for (int i = 1; i < 100; ++i)
        peak = std::max(peak, spring.value(i / 100.0));
    EXPECT_GT(peak, 1.05);
    EXPECT_NEAR(TimingFunction::linear().value(0.3), 0.3, 1e-6);
    // This curve is symmetric about its middle, so half the time gives half the way.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().value(0.5), 0.5, 1e-6);
    EXPECT_LT(TimingFunction::easeIn().value(0.3), 0.3);
    EXPECT_GT(TimingFunction::easeOut().value(0.3), 0.3);
}

} // namespace
