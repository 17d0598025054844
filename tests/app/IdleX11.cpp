// An idle program on the X server draws nothing and takes (almost) no processor time: the real
// program with its start card or a picture in the editor, and the editor with a pin, the
// thumbnail and a notice beside it.
#include "EditorFixture.h"

#include "output/PreviewWindowController.h"
#include "support/PaintCounter.h"
#include "support/XTestPointer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

// The processor time the process has used so far, in seconds (user and system, from /proc).
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The share of one processor the program used over a stretch of ms milliseconds.
double cpuShare(qint64 pid, int ms)
{
    const double before = cpuSeconds(pid);
    QTest::qWait(ms);
    const double after = cpuSeconds(pid);
    return before < 0 || after < 0 ? -1 : (after - before) / (ms / 1000.0);
}

} // namespace

TEST(IdleProgramOnX11, TakesAlmostNoProcessorWithTheStartCardOrAPictureShown)
{
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "a picture" : "the start card");
        TempHome home;
        QStringList arguments;
        if (picture) {
            QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(30, 140, 200));
            ASSERT_TRUE(image.save(home.path() + "/capture.png"));
            arguments << home.path() + "/capture.png";
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + "/glimra", arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        const qint64 pid = program.processId();
        // Started, shown and drawn: the start-up work is over once a second passes at under a
        // fifth of a processor.
        double share = 1;
        QElapsedTimer started;
        started.start();
        while (started.elapsed() < 20000 && (share = cpuShare(pid, 1000)) > 0.2) {
        }
        ASSERT_LT(share, 0.2) << "the program never came to rest";
        // Then three quiet seconds, with the pointer still.
        share = cpuShare(pid, 3000);
        EXPECT_GE(share, 0);
        EXPECT_LT(share, 0.05) << "an idle program used " << share * 100 << " % of a processor";
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(15000));
    }
}

TEST_F(EditorFixture, AnIdleEditorWithAPinTheThumbnailAndANoticeDrawsNothing)
{
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    PaintCounter paints;
    Framer::shared().setDpr(1);

    // The start card.
    logic().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(paints.settle()) << paints.report();
    EXPECT_LE(paints.idlePaints(2000), 2) << paints.report();

    // A picture, pinned, its thumbnail and a notice; the pointer rests over the editor's toolbar.
    ASSERT_TRUE(logic().loadImage(solid(500, 300, QColor(200, 60, 60)), false));
    logic().show();
    settle(0.1);
    logic().pinImage(QImage(solid(200, 150, QColor(60, 200, 60))), QPointF(300, 300));
    logic().showPreview(solid(300, 200, QColor(60, 60, 200)), 900, 600, 300, 200);
    logic().show();
    Notifier::shared().showNotification("Copied to the clipboard", "As an image", std::nullopt, std::nullopt, false, 0);
    const QPoint bar = window->mapToGlobal(QPoint(window->width() / 2, 20));
    pointer.moveTo(bar.x(), bar.y());
    // The program's clock runs what it has timed (the notice's slide, the fades) to its end.
    for (int i = 0; i < 30; ++i)
        settle(0.1);
    EXPECT_TRUE(paints.settle()) << paints.report();
    EXPECT_LE(paints.idlePaints(2000), 2) << paints.report();

    for (auto& [key, pin] : logic().pins)
        delete pin.data();
    Notifier::shared().closeNotificationWindow();
    logic().hide();
}
