/*
 * Checks the state logic of the custom controls: which colour, image, mask or border each shows as
 * pointer, button and focus change. Pointer entry and exit are sent as events straight to the
 * widget, so no real pointer has to move. The tests then read back what the control would paint,
 * through its layer values, icon, mask path or frame, instead of comparing screenshots. Fields are
 * plain data, so a changed one shows after the control's next update.
 */
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlButtonHover.h"
#include "foundation/controls/CtrlInputCell.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/controls/KeyableWindow.h"
#include "foundation/controls/NSViewClickable.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the caller can check the result on its next line.
void enter(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// The tests never assign this one: it has to equal the button's default background. The others
// differ in hue, so a wrong choice cannot pass for the right one.
const QColor kNormal = QColor::fromRgbF(0, 0, 0, 0.06);
const QColor kHover = QColor::fromRgbF(0, 0, 1, 0.2);
const QColor kPressed = QColor::fromRgbF(1, 0, 0, 0.3);
const QColor kSelected = QColor::fromRgbF(0, 1, 0, 0.4);

} // namespace

TEST(CtrlButton, BackgroundFollowsPointerAndOnState)
{
    struct Case {
        const char* mouseState;
        bool on;
        bool selectedColour;
        QColor expected;
    };
    // With a selected colour set, the on state beats hover. Without one, an on button falls back
    // to the colour of its pointer state, as the last two cases show.
    for (const Case& c : {Case{"normal", false, true, kNormal}, Case{"hover", false, true, kHover},
                          Case{"pressed", false, true, kPressed}, Case{"hover", true, true, kSelected},
                          Case{"pressed", true, false, kPressed}, Case{"normal", true, false, kNormal}}) {
        SCOPED_TRACE(std::string(c.mouseState) + (c.on ? " on" : " off") + (c.selectedColour ? " sel" : ""));
        CtrlButton b(QStringLiteral("Open"));
        // Has to come before setChecked, which Qt ignores on a button that is not checkable.
        b.setCheckable(true);
        b.setChecked(c.on);
        b.backgroundColorHover = kHover;
        b.backgroundColorPressed = kPressed;
        if (c.selectedColour)
            b.backgroundColorSelected = CtrlColor(kSelected);
        b.mouseState = QString::fromLatin1(c.mouseState);
        b.updateAppearance();
        EXPECT_EQ(b.layerBackgroundColor(), c.expected);
    }
    CtrlButton b;
    b.cornerRadius = 6;
    b.borderWidth = 1.5;
    b.updateAppearance();
    EXPECT_EQ(b.layerCornerRadius(), 6);
    EXPECT_EQ(b.layerBorderWidth(), 1.5);
    b.mouseState = QStringLiteral("sideways");
    // The new normal colour makes the check meaningful: if an unknown state were treated as
    // normal, the layer would now be kHover instead of the kNormal left by the previous update.
    b.backgroundColor = kHover;
    b.updateAppearance();
    EXPECT_EQ(b.layerBackgroundColor(), kNormal) << "an unknown state changes nothing";
}

TEST(CtrlButton, HoverImageAndClickReturnToNormal)
{
    const QIcon main = ImageAssets::image(QStringLiteral("24-notification-logo"));
    const QIcon hover = ImageAssets::image(QStringLiteral("24-notification-warning"));
    CtrlButton b;
    b.setImage(main);
    b.resize(60, 30);
    b.show();
    enter(&b);
    EXPECT_EQ(b.mouseState, "hover");
    EXPECT_EQ(b.image().cacheKey(), main.cacheKey()) << "no hover image: the image stays";
    leave(&b);
    b.imageHover = hover;
    enter(&b);
    EXPECT_EQ(b.image().cacheKey(), hover.cacheKey());
    const QIcon other = ImageAssets::image(QStringLiteral("20-more"));
    // On leaving, the button must not restore the image it had on entering, or this one would be
    // lost.
    b.setImage(other); // set in code while hovered
    leave(&b);
    EXPECT_EQ(b.image().cacheKey(), other.cacheKey()) << "the image set during hover is the button's own";

    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    enter(&b);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(b.mouseState, "pressed");
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b.mouseState, "normal") << "normal after a click though the pointer is still over it";

    CtrlButton sized(QStringLiteral("Open"));
    // The hint is the text's width plus 15, with 8 added to the height; taking both off leaves the
    // bare text.
    const QSize plain = sized.sizeHint() - QSize(15, 8);
    EXPECT_EQ(plain.width(), QFontMetrics(sized.font()).horizontalAdvance(QStringLiteral("Open")));
}

