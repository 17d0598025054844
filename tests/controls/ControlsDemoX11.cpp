// A window with every shared control and a notice, on the real X server. It saves pictures of
// what it shows (to $GLIMRA_SHOT_DIR, default "shots" beside the test program) and checks the
// geometry that matters. With GLIMRA_DEMO=1 it stays open for a person to try the controls.
#include "foundation/Notifier.h"
#include "foundation/NotificationCard.h"
#include "foundation/WinNotifier.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlColoredPopoverView.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlInputCell.h"
#include "foundation/controls/CtrlMouseListener.h"
#include "foundation/controls/CtrlRadioImage.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/controls/CtrlWrappedStack.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/controls/NSViewClickable.h"
#include "platform/notify/NotificationCenter.h"
#include "foundation/Clock.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Picks the picture folder. An unset and an empty variable count alike and lead to the default.
// applicationDirPath needs an application object, so call this only while one exists.
QString shotDir()
{
    QString dir = qEnvironmentVariable("GLIMRA_SHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // each save can come through here.
    QDir().mkpath(dir);
    return dir;
}

// Moves and presses the real pointer of the X server.
void pointer(const QStringList& args)
{
    // waitForFinished blocks without handling this program's own window events, so the enter,
    // leave and move events that xdotool causes arrive only once the caller runs the event loop,
    // as QTRY_VERIFY does. An ASSERT that fails in here leaves only this helper, not the test that
    // called it.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(5000));
    ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
}

// The files are for people to look at; the checks read their pixels from the image in memory.
void save(const QImage& img, const QString& name)
{
    img.save(shotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Simple tool pictures for the demo bar, as the editor's own images would be.
void writeDemoImages(const QString& dir)
{
    // The names below have to match the picture names in Demo's tool table. The toolbar's pictures
    // are found through the "images" search path that the test adds for this folder.
    QDir().mkpath(dir + QStringLiteral("/template"));
    const std::pair<const char*, const char*> shapes[] = {
        {"demo-arrow", "<path d='M4 16L15 5M8 5h7v7' fill='none' stroke='#000' stroke-width='1.8'/>"},
        {"demo-rect", "<rect x='4' y='5' width='12' height='10' rx='1.5' fill='none' stroke='#000' stroke-width='1.6'/>"},
        {"demo-oval", "<ellipse cx='10' cy='10' rx='6.5' ry='5' fill='none' stroke='#000' stroke-width='1.6'/>"},
        {"demo-text", "<path d='M5 5h10M10 5v11' fill='none' stroke='#000' stroke-width='1.8'/>"},
        {"demo-pen", "<path d='M4 16c3-1 4-6 7-8s4 1 5-2' fill='none' stroke='#000' stroke-width='1.6'/>"},
        {"demo-crop", "<path d='M6 3v11h11M3 6h11v11' fill='none' stroke='#000' stroke-width='1.6'/>"},
    };
    for (const auto& [name, body] : shapes) {
        QFile f(dir + QStringLiteral("/template/") + QString::fromLatin1(name) + QStringLiteral(".svg"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20' viewBox='0 0 20 20'>") +
                    body + "</svg>");
    }
}

// Holds the window by value; the other members are plain pointers into its widget tree, and Qt
// deletes those widgets along with the window. The popover is a window of its own but has the demo
// window as its parent, so it goes the same way. The toolbar callbacks capture this, so a Demo has
// to stay at one address.
struct Demo {
    QWidget window;
    CtrlToolbar* toolbar = nullptr;
    CtrlTooltippedSegments* segments = nullptr;
    CtrlHelper* hint = nullptr;
    CtrlWrappedStack* swatches = nullptr;
    NSViewClickable* clickable = nullptr;
    CtrlButton* button = nullptr;
    CtrlInputCell* field = nullptr;
    CtrlColoredPopoverView* popoverContent = nullptr;
    QWidget* popover = nullptr;

    Demo()
    {
        window.setWindowTitle(QStringLiteral("Glimra controls"));
        window.resize(560, 420);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);

        toolbar = new CtrlToolbar(&window);
        std::vector<CtrlToolbar::Item> items;
        const char* tools[][2] = {{"Crop/Select (V)", "demo-crop"}, {"Arrow (A)", "demo-arrow"},
                                  {"Rectangle (R)", "demo-rect"}, {"Oval (O)", "demo-oval"},
                                  {"Text (T)", "demo-text"}, {"Pen (P)", "demo-pen"}};
        // Twelve items from six tools. The first six keep the shortcut in their title; the other
        // six drop it and gain a 2, so item 11 is "Pen 2", the one the test selects later. i % 6
        // uses each picture twice.
        for (int i = 0; i < 12; ++i)
            items.push_back({QStringLiteral("t%1").arg(i),
                             i < 6 ? QString::fromLatin1(tools[i][0])
                                   : CtrlToolbar::menuTitle(QString::fromLatin1(tools[i % 6][0])) + QStringLiteral(" 2"),
                             QString::fromLatin1(tools[i % 6][1])});
        toolbar->setItems(items);
        toolbar->setFixedWidth(260); // narrower than the twelve items: the rest overflow
        column->addWidget(toolbar);

        segments = new CtrlTooltippedSegments(&window);
        segments->setSegmentCount(3);
        const char* labels[] = {"Copy", "Save", "Upload"};
        for (int i = 0; i < 3; ++i) {
            segments->setLabel(i, QString::fromLatin1(labels[i]));
            segments->setToolTip(i, QString::fromLatin1(labels[i]) + QStringLiteral(" the image"));
        }
        segments->setFixedWidth(240);
        column->addWidget(segments);

        auto* row = new QHBoxLayout();
        button = new CtrlButton(QStringLiteral("Open"), &window);
        button->borderWidth = 1;
        row->addWidget(button);
        clickable = new NSViewClickable(&window);
        // One corner is round and three are square, so the mask check can tell them apart.
        clickable->setCornerTR(17);
        clickable->setCornerTL(0);
        clickable->setCornerBL(0);
        clickable->setCornerBR(0);
        clickable->setFixedSize(80, 32);
        auto* clickLabel = new QLabel(QStringLiteral("Click me"), clickable);
        clickLabel->setGeometry(10, 6, 70, 20);
        row->addWidget(clickable);
        field = new CtrlInputCell(&window);
        field->setPlaceholderText(QStringLiteral("Bucket name"));
        field->setFixedSize(160, 26);
        row->addWidget(field);
        row->addStretch(1);
        column->addLayout(row);

        swatches = new CtrlWrappedStack(&window);
        const QColor colours[] = {QColor("#FF6B6B"), QColor("#4D96FF"), QColor("#6BCB77"), QColor("#FFD93D"),
                                  QColor("#845EC2"), QColor("#2C2C2C"), QColor("#F9F9F9")};
        // Items 0, 3 and 6 get a gradient, the others a plain fill. The second colour wraps round
        // the table: for i = 6 it is colours[8 % 7], the blue at index 1. Swatch 1 alone starts
        // checked.
        for (int i = 0; i < 7; ++i) {
            auto* s = new CtrlRadioImage(swatches);
            if (i % 3 == 0)
                s->gradColors = {colours[i], colours[(i + 2) % 7]};
            else
                s->backgroundColor = colours[i];
            s->setChecked(i == 1);
        }
        // At this width five swatches fit in a row, so seven make two rows: 2 * 40 + 10 = 90, the
        // minimum height set below.
        swatches->setFixedWidth(240);
        swatches->setMinimumHeight(90);
        column->addWidget(swatches);

        // The library's popover: its own small window, painted dark as a whole.
        popover = new QWidget(&window, Qt::Tool | Qt::FramelessWindowHint);
        popover->setFixedSize(240, 70);
        popoverContent = new CtrlColoredPopoverView(popover);
        popoverContent->setGeometry(0, 0, 240, 70);
        auto* popLabel = new QLabel(QStringLiteral("Library popover content"), popoverContent);
        popLabel->setStyleSheet(QStringLiteral("color: white"));
        popLabel->setGeometry(12, 24, 220, 20);
        column->addStretch(1);

        // The hint is placed by hand and left out of the column, so it floats over the other
        // controls; Qt stacks later siblings on top. It is hidden explicitly, because a child made
        // before its window is first shown would otherwise appear with it.
        hint = new CtrlHelper(&window);
        hint->setGeometry(300, 70, 200, 36);
        auto* hintLabel = new QLabel(QStringLiteral("Arrow (A)"), hint);
        hintLabel->setAlignment(Qt::AlignCenter);
        hintLabel->setGeometry(0, 0, 200, 36);
        hint->hideNow();
        // The toolbar only reports a title and a position; the host decides how to show them. Here
        // the position is ignored and the hint stays at its fixed place.
        toolbar->tooltipCallback = [this](const QString& title, int) {
            hint->findChild<QLabel*>()->setText(title);
            hint->show();
        };
        toolbar->tooltipCallbackHide = [this] { hint->hide(); };
    }
};

} // namespace

// Two kinds of time meet here. Fades and the life of a notice move only when the manual clock is
// advanced, while exposure and pointer events come from the X server in real time and have to be
// waited for. The order of the steps matters: each pointer position and each notice builds on the
// one before.
TEST(ControlsDemo, ShowsEveryControlAndANotice)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is missing (scripts/deps installs it)";
    TempHome home;
    QTemporaryDir images;
    writeDemoImages(images.path());
    (void)ImageAssets::image(QStringLiteral("20-more"));
    // addSearchPath appends, so folders already registered under "images" are searched before this
    // one.
    QDir::addSearchPath(QStringLiteral("images"), images.path());
    // Installed before the demo and its controls exist, so their timers run on it from the start.
    auto clock = ManualClock::install();
    Notifier::resetShared();

    Demo demo;
    demo.window.show();
    // The window manager may still move the window while it is being mapped, so its geometry is
    // read only after this wait. The popover is then placed 16 points to the right of the window,
    // clear of its contents.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo.window));
    demo.popover->move(demo.window.geometry().topRight() + QPoint(16, 40));
    demo.popover->show();
    demo.hint->show();
    // Longer than the hint's fade-in of 0.225 s, so the pictures show it at full strength.
    clock->advance(0.3);
    QCoreApplication::processEvents();

    // The toolbar overflows into "More tools" at its width; the selected item shows in the badge.
    demo.toolbar->select(QStringLiteral("pen 2"));
    EXPECT_FALSE(demo.toolbar->btnMore->isHidden());
    // "Pen 2" is the last of twelve items and does not fit in 260 points, so its own button is
    // hidden and More tools carries the checked mark for it.
    EXPECT_TRUE(demo.toolbar->btnMore->isChecked());
    // Five cells of 40 and four gaps of 10 fill the 240 points exactly.
    EXPECT_EQ(demo.swatches->columns(240), 5);

    // grab renders the window with its child widgets but not other top-level windows, so the
    // popover needs a picture of its own.
    const QImage shot = demo.window.grab().toImage();
    save(shot, QStringLiteral("controls"));
    save(demo.toolbar->grab().toImage(), QStringLiteral("toolbar"));
    save(demo.popover->grab().toImage(), QStringLiteral("popover"));
    // The popover content paints its whole window dark.
    EXPECT_EQ(demo.popoverContent->backgroundView()->grab().toImage().pixel(5, 5),
              QColor::fromRgbF(0.16, 0.16, 0.17).rgb());
    // Only the top-right corner of the clickable area is round.
    const QRegion mask = demo.clickable->mask();
    // The view is 80 wide, so x = 79 is its last column. The radius of 17 cuts that corner pixel
    // out of the mask, while a radius of 0 keeps the one at the top left.
    EXPECT_TRUE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(79, 0)));

    // A notice slides in under the top of the screen, holds while hovered, and fades after 3 s.
    Notifier& n = Notifier::shared();
    n.showNotification(QStringLiteral("Copied to clipboard"), QStringLiteral("Area 640 × 480 is ready to paste"));
    QScreen* screen = n.winNotifier->screen();
    // Enough for the slide to finish, so the window has to sit exactly at its end frame.
    clock->advance(0.25);
    QCoreApplication::processEvents();
    EXPECT_EQ(n.winNotifier->geometry(), Notifier::endFrame(screen));
    EXPECT_EQ(n.winNotifier->y(), screen->geometry().top() + Notifier::menuBarHeight(screen));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(n.winNotifier));
    save(n.winNotifier->grab().toImage(), QStringLiteral("notice"));
    // Window id 0 stands for the whole screen, so this picture comes from the X server and
    // includes whatever else is on display.
    save(screen->grabWindow(0).toImage(), QStringLiteral("screen-with-notice"));

    // The real pointer, through the X server: hovering holds the card, leaving lets it fade.
    auto* surface = n.card->findChild<CtrlMouseListener*>();
    // The card's geometry is relative to its parent, while xdotool wants screen coordinates. The
    // point is used again for the next notice, which has to come up in the same place.
    const QPoint centre = n.winNotifier->mapToGlobal(n.card->geometry().center());
    pointer({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    QTRY_VERIFY(surface->underMouse());
    // Well past the 3 s a notice normally stays, so the hover must be what keeps it up.
    clock->advance(5);
    EXPECT_TRUE(n.winNotifier->isVisible());
    pointer({"mousemove", QString::number(centre.x()), QString::number(centre.y() + 300)});
    QTRY_VERIFY(!surface->underMouse());
    // Once the pointer has left, the notice is gone within 1.1 s; it does not get another full 3
    // s.
    clock->advance(1.1);
    EXPECT_FALSE(n.winNotifier->isVisible());

    // Dragging the card 30 points up closes it.
    n.showNotification(QStringLiteral("Saved"), QStringLiteral("SCR-20240101-abc.png"), std::nullopt, std::nullopt,
                       false, 0.0);
    clock->advance(0.25);
    QCoreApplication::processEvents();
    pointer({"mousemove", QString::number(centre.x() - 100), QString::number(centre.y())});
    QTRY_VERIFY(surface->underMouse());
    // Press, moves and release are separate calls, so the checks can look at the card in mid-drag
    // with the button held.
    pointer({"mousedown", "1"});
    QTRY_VERIFY(n.winNotifier->isDragging);
    // The card already turns paler at 12 points, below the limit of 30. The move to 31 is just
    // past it and closes the window before the button is released.
    pointer({"mousemove", QString::number(centre.x() - 100), QString::number(centre.y() - 12)});
    QTRY_VERIFY(n.winNotifier->alpha() < 1.0);
    EXPECT_TRUE(n.winNotifier->isVisible()) << "12 points are not enough";
    pointer({"mousemove", QString::number(centre.x() - 100), QString::number(centre.y() - 31)});
    QTRY_VERIFY(!n.winNotifier->isVisible());
    // The press was made on the real server and outlasts the closed window, so it has to be
    // released here. The pointer then moves out of the way, since hovering would hold the next
    // notices.
    pointer({"mouseup", "1"});
    pointer({"mousemove", "10", "700"});

    n.showNotification(QStringLiteral("Upload failed"), QStringLiteral("The server did not answer"), std::nullopt,
                       QStringLiteral("Retry"), true, 0.0);
    clock->advance(0.25);
    QCoreApplication::processEvents();
    save(n.winNotifier->grab().toImage(), QStringLiteral("notice-warning"));
    // Only 0.25 s have passed on the clock since the warning, so this call comes while that notice
    // is still up.
    n.showNotification(QStringLiteral("#4D96FF"), QStringLiteral("Colour copied"), QColor("#4D96FF"));
    clock->advance(0.25);
    QCoreApplication::processEvents();
    save(n.winNotifier->grab().toImage(), QStringLiteral("notice-swatch"));

    // An unset variable reads as 0, so an ordinary run goes past this block. exec returns when the
    // application quits.
    if (qEnvironmentVariableIntValue("GLIMRA_DEMO") == 1) {
        Clock::setSource(nullptr); // real time for a person
        QApplication::exec();
        return;
    }
    // Takes down the notice and the shared notifier while the manual clock is still installed; the
    // local objects go only at the closing brace.
    n.hideNotification();
    Notifier::resetShared();
}
