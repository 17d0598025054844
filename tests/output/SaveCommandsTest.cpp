/*
 * Drives the save, copy, upload, drag-out and print commands through the menu or the logic object,
 * and judges them by the files, clipboard, notices and events they leave. The SaveCommands fixture
 * points the default folder into a temporary directory; a test loads a picture, triggers a command
 * and runs finishSave() before it looks at files(). A PanelAnswer has to exist before the command
 * that opens a file panel, because that command blocks until the panel is closed. The revealer,
 * print dialog and shared library are process-wide, so the fixture's destructor resets them.
 */
#include "HiddenSetting.h"
#include "RenderFixture.h"

#include "app/MainMenu.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Crypti.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlButton.h"
#include "output/CtrlDragOutView.h"
#include "output/FileDraggOut.h"
#include "output/PreviewViewController.h"
#include "output/PreviewWindowController.h"
#include "backdrop/pane/BackdropViewController.h"
#include "support/FakeHttpServer.h"
#include "library/ScreenLib.h"
#include "platform/imageio/ImageIO.h"
#include "platform/workspace/FileManager.h"

#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>

namespace {

// Answers the next file panel as a user would: with a path typed in, or by cancelling.
struct PanelAnswer {
    // Stays false if no panel came up, which lets a test tell a cancelled panel from one that was
    // not shown.
    bool seen = false;
    QString directory;
    QStringList proposed;
    // A path is typed in and accepted; nullopt cancels. The object must stay in scope until the
    // panel has been answered, since the timer writes its findings into it.
    explicit PanelAnswer(std::optional<QString> path)
    {
        // The timer fires inside the panel's own event loop, which is how the answer arrives while
        // the caller is still blocked in the command.
        auto* timer = new QTimer();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, path] {
            // Until a visible file dialog is the active modal widget, the tick does nothing and
            // the next one looks again, 5 ms later.
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible())
                return;
            // Stopped before the answer is given: accepting can run more events, and another tick
            // would answer a second time. deleteLater() is needed because the timer is in the
            // middle of its own signal.
            timer->stop();
            timer->deleteLater();
            seen = true;
            // Folder and proposed name are read first, because selectFile() below replaces what
            // the application suggested.
            directory = panel->directory().absolutePath();
            proposed = panel->selectedFiles();
            if (path) {
                panel->selectFile(*path);
                // accept() is protected in QFileDialog, so it is invoked by name as a slot.
                QMetaObject::invokeMethod(panel, "accept");
            } else {
                panel->reject();
            }
        });
        timer->start();
    }
};

// Notices as the user sees them: header, message, warning.
struct Notices {
    // Records from construction on, so a Notices object has to be made before the command whose
    // notices it should see.
    QSignalSpy spy{&Notifier::shared(), &Notifier::noticeShown};
    QStringList headers() const
    {
        QStringList out;
        for (const auto& args : spy)
            out << args.at(0).toString();
        return out;
    }
    QString lastMessage() const { return spy.isEmpty() ? QString() : spy.last().at(1).toString(); }
};

struct SaveCommands : RenderFixture {
    QTemporaryDir dir;
    QString folder;
    QStringList revealed;

    SaveCommands()
    {
        // A subfolder, so that files the tests write directly into dir, such as a Save As target,
        // do not count in files().
        folder = dir.path() + "/shots";
        QDir().mkpath(folder);
        Settings::shared().setDefaultFolderURL(folder);
        // Collects the paths in place of a file manager. The lambda holds this, so the destructor
        // has to take it out again.
        platform::FileManager::setRevealer([this](const QString& path) {
            revealed << path;
            return true;
        });
    }
    ~SaveCommands() override
    {
        platform::FileManager::setRevealer(nullptr);
        Exporter::setPrintDialog(nullptr);
        ScreenLib::resetShared();
    }

    // The folder's files but the library's own record file.
    QStringList files() const
    {
        // Hidden files are listed too, so a leftover temporary file would upset the counts. The
        // order is by name, not by time: "a-2.png" comes before "a.png", because the minus sign
        // sorts before the dot.
        QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        all.removeAll(QStringLiteral("imagelib.gldb"));
        return all;
    }
    // Save As from the menu, the panel answered with the path; whether the panel asked.
    static bool saveAsFromTheMenu(const QString& path)
    {
        // The answer is set up before the trigger, which returns after the panel has closed. The
        // tests read the target right afterwards, without finishSave().
        PanelAnswer answer(path);
        MainMenu menu;
        menu.action("menuSaveAs:")->trigger();
        return answer.seen;
    }
    // The save's work queue, then its completion on the main thread.
    void finishSave()
    {
        settle(0.15);
        settle(0.05);
    }
};

} // namespace

