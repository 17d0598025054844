#pragma once

// Another program to drop files into: the test executable started a second time, showing a
// window that takes dropped files and writes what it got into a file, and the hand that drags
// there on the X server. A test binary that drags out defines the other program's test as
//   TEST(DropTargetProgram, TakesOneDroppedFile) { runDropTargetProgram(); }

#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace droptarget {

inline const QRect kFrame(1300, 300, 400, 300);
inline const char* const kEnv = "GLIMRA_DROP_TARGET";

// A window that takes dropped files and writes what it got into a file.
struct DropWindow : QWidget {
    QString out;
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
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        ++drops;
        for (const QUrl& url : e->mimeData()->urls())
            note(QStringLiteral("drop ") + url.toLocalFile());
        e->acceptProposedAction();
    }
};

inline QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

inline bool waitFor(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The other program's side: only when started by Program below; on its own it has nothing to do.
inline void runDropTargetProgram()
{
    const QString out = qEnvironmentVariable(kEnv);
    if (out.isEmpty())
        GTEST_SKIP() << "started by the drag-out tests";
    DropWindow w;
    w.out = out;
    w.setGeometry(kFrame);
    w.show();
    ASSERT_TRUE(waitFor([&] {
        for (const auto& win : platform::screen().windowList())
            if (win.name == w.windowTitle() && win.isOnscreen)
                return true;
        return false;
    }, 10));
    w.note(QStringLiteral("ready"));
    waitFor([&] { return w.drops > 0; }, 60);
}

// The other program, started and ready; what was dropped into it.
class Program {
public:
    Program()
    {
        out_ = dir_.path() + "/target.txt";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kEnv, out_);
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DropTargetProgram.*"});
    }
    ~Program()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool ready() { return process_.waitForStarted() && waitFor([&] { return lines(out_).contains("ready"); }, 20); }
    bool entered() const { return lines(out_).contains("enter"); }
    bool anyDrop() const
    {
        for (const QString& l : lines(out_))
            if (l.startsWith("drop "))
                return true;
        return false;
    }
    // The file of the first drop, once one came.
    std::optional<QString> dropped(double seconds = 10) const
    {
        std::optional<QString> file;
        waitFor([&] {
            for (const QString& l : lines(out_))
                if (l.startsWith("drop "))
                    file = l.mid(5);
            return file.has_value();
        }, seconds);
        return file;
    }
    QString log() const { return lines(out_).join(" | "); }

private:
    QTemporaryDir dir_;
    QString out_;
    QProcess process_;
};

// Presses at start and drags to end as a hand does, then over the target until overTarget says
// the drag is in, a few moves more, and lets go. The drag runs its own loop on this thread: the
// hand that moves the pointer is another. When `arrived` is given and says no drop came a few
// seconds after the button went up, the hand presses Escape, which ends a drag left hanging.
// False when the hand did not finish in time.
inline bool drag(QPoint start, QPoint end, const std::function<bool()>& overTarget,
                 const std::function<bool()>& arrived = {})
{
    std::atomic<bool> done{false};
    std::thread hand([&] {
        XTestPointer x;
        x.moveTo(start.x(), start.y());
        x.press(1);
        for (int i = 1; i <= 30 && !done; ++i) {
            x.moveTo(start.x() + (end.x() - start.x()) * i / 30, start.y() + (end.y() - start.y()) * i / 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        for (int i = 0, after = 0; i < 300 && after < 10; ++i) {
            x.moveTo(end.x() + (i % 2), end.y());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (overTarget())
                ++after;
        }
        x.release(1);
        for (int i = 0; arrived && i < 300 && !arrived(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (arrived && !arrived()) {
            XTestKeyboard keys;
            keys.chord({}, 0xff1b); // Escape
        }
        done = true;
    });
    const bool finished = waitFor([&] { return done.load(); }, 30);
    hand.join();
    return finished;
}

} // namespace droptarget
