// The preview thumbnail and the pins on the X server: an area capture shows the thumbnail at the
// pointer, above other windows on every desktop; its keys copy and pin; its picture drags out
// into another program as a file.
#include "AreaCaptureRoad.h"

#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "foundation/AlertDialog.h"
#include "foundation/Notifier.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Settings.h"
#include "output/CtrlDragOutView.h"
#include "output/ImageView.h"
#include "output/PinViewController.h"
#include "output/PinWindowController.h"
#include "output/PreviewViewController.h"
#include "output/PreviewWindowController.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/workspace/FloatingWindow.h"
#include "support/XTestKeyboard.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

// Both processes of the drag test use this frame: the child puts its window here and the parent
// aims at the centre, (1499, 449), without asking where the window is. Moving it close to the
// test's own window at y 700 would make the two overlap.
const QRect kTargetFrame(1300, 300, 400, 300);
// Carries the path of the notes file to the child process. Where it is unset, DropTargetProgram
// skips itself.
const char* const kTargetEnv = "GLIMRA_DROP_TARGET";

// Empty unless the variable is set. Each caller tests for that before saving, so an ordinary run
// writes no pictures.
QString shotsFolder()
{
    return qEnvironmentVariable("GLIMRA_TEST_SHOTS");
}

// A window that takes dropped files and writes what it got into a file.
struct DropWindow : QWidget {
    // Must be set before the window is shown, or early notes are lost. Left empty, as in the
    // window of the test's own process, nothing is written and just the counters tell what came.
    QString out;
    // Counts each entry, even of a drag without URLs, whereas the note "enter" is written only for
    // one that was accepted.
    int enters = 0;
    int drops = 0;
    DropWindow()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Glimra test: drop target"));
        setAutoFillBackground(true);
        QPalette p;
        p.setColor(QPalette::Window, QColor(230, 230, 120));
        setPalette(p);
    }
    // Opens, appends and closes for each line, so that the text is flushed at once and the other
    // process, which polls the file, can read it.
    void note(const QString& line)
    {
        if (out.isEmpty())
            return;
        QFile f(out);
        if (f.open(QIODevice::Append))
            f.write((line + "\n").toUtf8());
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        ++enters;
        if (e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
            note(QStringLiteral("enter"));
        }
    }
    // Moves are answered by the same rule as the entry, so a drag that was let in stays accepted
    // while the pointer travels on.
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    // Writes one line for each URL, as "drop " and the local path. The parent finds the line by
    // that prefix and cuts its five characters off.
    void dropEvent(QDropEvent* e) override
    {
        ++drops;
        for (const QUrl& url : e->mimeData()->urls())
            note(QStringLiteral("drop ") + url.toLocalFile());
        e->acceptProposedAction();
    }
};

// A file that can't be opened counts as having no lines, since the parent starts polling before
// the child has written anything. Skipping empty parts removes the piece after the last newline:
// "ready\nenter\n" gives two entries, not three.
QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Run only as the other program of the drag test, which starts this executable with the
// variable set; on its own it has nothing to do.
TEST(DropTargetProgram, TakesOneDroppedFile)
{
    const QString out = qEnvironmentVariable(kTargetEnv);
    if (out.isEmpty())
        GTEST_SKIP() << "started by ThumbnailOnX11.ItsPictureDragsOutAsAFileIntoAnotherProgram";
    DropWindow w;
    w.out = out;
    w.setGeometry(kTargetFrame);
    w.show();
    X11Input x;
    // The window has to be in the server's own window list before "ready" is written, because the
    // parent starts its drag on that word. If it doesn't appear, the test ends here and the
    // parent's wait for "ready" fails.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& win : platform::screen().windowList())
            if (win.name == w.windowTitle() && win.isOnscreen)
                return true;
        return false;
    }));
    w.note(QStringLiteral("ready"));
    // Keeps the window alive until the first drop, or until the time is up. The result is not
    // checked here: the parent judges by the notes.
    waitFor([&] { return w.drops > 0; }, 60);
}