TEST_F(SaveCommands, AfterACaptureTheSettingsCopyAndSaveQuietly)
{
    Settings& s = Settings::shared();
    s.setAfterGrabCopy(true);
    s.setAfterGrabSave(true);
    Notices notices;
    const QImage shot = gradient(320, 200);
    // A capture with both after-grab settings on: the copy and the save have to follow from this
    // one call, with no command given.
    logic().afterGrab("fullscreen", QStringLiteral("hotkey:x"), shot, std::nullopt);
    finishSave();

    const QStringList saved = files();
    ASSERT_EQ(saved.size(), 1) << saved.join(",").toStdString();
    EXPECT_TRUE(saved[0].startsWith("SCR-")) << saved[0].toStdString();
    // Converted to the format of the source first, since QImage's comparison also takes the format
    // into account and a reader may choose another one.
    EXPECT_EQ(QImage(folder + "/" + saved[0]).convertToFormat(shot.format()), shot);
    EXPECT_FALSE(notices.headers().contains("Click to open in Files")) << "the automatic save is quiet";
    EXPECT_EQ(logic().metadata["autoName"], QFileInfo(saved[0]).completeBaseName());
    EXPECT_EQ(logic().metadata["width"], "320");
    ASSERT_FALSE(events("saveImage").empty());
    EXPECT_EQ(events("saveImage").back()["method"], "auto");
    EXPECT_EQ(events("saveImage").back()["filenameMacros"], "Ymdt");

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat("image/png"));
    EXPECT_EQ(QImage::fromData(mime->data("image/png")).size(), shot.size());
}

TEST_F(SaveCommands, SavingFromTheMenuTellsWhereTheFileWentAndReusesTheName)
{
    load(gradient(200, 100));
    addBox(QRectF(10, 10, 20, 20), QColor(0, 200, 0));
    Notices notices;
    MainMenu menu;
    menu.action("menuSave:")->trigger();
    finishSave();
    ASSERT_EQ(files().size(), 1);
    const QString first = folder + "/" + files()[0];
    // The annotation is in the saved picture, which another reader opens.
    QImageReader reader(first);
    const QImage saved = reader.read();
    ASSERT_FALSE(saved.isNull()) << reader.errorString().toStdString();
    // The box spans 10 to 30 upwards from the bottom edge. The point 15 up in a picture 100 high
    // is row 99 - 15 = 84 from the top.
    EXPECT_EQ(saved.pixelColor(15, 99 - 15), QColor(0, 200, 0));
    ASSERT_TRUE(notices.headers().contains("Click to open in Files"));
    EXPECT_EQ(notices.lastMessage(), first);
    EXPECT_EQ(events("saveImage").back()["method"], "menu");
    // Stands for a click on the notice, which has to reveal the file just saved through the
    // fixture's revealer.
    Notifier::shared().notificationAction();
    EXPECT_EQ(revealed, QStringList{first});
    EXPECT_EQ(events("notificationClick").back()["action"], "openFinder");

    // The same capture saved again takes its first name with a number...
    logic().saveImage(false, false);
    finishSave();
    const QString base = QFileInfo(first).completeBaseName();
    // The numbered file was written second but sorts first.
    EXPECT_EQ(files(), QStringList({base + "-2.png", base + ".png"}));
    // ...or replaces its first file when the setting allows it.
    setHiddenSetting("autosaveOverwrite", true);
    logic().saveImage(false, false);
    finishSave();
    // The count stays at two: with overwriting allowed, the third save creates no further name.
    EXPECT_EQ(files().size(), 2);
}