TEST(CtrlButtonHover, SwapsImagesAndActsOnPress)
{
    CtrlButtonHover b;
    b.normalImage = ImageAssets::image(QStringLiteral("24-notification-logo"));
    b.hoverImage = ImageAssets::image(QStringLiteral("24-notification-warning"));
    // Assigning normalImage does not show it; the icon has to be set once by hand, and later swaps
    // happen on enter and leave.
    b.setIcon(b.normalImage);
    b.resize(32, 32);
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    enter(&b);
    EXPECT_EQ(b.icon().cacheKey(), b.hoverImage.cacheKey());
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    // An ordinary Qt button emits clicked on release. This one must emit it on press and not a
    // second time afterwards.
    EXPECT_EQ(clicks.count(), 1) << "on press, not on release";
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    leave(&b);
    EXPECT_EQ(b.icon().cacheKey(), b.normalImage.cacheKey());
}

TEST(NSViewClickable, RoundsOnlyTheCornersAskedAndHighlights)
{
    NSViewClickable v;
    v.setCornerTL(0);
    v.setCornerBR(0);
    v.setCornerBL(0);
    v.setCornerTR(17);
    v.resize(100, 60);
    v.show();
    const QPainterPath mask = v.maskPath();
    // The arc of radius 17 has its centre at (83, 17). The point is 16 away on both axes, about
    // 22.6 in all, and so outside; the three corners of radius 0 keep even their outermost half
    // pixel.
    EXPECT_FALSE(mask.contains(QPointF(99, 1))) << "top right is round";
    EXPECT_TRUE(mask.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(mask.contains(QPointF(99.5, 59.5)));
    EXPECT_TRUE(mask.contains(QPointF(0.5, 59.5)));
    v.setCornerBL(20);
    EXPECT_FALSE(v.maskPath().contains(QPointF(1, 59))) << "a new radius reshapes the mask";

    int actions = 0;
    v.action = [&] { ++actions; };
    enter(&v);
    EXPECT_NEAR(v.layerBackgroundColor().alphaF(), 0.18, 0.01);
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_NEAR(v.layerBackgroundColor().alphaF(), 0.28, 0.01);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(actions, 1);
    // The highlight goes out completely after the click, not back to the hover value of 0.18,
    // though no leave event was sent.
    EXPECT_EQ(v.layerBackgroundColor().alpha(), 0);
}

TEST(CtrlInputCell, EditingDrawsTheAccentBorder)
{
    QWidget window;
    CtrlInputCell field(&window);
    field.setGeometry(10, 10, 120, 24);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    // Activating the window may hand the focus to its field, which would spoil the idle
    // measurements.
    field.clearFocus();
    const QRectF f(0, 0, 120, 24);
    CtrlInputCell::Frame idle = field.frameFor(f);
    EXPECT_EQ(idle.lineWidth, 0.5);
    // The inset is 1 plus half the line, 1.25, so the hairline's outer edge lies 1 inside the
    // frame. While editing, the inset is half of the 2.0 line, and the border reaches the frame's
    // edge.
    EXPECT_EQ(idle.rect, QRectF(1.25, 1.25, 117.5, 21.5));
    EXPECT_NEAR(idle.fill.alphaF(), 0.07, 0.005);
    EXPECT_NEAR(idle.stroke.alphaF(), 0.13, 0.005);
    field.setFocus();
    // Some platforms give a test window no focus. The idle checks above have run by then, and just
    // the editing part is skipped.
    if (!field.hasFocus())
        GTEST_SKIP() << "no keyboard focus here";
    CtrlInputCell::Frame editing = field.frameFor(f);
    EXPECT_EQ(editing.lineWidth, 2.0);
    EXPECT_EQ(editing.rect, QRectF(1, 1, 118, 22));
    field.clearFocus();
    EXPECT_EQ(field.frameFor(f).lineWidth, 0.5) << "the hairline returns when editing ends";
}

TEST(KeyableWindow, TakesTheKeyboardEvenWithoutAFrame)
{
    // The refusing flag is passed on purpose: the constructor has to strip it, whatever the caller
    // asks for.
    KeyableWindow w(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(KeyableWindow::canBecomeKeyWindow());
}