TEST(ThumbnailOnX11, AnAreaCaptureShowsTheThumbnailAtThePointer)
{
    TempHome home;
    prepareAreaRoad("preview");

    const QColor green(20, 160, 90);
    ColourWindow target("Glimra test: thumbnail capture", green, {150, 150, 600, 400},
                        ColourWindow::Of::AnotherProgram);
    ASSERT_TRUE(target.ready());
    {
        MainWindowController editor;
        GlobalHotkeys::registerHandlers();
        XTestKeyboard keyboard;
        X11Input x;
        ASSERT_TRUE(keyboard.ok());
        // Measured from the bounds the server reports, not from the rectangle asked for, so it
        // holds wherever the window was placed. The drag ends 360 across and 270 down, still
        // inside the 600 x 400 window, so the captured area is green throughout.
        const QPoint from = target.entry->bounds->toRect().topLeft() + QPoint(60, 70);
        const QPoint to = from + QPoint(300, 200);
        ASSERT_TRUE(dragAreaWithShortcut(keyboard, x, from, to));

        AppLogic& logic = AppLogic::shared();
        // Looks the controller up afresh at each poll, since it may not exist until the capture is
        // done. A null pointer casts to null and the wait goes on.
        auto preview = [&] { return qobject_cast<PreviewWindowController*>(logic.wcPreview.data()); };
        ASSERT_TRUE(waitFor([&] { return preview() && preview()->isVisible() && preview()->isActiveWindow(); }));
        EXPECT_FALSE(editor.isVisible());
        PreviewWindowController* thumb = preview();
        // The pointer ended at the area's lower right corner: the thumbnail lies left of it and
        // above it, inside the area.
        ASSERT_TRUE(waitFor([&] { return thumb->frameGeometry().bottomRight() + QPoint(1, 1) == to; }, 3))
            << "thumbnail at " << thumb->frameGeometry().x() << "," << thumb->frameGeometry().y();
        EXPECT_EQ(thumb->size(), QSize(204, 70 + 124)) << "300 x 200 points: 124 points of thumbnail";
        const QStringList states = platform::FloatingWindow::states(thumb);
        EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.join(' ').toStdString();
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::onAllDesktops(thumb); }, 3)) << "on every desktop";

        // The screen shows the captured green in the middle of the thumbnail.
        QWidget* image = thumb->controller()->viewImgContainer;
        const QRect onScreen(image->mapToGlobal(QPoint(0, 0)), image->size());
        QImage shot;
        // Polls because a window can be visible before its picture has reached the screen. The
        // null test comes first, as a failed capture has no pixel to read.
        const bool shown = waitFor([&] {
            shot = platform::screen().captureRect(QRectF(onScreen));
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == green;
        });
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-40, -40, 40, 40)))
                .save(shotsFolder() + "/thumbnail.png");
        EXPECT_TRUE(shown) << "the thumbnail does not show the capture";

        // Over a button the thumbnail's own tooltip names it and its key.
        PreviewViewController* vc = thumb->controller();
        const QPoint overCopy = vc->btnCopy->mapToGlobal(vc->btnCopy->rect().center());
        x.move(overCopy.x(), overCopy.y());
        EXPECT_TRUE(waitFor([&] { return vc->ctrlHelperTooltip->isVisible() && vc->labelTooltip->text() == "Copy"; }, 3));
        EXPECT_EQ(vc->labelTooltipKey->text(), "(Ctrl+C)");
        // The result is left unchecked: this wait only lets the tooltip settle before the picture
        // is taken and the pointer moves off.
        waitFor([&] { return vc->ctrlHelperTooltip->state() == "visible"; }, 2);
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-10, -10, 10, 10)))
                .save(shotsFolder() + "/thumbnail-tooltip.png");
        const QPoint overImage = image->mapToGlobal(QPoint(image->width() / 2, 20));
        x.move(overImage.x(), overImage.y());
        EXPECT_TRUE(waitFor([&] { return vc->ctrlHelperTooltip->state() != "visible"; }, 3))
            << "away from the buttons the tooltip goes";

        // Command-P, typed as a user types it, pins the capture where the thumbnail was.
        const QPointF centre = QRectF(thumb->frameGeometry()).center();
        keyboard.chord({XTestKeyboard::kCtrl}, 'p');
        ASSERT_TRUE(waitFor([&] { return !logic.pins.empty() && !thumb->isVisible(); }));
        auto* pin = qobject_cast<PinWindowController*>(logic.pins.begin()->second.data());
        ASSERT_TRUE(pin);
        ASSERT_TRUE(waitFor([&] { return pin->isVisible() && pin->isActiveWindow(); }));
        EXPECT_LE((QRectF(pin->frameGeometry()).center() - centre).manhattanLength(), 2);
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::onAllDesktops(pin); }, 3));
        EXPECT_TRUE(platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"));
        // The pointer comes over the pin from outside.
        const QPoint overPin = pin->mapToGlobal(pin->rect().center());
        const QPoint besidePin = pin->mapToGlobal(QPoint(-30, -30));
        x.move(besidePin.x(), besidePin.y());
        // The pin opens where the thumbnail was, so the pointer may already lie on it. Moving out
        // first makes the later move a true entry. This wait may run out without failing the test.
        waitFor([&] { return pin->controller->viewToolbar->isHidden(); }, 1);
        x.move(overPin.x(), overPin.y());
        EXPECT_TRUE(waitFor([&] { return pin->controller->viewToolbar->isVisible(); }, 3)) << "the tool bar shows on hover";
        keyboard.chord({}, '=');
        ASSERT_TRUE(waitFor([&] { return pin->currentZoom == 125; }, 3)) << "at " << pin->currentZoom;
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(pin->frameGeometry().adjusted(-20, -20, 20, 20)))
                .save(shotsFolder() + "/pin.png");
        keyboard.chord({XTestKeyboard::kCtrl}, 'w');
        // Closing takes the pin out of the map, so the pin pointer must not be used after this.
        ASSERT_TRUE(waitFor([&] { return logic.pins.empty(); }, 3));
    }
    // Comes after the block, so that the editor is destroyed before the shared state is reset.
    platform::KeyboardShortcuts::resetShared();
    resetEditorSingletons();
}