// "Auto" keeps the file its rule chooses of both encodings of the render: the JPEG when it is a
// quarter of the PNG (of more than half a megabyte) or half of it (of more than two), else the
// PNG. Both are made at once. A PNG whose estimate lies far beyond the line is not made whole; near
// the line the choice is made on the real sizes; a PNG that is kept is whole.
TEST_F(SaveCommands, AutoKeepsTheFormatItsRuleChoosesOfBothEncodings)
{
    // A gradient with pseudo-random grain, which PNG compresses badly and JPEG well. The fixed
    // seed makes the pixels the same on each run, which the cases close to the line depend on.
    const auto photograph = [](int w, int h) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        quint32 seed = 11;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Taken from the upper bits, because the low bits of such a generator repeat after
                // short periods. The grain runs from 0 to 47.
                const int grain = int((seed >> 16) % 48);
                img.setPixel(x, y, qRgb((x / 3 + grain) & 255, (y / 2 + grain) & 255, (x + y) / 9 & 255));
            }
        return img;
    };
    // The photograph with its last rows a flat grey: its PNG a little above or below the line.
    const auto flatBelow = [](QImage img, int rows) {
        // Flat rows cost a PNG next to nothing, so the more of them there are, the smaller it
        // gets: 80 of 1000 rows leave it just above the line, 120 bring it just below.
        QPainter p(&img);
        p.fillRect(0, img.height() - rows, img.width(), rows, QColor(230, 230, 230));
        return img;
    };
    // How the choice is reached: exact compares the sizes of two finished encodings, estimated
    // gives up the PNG early. The console text tells which one happened.
    enum Road { exact, estimated };
    const struct {
        const char* name;
        QImage image;
        const char* suffix;
        Road road;
    } cases[] = {
        // PNGs of 1.04 and 0.995 times the size the JPEG wins from, and of 1.24 times.
        {"photograph just beyond the line", flatBelow(photograph(1600, 1000), 80), "jpeg", exact},
        {"photograph just short of it", flatBelow(photograph(1600, 1000), 120), "png", exact},
        {"photograph far beyond it", photograph(2400, 1500), "jpeg", estimated},
        {"screen", gradient(900, 600), "png", exact},
    };
    MainMenu menu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder, so that files()[0] below can only be the file of this case.
        for (const QString& name : files())
            QFile::remove(folder + "/" + name);
        load(c.image);
        // A repeated save reuses the stored name, so it is erased to let each case start with a
        // new one.
        logic().metadata.erase(QStringLiteral("autoName"));
        // The capture has to span both the trigger and finishSave(), because the line naming the
        // winner is printed during the save.
        testing::internal::CaptureStdout();
        menu.action("menuSave:")->trigger();
        finishSave();
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(files().size(), 1) << files().join(",").toStdString();
        const QFileInfo saved(folder + "/" + files()[0]);
        EXPECT_EQ(saved.suffix(), QLatin1String(c.suffix));
        // The expected result is worked out separately: the same render is encoded both ways here
        // and the rule is applied to the real sizes. An estimate that chose differently would show
        // up.
        const std::optional<QImage> render = Exporter::compileImage(false);
        ASSERT_TRUE(render);
        const QByteArray png = platform::imageio::encodePng(*render);
        // Quality, resolution and title have to match those the save uses, since the file is
        // compared byte for byte below.
        const QByteArray jpeg = platform::imageio::encodeJpeg(*render, 0.92, 72, QStringLiteral("Screenshot"));
        EXPECT_EQ(saved.suffix() == QLatin1String("jpeg"), Exporter::jpegWins(png.size(), jpeg.size()))
            << png.size() << " " << jpeg.size();
        QFile file(saved.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), saved.suffix() == QLatin1String("jpeg") ? jpeg : png) << "the whole encoding";
        const QImage back(saved.filePath());
        ASSERT_EQ(back.size(), render->size());
        // PNG is lossless, so its pixels must equal the render; for a JPEG the size and the bytes
        // are what can be compared.
        if (saved.suffix() == QLatin1String("png"))
            EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                      render->convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_NE(console.find(saved.suffix() == QLatin1String("jpeg") ? "Jpeg won" : "Png won"), std::string::npos)
            << console;
        EXPECT_EQ(console.find("(estimate)") != std::string::npos, c.road == estimated) << console;
    }
}

// Makes real writes fail by limiting the file size of the process, then follows saveAttempts: 1
// after a failure, 0 after a success, and 0 again after the second failure in a row, when the
// reason is told.
TEST_F(SaveCommands, AFailedSaveOffersAnotherFolderThenSaysWhy)
{
    load(gradient(300, 300));
    Notices notices;
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead and the save can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit drops to 512 bytes. The hard limit stays, so the process can raise the
    // soft one again without privileges.
    small.rlim_cur = 512;
    auto failing = [&](bool on) { setrlimit(RLIMIT_FSIZE, on ? &small : &before); };

    failing(true);
    {
        // Cancels the folder panel that the failed save opens, so the default folder has to stay
        // as it was.
        PanelAnswer cancel(std::nullopt);
        logic().saveImage(false, false);
        finishSave();
        settle(0.1);
        EXPECT_TRUE(cancel.seen) << "another folder is offered";
    }
    EXPECT_TRUE(notices.headers().contains("Can't save file"));
    EXPECT_EQ(Settings::shared().defaultFolderURL(), folder) << "the default folder is kept";
    EXPECT_EQ(logic().saveAttempts, 1);

    // A save that works ends the count.
    failing(false);
    logic().saveImage(true, true);
    finishSave();
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(logic().saveAttempts, 0);

    // Two failures in a row: the second says why and offers nothing.
    failing(true);
    {
        PanelAnswer cancel(std::nullopt);
        logic().saveImage(false, false);
        finishSave();
        settle(0.1);
        EXPECT_TRUE(cancel.seen);
    }
    // Cleared so that the comparison below sees just the notices of the second failure.
    notices.spy.clear();
    // No PanelAnswer is set up this time, because the second failure in a row must not open a
    // panel.
    logic().saveImage(false, false);
    finishSave();
    settle(0.1);
    // The limit covers the whole process, so it and the signal handler are put back before the
    // results are checked.
    failing(false);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(notices.headers(), QStringList{"Can't save file"});
    EXPECT_EQ(notices.lastMessage(), QString::fromLocal8Bit(strerror(EFBIG)));
    EXPECT_EQ(logic().saveAttempts, 0);
    // The one file is from the save that worked; the failed ones must not leave a truncated file
    // in the folder.
    EXPECT_EQ(files().size(), 1) << "nothing half-written stays";
}