TEST(ThumbnailOnX11, AThumbnailAskedForWhileTheEditorIsOpenShowsItsPicture)
{
    TempHome home;
    resetEditorSingletons();
    {
        MainWindowController editor;
        AppLogic& logic = AppLogic::shared();
        // At a ratio of 1 the 300 x 200 pixel picture also measures 300 x 200 points, the size
        // handed to showPreview below.
        Framer::shared().setDpr(1);
        const QColor blue(30, 70, 200);
        ASSERT_TRUE(logic.loadImage(solid(300, 200, blue), false));
        logic.show();
        ASSERT_TRUE(waitFor([&] { return editor.isVisible(); }));

        // The editor goes away for the thumbnail, and the thumbnail shows the picture.
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        auto* thumb = qobject_cast<PreviewWindowController*>(logic.wcPreview.data());
        ASSERT_TRUE(thumb);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && !editor.isVisible(); }));
        EXPECT_FALSE(thumb->controller()->imgPreview->image().isNull());
        QWidget* image = thumb->controller()->viewImgContainer;
        QImage shot;
        const bool shown = waitFor([&] {
            // Worked out again at each poll, because nothing before it has waited for the
            // thumbnail to reach its final place.
            const QRect onScreen(image->mapToGlobal(QPoint(0, 0)), image->size());
            shot = platform::screen().captureRect(QRectF(onScreen));
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == blue;
        });
        EXPECT_TRUE(shown) << "the thumbnail shows "
                           << (shot.isNull() ? QString("nothing") : shot.pixelColor(shot.width() / 2, shot.height() / 2).name()).toStdString();
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-20, -20, 20, 20)))
                .save(shotsFolder() + "/thumbnail-over-editor.png");
        thumb->hide();
    }
    resetEditorSingletons();
}