TEST_F(SaveCommands, TheSavedFileReachesTheLibrary)
{
    Crypti::setSalt(QStringLiteral("SaltForSaveTests"));
    Settings::shared().setLibEnabled(true);
    // Opened on the same folder the saves go to, so that a saved file belongs to this library.
    auto lib = ScreenLib::open(folder);
    ASSERT_TRUE(lib);
    lib->load();
    // The save waits until loading has finished, so that the new file has to arrive as an addition
    // and is not picked up by the initial load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib->loaded(); }, 10000));
    logic().afterGrab("fullscreen", QStringLiteral("hotkey:x"), gradient(120, 80), std::nullopt);
    logic().saveImage(true, true);
    finishSave();
    ASSERT_EQ(files().size(), 1);
    const QString name = files()[0];
    // Indexing goes on after the save is done, so the record is awaited separately, for up to 30
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib->record(name) != nullptr; }, 30000));
    EXPECT_EQ(lib->record(name)->content["mode"], "fullscreen");
    EXPECT_FALSE(events("lib:indexShot").empty());
}

TEST_F(SaveCommands, SaveAsWritesWhereThePanelSays)
{
    load(gradient(200, 100));
    Notices notices;
    const QString target = dir.path() + "/chosen.jpeg";
    EXPECT_TRUE(saveAsFromTheMenu(target)) << "the panel was not asked";
    ASSERT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QImageReader(target).format() == "jpeg");
    EXPECT_EQ(events("saveImageAs").back()["format"], "jpeg");
    EXPECT_EQ(events("saveImageAs").back()["method"], "menu");
    EXPECT_EQ(notices.lastMessage(), target);

    // An image opened from a file is saved through the panel, in its folder, under its name.
    const QString original = dir.path() + "/opened.png";
    ASSERT_TRUE(gradient(50, 40).save(original));
    // The original's bytes are kept for the comparison after the cancelled panel.
    const QByteArray before = [&] {
        QFile f(original);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(logic().openImage(original));
    {
        PanelAnswer cancel(std::nullopt);
        // No finishSave() is needed before the checks: the panel opens and is answered within this
        // call.
        logic().saveImage(false, false);
        EXPECT_TRUE(cancel.seen);
        EXPECT_EQ(cancel.directory, dir.path());
        ASSERT_FALSE(cancel.proposed.isEmpty());
        EXPECT_EQ(QFileInfo(cancel.proposed[0]).fileName(), "opened.png");
    }
    QFile f(original);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "nothing is written when the panel is cancelled";
}

// A photograph-like picture (a gradient with grain), whose JPEG is far smaller than its PNG,
// with its four corners cut clear.
static QImage grainyWithClearCorners(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7. The clamp in the
            // next statement keeps it from wrapping around at the dark and bright ends.
            const int grain = int(seed >> 28) - 8;
            img.setPixel(x, y, qRgb(std::clamp(x * 255 / w + grain, 0, 255), std::clamp(y * 255 / h + grain, 0, 255), 128));
        }
    // Clears a square of 40 by 40 pixels in each corner, mirrored by w - 1 - x and h - 1 - y: at a
    // width of 1000, columns 0 to 39 and 960 to 999. Both sides have to be at least 40 long.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (QPoint p : {QPoint(x, y), QPoint(w - 1 - x, y), QPoint(x, h - 1 - y), QPoint(w - 1 - x, h - 1 - y)})
                img.setPixel(p, 0);
    return img;
}

TEST_F(SaveCommands, ClearPixelsAreNeverFilledByAJpegChoiceAndNeverTurnBlack)
{
    // "Auto" keeps a picture with clear pixels as PNG, however much smaller its JPEG is.
    load(grainyWithClearCorners(1000, 800));
    logic().saveImage(true, true);
    finishSave();
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files()[0].endsWith(".png")) << files()[0].toStdString();
    const QImage saved(folder + "/" + files()[0]);
    EXPECT_EQ(saved.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(saved.pixelColor(500, 400).alpha(), 255);

    // The same picture, opaque, still goes to JPEG when that is much smaller.
    load(grainyWithClearCorners(1000, 800).convertToFormat(QImage::Format_RGB32).convertToFormat(
        QImage::Format_ARGB32_Premultiplied));
    // The detour through RGB32 dropped the alpha channel, so no pixel is clear any more and the
    // size rule decides again.
    logic().saveImage(true, true);
    finishSave();
    ASSERT_EQ(files().size(), 2);
    // Of the two files one is the PNG from before, so exactly one JPEG means the opaque picture
    // changed format.
    EXPECT_EQ(files().filter(".jpeg").size(), 1) << files().join(",").toStdString();

    // A JPEG asked for by name of a picture with rounded corners shows them in the canvas colour
    // (here the light grey of the capture) or white, never black.
    QImage grey(400, 300, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(250, 250, 250));
    load(grey);
    Backdrop& b = Backdrop::shared();
    b.enable(QStringLiteral("test"));
    ASSERT_EQ(b.c.isOn, 1);
    b.c.noise = 0;
    b.c.outerRadius = 30;
    b.setup(false);
    const QString target = dir.path() + "/rounded.jpeg";
    EXPECT_TRUE(saveAsFromTheMenu(target)) << "the panel was not asked";
    const QImage jpeg(target);
    ASSERT_FALSE(jpeg.isNull());
    // With a radius of 30 the arc's centre is at (30, 30), and pixel (1, 1) lies about 40 away
    // from it, outside the rounding. The bound of 200 admits both the grey of 250 and white, with
    // room for JPEG loss.
    const QColor corner = jpeg.pixelColor(1, 1);
    EXPECT_GT(std::min({corner.red(), corner.green(), corner.blue()}), 200) << corner.name().toStdString();
}