TEST(ThumbnailOnX11, TheProgramsQuestionsComeAboveItsPins)
{
    TempHome home;
    resetEditorSingletons();
    {
        MainWindowController editor;
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        const QColor red(220, 30, 30);
        // Large enough to lie under the whole middle of the question, so red at the dialog's
        // centre means that the pin covers it.
        ASSERT_TRUE(logic.loadImage(solid(900, 700, red), false));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        logic.pinImage(*logic.imgSource, QPointF(screen.center()));
        ASSERT_FALSE(logic.pins.empty());
        auto* pin = qobject_cast<PinWindowController*>(logic.pins.begin()->second.data());
        ASSERT_TRUE(pin);
        ASSERT_TRUE(waitFor([&] { return pin->isVisible() && pin->isActiveWindow(); }));
        ASSERT_TRUE(waitFor([&] { return platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"); }, 3));

        // The question opens over the pin, as the user sees it on the screen.
        bool answered = false;
        QColor seen;
        QElapsedTimer since;
        QTimer poll;
        poll.setInterval(20);
        // The answer comes from a timer so that it works whether confirm returns at once or runs a
        // loop of its own until the dialog closes. The timer therefore has to be started before
        // confirm is called.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (answered || !dialog || !dialog->isVisible())
                return;
            // The first tick that finds the dialog moves it over the pin's centre and returns, so
            // the move can take effect before a later tick looks at the screen. The running clock
            // also marks that this was done.
            if (!since.isValid()) {
                since.start();
                dialog->move(pin->frameGeometry().center() - QPoint(dialog->width() / 2, dialog->height() / 2));
                return;
            }
            const QPoint centre = dialog->frameGeometry().center();
            seen = platform::screen().captureRect(QRectF(centre, QSizeF(1, 1))).pixelColor(0, 0);
            // Any colour but the pin's red shows the dialog on top and ends the polling. If red
            // stays for 3000 ms the dialog is closed all the same, so the test fails on the colour
            // below and doesn't hang.
            if (seen != red || since.elapsed() > 3000) {
                if (!shotsFolder().isEmpty())
                    platform::screen().captureRect(QRectF(pin->frameGeometry())).save(shotsFolder() + "/question-over-pin.png");
                answered = true;
                dialog->reject();
            }
        });
        poll.start();
        Notifier::shared().confirm(QStringLiteral("Change Upload Token"), QStringLiteral("Apply it?"), [](bool) {});
        ASSERT_TRUE(waitFor([&] { return answered; }, 15));
        EXPECT_NE(seen, red) << "the question stayed beneath the pin";

        // With the question gone the pin floats above other windows again.
        pin->activateWindow();
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"); }, 3));
        pin->closePin();
    }
    resetEditorSingletons();
}

// Two processes work together through a text file: the child writes "ready", "enter" and "drop"
// with a path, and the parent waits for each before it goes on. Afterwards the same drag is aimed
// at a window of this process, which must get nothing.
TEST(ThumbnailOnX11, ItsPictureDragsOutAsAFileIntoAnotherProgram)
{
    TempHome home;
    resetEditorSingletons();
    QTemporaryDir dir;
    const QString out = dir.path() + "/target.txt";
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the copy handed to the child, so DropTargetProgram still skips itself in this
    // process.
    env.insert(kTargetEnv, out);
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DropTargetProgram.*"});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return lines(out).contains("ready"); }, 20)) << "the other program did not start";
    {
        MainWindowController editor;
        DropWindow ownWindow; // a window of this program: drops from our own drag are refused here
        ownWindow.setGeometry(1300, 700, 300, 200);
        ownWindow.show();
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic.loadImage(solid(300, 200, QColor(200, 40, 40)), false));
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        auto* thumb = qobject_cast<PreviewWindowController*>(logic.wcPreview.data());
        ASSERT_TRUE(thumb);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && thumb->isActiveWindow(); }));
        QWidget* handle = thumb->controller()->dragOut;
        // Worked out here because widgets may only be used on this thread; the hand gets plain
        // numbers. Both drags start from this point, and the second showPreview repeats the
        // arguments of the first.
        const QPoint start = handle->mapToGlobal(handle->rect().center());

        // The drag runs its own loop on this thread: the hand that moves the pointer is another.
        auto dragTo = [&](QPoint end, std::function<bool()> overTarget) {
            std::atomic<bool> done{false};
            std::thread hand([&] {
                X11Input x;
                x.move(start.x(), start.y());
                x.press();
                for (int i = 1; i <= 30 && !done; ++i) {
                    // Multiplies before dividing, so integer steps aren't lost: over a distance of
                    // 100 the first step is 100 * 1 / 30 = 3, where 1 / 30 alone would give 0.
                    // Step 30 lands exactly on the end.
                    x.move(start.x() + (end.x() - start.x()) * i / 30, start.y() + (end.y() - start.y()) * i / 30);
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                }
                // Over the target until it says the drag is in, then a few moves more, so that
                // its answer reaches the drag before the button goes up.
                for (int i = 0, after = 0; i < 300 && after < 10; ++i) {
                    // Swings by one pixel so that each step is a real movement and the drag keeps
                    // asking the target.
                    x.move(end.x() + (i % 2), end.y());
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // Runs on the hand's thread, so the condition passed in must not touch
                    // widgets; reading the notes file is fine. Ten steps follow once it holds, and
                    // after 300 steps the button goes up regardless, so the drag can end.
                    if (overTarget())
                        ++after;
                }
                x.release();
                done = true;
            });
            const bool finished = waitFor([&] { return done.load(); }, 30);
            // Joined even when the wait ran out, because the hand refers to local variables of
            // this call.
            hand.join();
            return finished;
        };
        ASSERT_TRUE(dragTo(kTargetFrame.center(), [&] { return lines(out).contains("enter"); }));
        ASSERT_TRUE(waitFor([&] {
            for (const QString& l : lines(out))
                if (l.startsWith("drop "))
                    return true;
            return false;
        }, 10)) << lines(out).join(" | ").toStdString();
        QString dropped;
        // Cuts off the prefix: "drop /tmp/a.png" leaves "/tmp/a.png". With several drop lines the
        // last one counts.
        for (const QString& l : lines(out))
            if (l.startsWith("drop "))
                dropped = l.mid(5);
        EXPECT_TRUE(QFileInfo::exists(dropped)) << dropped.toStdString();
        // The full size of the loaded picture, not the reduced size of the thumbnail.
        EXPECT_EQ(QImage(dropped).size(), QSize(300, 200));
        EXPECT_EQ(QImage(dropped).pixelColor(10, 10), QColor(200, 40, 40));
        ASSERT_FALSE(Telemetry::shared().events().empty());

        // Into this program's own window the same drag brings nothing.
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && thumb->isActiveWindow(); }));
        // A window that refuses the drag gives no sign to wait for, so the condition holds from
        // the start and the hand makes just its ten moves before letting go.
        ASSERT_TRUE(dragTo(ownWindow.geometry().center(), [] { return true; }));
        // Delivers events still in the queue, so that counts of 0 don't merely mean that they were
        // read too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(ownWindow.drops, 0);
        EXPECT_EQ(ownWindow.enters, 0);
    }
    other.kill();
    // Waits for the child to be gone before the temporary folder with its notes file is removed at
    // the end of the test.
    other.waitForFinished();
    resetEditorSingletons();
}