TEST_F(SaveCommands, ExportsLeaveTheMeshBackdropAsTheEditorShowsIt)
{
    load(gradient(300, 200));
    logic().show();
    settle();
    MainMenu menu;
    menu.action("menuBackdrop:")->trigger();
    Backdrop& b = Backdrop::shared();
    ASSERT_EQ(b.c.isOn, 1);
    ASSERT_EQ(b.c.mode, QStringLiteral("mesh"));
    QWidget* canvas = window->viewController()->shotView;
    // Repaints at once and then grabs the canvas, so the picture shows the current state and not a
    // frame still to be drawn.
    const auto shown = [&] {
        Painter::shared().repaintNow(false);
        return canvas->grab().toImage();
    };
    // Taken before the first export, as the state the editor must still show after the last one.
    const QImage before = shown();
    const auto saved = [&](const QString& name) {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Two saves, then copies, pins and more saves: ten exports in all.
    menu.action("menuSave:")->trigger();
    finishSave();
    menu.action("menuSave:")->trigger();
    finishSave();
    ASSERT_EQ(files().size(), 2);
    const QByteArray first = saved(files()[0]), second = saved(files()[1]);
    // Two unreadable files would both give empty bytes and compare as equal, so an empty one is
    // ruled out first.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first == second) << "the second save differs from the first";
    // Three copies and three pins, with the two saves before and the two after, make the ten
    // exports.
    for (int i = 0; i < 3; ++i) {
        menu.action("menuCopy:")->trigger();
        menu.action("menuPin:")->trigger();
        settle();
    }
    for (int i = 0; i < 2; ++i) {
        menu.action("menuSave:")->trigger();
        finishSave();
    }
    ASSERT_EQ(files().size(), 4);
    // Compares each saved picture with the first, so a change that built up from one export to the
    // next would show in the later ones.
    for (const QString& name : files())
        EXPECT_EQ(QImage(folder + "/" + name), QImage::fromData(first)) << name.toStdString();
    EXPECT_EQ(shown(), before) << "the editor's backdrop changed by exporting it";
}

namespace {

// The file part of an own-service upload's multipart body.
QByteArray uploadedFile(const FakeRequest& request)
{
    QByteArray type = request.header("Content-Type");
    // Skips the nine characters of "boundary=" and takes the rest of the header; quotes around the
    // value are removed below.
    QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const qsizetype part = request.body.indexOf("name=\"file\"");
    // An empty line ends the headers of the part, so its content starts 4 bytes after the place
    // where that line break pair begins.
    const qsizetype start = request.body.indexOf("\r\n\r\n", part) + 4;
    const qsizetype end = request.body.indexOf("\r\n--" + boundary, start);
    // Gives empty bytes if the part or its closing boundary is missing. Offsets worked out from a
    // failed search are not used then.
    return part < 0 || end < 0 ? QByteArray() : request.body.mid(start, end - start);
}

} // namespace

// Runs two pictures with clear corners through five ways out of the application and looks at the
// corners of the bytes that come out. Each way is a function returning those bytes; an empty
// result fails as a null image.
TEST_F(SaveCommands, EveryRoadShowsClearCornersClearOrWhiteNeverBlack)
{
    FakeHttpServer server;
    server.setDefaultResponse(FakeResponse::text(200, "SUCCESS: https://i.example/shot"));
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    Settings& s = Settings::shared();
    s.setUploadMode("cloud");
    s.setToken("token-1");
    MainMenu menu;
    // The menu bar has to belong to the window, or the Ctrl+S key press below would not reach its
    // action.
    window->setMenuBar(menu.menuBar());
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The file a save added to the folder.
    QStringList known;
    // Finds the new file by leaving out the names already known, so known has to be up to date
    // before the save; check() refreshes it ahead of each road. It uses EXPECT because a lambda
    // that returns a value cannot use ASSERT.
    const auto newest = [&] {
        QStringList added = files();
        for (const QString& name : known)
            added.removeAll(name);
        known = files();
        EXPECT_EQ(added.size(), 1) << added.join(' ').toStdString();
        return added.isEmpty() ? QByteArray() : read(folder + "/" + added.first());
    };
    // Remembers the format of the latest upload, to make sure at the end that the JPEG case was
    // really reached.
    bool uploadedJpeg = false;
    struct Road {
        const char* name;
        std::function<QByteArray()> bytes;
    };
    const Road roads[] = {
        {"Save As", [&] {
             const QString target = dir.path() + "/as.jpeg";
             // Removes the file of the previous round, which would otherwise be read again if this
             // save wrote nothing.
             QFile::remove(target);
             EXPECT_TRUE(saveAsFromTheMenu(target));
             return read(target);
         }},
        {"Ctrl+S", [&] {
             logic().show();
             settle(0.1);
             // Qt delivers a shortcut only to the active window.
             QApplication::setActiveWindow(window.get());
             EXPECT_EQ(QApplication::activeWindow(), window.get());
             QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
             finishSave();
             return newest();
         }},
        {"the thumbnail's Save", [&] {
             logic().showPreview(*logic().imgSource, 100, 100, 200, 150);
             settle();
             auto* preview = qobject_cast<PreviewWindowController*>(logic().wcPreview.data());
             EXPECT_TRUE(preview);
             if (!preview)
                 return QByteArray();
             QTest::mouseClick(preview->controller()->btnSave, Qt::LeftButton);
             finishSave();
             return newest();
         }},
        {"drag-out", [&] {
             QString dragged;
             // Replaces the drag itself, which would wait for a real drop, and notes the local
             // path of the first file offered.
             FileDraggOut::setRunner([&](QDrag& drag, Qt::DropActions) {
                 if (!drag.mimeData()->urls().isEmpty())
                     dragged = drag.mimeData()->urls().first().toLocalFile();
             });
             CtrlDragOutView grip;
             grip.resize(150, 100);
             QTest::mousePress(&grip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
             // From (5, 5) to (30, 30) is 50 pixels in Qt's Manhattan measure, beyond its usual
             // threshold of 10 for starting a drag.
             QTest::mouseMove(&grip, QPoint(30, 30));
             QTest::mouseRelease(&grip, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
             // The runner refers to a local variable, so it is taken out before the function
             // returns.
             FileDraggOut::setRunner(nullptr);
             return read(dragged);
         }},
        {"upload", [&] {
             server.clearRequests();
             // Emptied first, so that the link awaited below can only come from this upload and
             // not from the previous round.
             QGuiApplication::clipboard()->clear();
             MainMenu().action("menuUpload:")->trigger();
             EXPECT_TRUE(server.waitForRequests(1, 20000));
             // The upload ends in this test, with its link on the clipboard, and not in a later one.
             EXPECT_TRUE(FakeHttpServer::waitFor(
                 [] { return QGuiApplication::clipboard()->text() == "https://i.example/shot"; }, 20000));
             const QByteArray sent = server.requests().isEmpty() ? QByteArray() : uploadedFile(server.requests().last());
             // JPEG data starts with the bytes FF D8.
             uploadedJpeg = sent.startsWith("\xFF\xD8");
             return sent;
         }},
    };
    const auto check = [&](const char* what) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(what) + ", " + road.name);
            known = files();
            const QImage file = QImage::fromData(road.bytes());
            EXPECT_FALSE(file.isNull());
            // Looks at two opposite corners, one pixel in from the edges. Either the pixel is
            // fully clear or its darkest channel is above 200; clear pixels flattened onto black
            // would fail.
            for (QPoint at : {QPoint(1, 1), QPoint(file.width() - 2, file.height() - 2)}) {
                const QColor corner = file.pixelColor(at);
                EXPECT_TRUE(corner.alpha() == 0 || std::min({corner.red(), corner.green(), corner.blue()}) > 200)
                    << corner.name(QColor::HexArgb).toStdString();
            }
        }
    };

    // A dark capture (so a dark canvas colour) with a backdrop of rounded corners: a JPEG shows
    // them white, and the saves that choose the format keep them clear in a PNG.
    s.setSaveFormat("JPEG");
    load(solid(400, 300, QColor(12, 12, 12)));
    settle(); // the pixel copy the canvas colour is read from
    menu.action("menuBackdrop:")->trigger();
    ASSERT_EQ(Backdrop::shared().c.isOn, 1);
    window->viewController()->backdropViewController->sliderOuterRadius->setValue(1500); // 30 points
    ASSERT_EQ(Backdrop::shared().c.outerRadius, 30);
    check("rounded backdrop");

    // A window capture with clear corners and no backdrop, its JPEG chosen by the setting (and,
    // for the upload, by its size): the corners are white.
    load(grainyWithClearCorners(2200, 1650));
    settle();
    check("clear corners");
    // Guards the test itself: with a PNG upload the second round would not show how that road
    // fills clear corners.
    EXPECT_TRUE(uploadedJpeg) << "the upload was small enough for a PNG";
}

TEST_F(SaveCommands, AHalvedSaveDeclaresOnePixelPerPoint)
{
    Settings::shared().setDownscaleOnSave(true);
    // At two pixels per point the 400 by 300 pixels are 200 by 150 points, which is the size of
    // the halved file.
    load(RenderFixture::gradient(400, 300), 2);
    logic().saveImage(true, true);
    finishSave();
    ASSERT_EQ(files().size(), 1);
    const QImage saved(folder + "/" + files()[0]);
    EXPECT_EQ(saved.size(), QSize(200, 150));
    // 72 / 0.0254 = 2834.6 pixels per metre, rounded to 2835.
    EXPECT_EQ(saved.dotsPerMeterX(), 2835) << "72 dpi";
    EXPECT_EQ(saved.dotsPerMeterY(), 2835);

    // Save As halves and declares the same way.
    const QString target = dir.path() + "/halved.png";
    EXPECT_TRUE(saveAsFromTheMenu(target)) << "the panel was not asked";
    const QImage asSaved(target);
    EXPECT_EQ(asSaved.size(), QSize(200, 150));
    EXPECT_EQ(asSaved.dotsPerMeterX(), 2835);

    // Without halving, a picture of a display with two pixels per point declares 144 dpi.
    Settings::shared().setDownscaleOnSave(false);
    logic().saveImage(true, true);
    finishSave();
    ASSERT_EQ(files().size(), 2);
    for (const QString& f : files()) {
        // The folder still holds the halved file; the width of 400 picks out the one saved at full
        // size. 144 / 0.0254 = 5669.3, rounded to 5669.
        if (QImage(folder + "/" + f).width() == 400) {
            EXPECT_EQ(QImage(folder + "/" + f).dotsPerMeterX(), 5669);
        }
    }
}

TEST_F(SaveCommands, NamesCarryTheDateOfTheImageShownNotOfAnEarlierCapture)
{
    const QDateTime captured(QDate(2024, 3, 7), QTime(13, 45, 30));
    // The clock is set before the capture, which takes its date from it.
    clock->setNowMs(double(captured.toMSecsSinceEpoch()));
    logic().afterGrab("fullscreen", QStringLiteral("hotkey:x"), gradient(40, 30), std::nullopt);
    EXPECT_TRUE(Exporter::fileName().startsWith("SCR-20240307-")) << Exporter::fileName().toStdString();

    // A file opened later names its saves by when it was made.
    const QString file = dir.path() + "/older.png";
    ASSERT_TRUE(gradient(50, 40).save(file));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Set after the picture has been written, because writing would replace the time with the
        // present one.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2023, 1, 2), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
    clock->advance(3600);
    {
        PanelAnswer answer(file);
        MainMenu menu;
        menu.action("menuOpenFile:")->trigger();
        settle(0.15); // the panel opens once the editor is up
        EXPECT_TRUE(answer.seen);
    }
    ASSERT_EQ(logic().openedURL, file);
    EXPECT_TRUE(Exporter::fileName().startsWith("SCR-20230102-")) << Exporter::fileName().toStdString();

    // A picture from the clipboard is of now.
    clock->setNowMs(double(QDateTime(QDate(2025, 5, 6), QTime(8, 0)).toMSecsSinceEpoch()));
    QGuiApplication::clipboard()->setImage(gradient(30, 20));
    MainMenu menu;
    menu.action("menuOpenFromClipboard:")->trigger();
    ASSERT_TRUE(logic().openedURL.isEmpty());
    EXPECT_TRUE(Exporter::fileName().startsWith("SCR-20250506-")) << Exporter::fileName().toStdString();
}

TEST_F(SaveCommands, PrintFromTheMenuRendersTheAnnotatedImage)
{
    QString pdf = dir.path() + "/out.pdf";
    int printed = 0;
    // Takes the place of the dialog: it counts the calls, sends the output to a PDF file and
    // returns true as for a confirmed dialog.
    Exporter::setPrintDialog([&](QPrinter& printer) {
        ++printed;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    MainMenu menu;
    menu.action("menuPrint:")->trigger();
    // The dialog must not even be asked for while no picture is loaded.
    EXPECT_EQ(printed, 0) << "nothing to print without an image";
    load(gradient(200, 300));
    addBox(QRectF(10, 10, 20, 20), Qt::red);
    menu.action("menuPrint:")->trigger();
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    ASSERT_FALSE(events("print").empty());
    EXPECT_EQ(events("print").back()["objectsCount"], 1);
}

// Checks that a save started on another thread still carries the annotation and stores its name,
// then repeats the save directly on the main thread with halving on.
TEST_F(SaveCommands, AFolderSaveFromAWorkThreadRendersOnTheMainThread)
{
    load(gradient(200, 100));
    addBox(QRectF(10, 10, 20, 20), QColor(0, 200, 0));
    std::optional<QString> written;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        written = Exporter::saveToFolder(folder);
        // Set last, after written has its value. The main thread reads written after the join, so
        // the string itself needs no lock.
        done = true;
    });
    // The event loop has to keep running here, because the worker's render is carried out on this
    // thread. Joining at once would leave both waiting for each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    worker.join();
    ASSERT_TRUE(written);
    EXPECT_EQ(QImage(*written).pixelColor(15, 99 - 15), QColor(0, 200, 0));
    EXPECT_EQ(logic().metadata["autoName"], QFileInfo(*written).completeBaseName());

    // Halved on a display of ratio 2 when the setting asks for it.
    Framer::shared().setDpr(2);
    Settings::shared().setDownscaleOnSave(true);
    const auto halved = Exporter::saveToFolder(folder);
    ASSERT_TRUE(halved);
    // 200 by 100 pixels at ratio 2 come out as 100 by 50. The name from the first save is taken
    // again, with a number.
    EXPECT_EQ(QImage(*halved).size(), QSize(100, 50));
    EXPECT_EQ(QFileInfo(*halved).fileName(), QFileInfo(*written).completeBaseName() + "-2.png");
}

TEST_F(SaveCommands, ACopiedSelectionIsCutWhereItLiesWithTheBackdropOn)
{
    const QImage shot = gradient(200, 100);
    load(shot);
    Backdrop& b = Backdrop::shared();
    b.c.isOn = 1;
    b.c.padding = 30;
    setBackdropPaddings(30, 30, 30, 30);
    // Placed relative to the picture, not to the padded canvas: an offset by the padding of 30
    // would cut out other pixels and fail the comparison below.
    CropTool::shared().setSelection(Rect{10, 20, 40, 30});
    // Cleared so that the PNG awaited below must come from this copy.
    QGuiApplication::clipboard()->clear();
    logic().copyImage(true, true);
    ASSERT_TRUE(QTest::qWaitFor([] {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        return m && m->hasFormat("image/png");
    }, 10000));
    const QImage copied = QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"));
    // Image space runs upwards: the selection's rows are 100 - 20 - 30 = 50 to 79 from the top.
    EXPECT_EQ(copied.convertToFormat(shot.format()), shot.copy(10, 50, 40, 30));
}
