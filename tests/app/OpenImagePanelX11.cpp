// The program as a user runs it: the tray menu, the "Open Image" panel opened, cancelled, used to
// choose a picture, a second start while it is open, and quitting while it is open. The program
// is the sanitizer build, so any fault it meets ends it with a report on standard error.

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

const QString kXdotool = QStringLiteral("/usr/bin/xdotool");
const QString kTrayer = QStringLiteral("/usr/bin/trayer");

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start(kXdotool, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first visible window whose name is exactly name; empty when there is none.
QString windowNamed(const QString& name)
{
    return xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}).section('\n', 0, 0);
}

int visibleWindowsOf(qint64 pid)
{
    const QString list = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    return list.isEmpty() ? 0 : int(list.count('\n')) + 1;
}

bool waitForWindow(const QString& name, bool shown = true)
{
    return QTest::qWaitFor([&] { return windowNamed(name).isEmpty() != shown; }, 20000);
}

void keysTo(const QString& window, const QStringList& keys)
{
    xdotool({"windowactivate", "--sync", window});
    for (const QString& key : keys)
        xdotool({"key", "--clearmodifiers", key});
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// The usage events the program stored when it quit.
std::vector<nlohmann::json> storedEvents(const TempHome& home)
{
    QFile file(home.defaultsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const nlohmann::json defaults = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!defaults.is_object() || !defaults.contains("GATelemetry") || !defaults["GATelemetry"].is_array())
        return {};
    return defaults["GATelemetry"].get<std::vector<nlohmann::json>>();
}

} // namespace

TEST(OpenImagePanel, OpenCancelChooseSecondStartAndQuitWhileOpen)
{
    if (!QFile::exists(kXdotool) || !QFile::exists(kTrayer))
        GTEST_SKIP() << "xdotool and trayer are needed (scripts/deps installs them)";
    TempHome home;
    const QString picture = home.path() + "/picture.png";
    QImage red(64, 48, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));

    // A tray host, so that the tray icon and its menu are real windows.
    QProcess tray;
    tray.start(kTrayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    ASSERT_TRUE(waitForWindow("panel"));

    QProcess glimra;
    glimra.setProcessEnvironment(programEnvironment());
    glimra.start(QCoreApplication::applicationDirPath() + "/glimra", {});
    ASSERT_TRUE(glimra.waitForStarted());
    ASSERT_TRUE(waitForWindow("Glimra")) << glimra.readAllStandardError().toStdString();
    const QString editor = windowNamed("Glimra");

    // The tray menu, opened and closed.
    const int windows = visibleWindowsOf(glimra.processId());
    xdotool({"mousemove", "--window", windowNamed("panel"), "12", "12", "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindowsOf(glimra.processId()) > windows; }, 20000));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindowsOf(glimra.processId()) == windows; }, 20000));

    // Opened and cancelled.
    keysTo(editor, {"ctrl+shift+o"});
    ASSERT_TRUE(waitForWindow("Open Image"));
    keysTo(windowNamed("Open Image"), {"Escape"});
    ASSERT_TRUE(waitForWindow("Open Image", false));

    // Opened and a picture chosen by its path.
    keysTo(editor, {"ctrl+shift+o"});
    ASSERT_TRUE(waitForWindow("Open Image"));
    const QString panel = windowNamed("Open Image");
    xdotool({"windowactivate", "--sync", panel});
    xdotool({"type", "--delay", "10", picture});
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitForWindow("Open Image", false));

    // A second start hands its picture over while the panel is open, and ends.
    keysTo(editor, {"ctrl+shift+o"});
    ASSERT_TRUE(waitForWindow("Open Image"));
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(QCoreApplication::applicationDirPath() + "/glimra", {picture});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // Quitting while the panel is open ends the program cleanly.
    ::kill(pid_t(glimra.processId()), SIGTERM);
    ASSERT_TRUE(glimra.waitForFinished(30000));
    const std::string errors = glimra.readAllStandardError().toStdString();
    EXPECT_EQ(glimra.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(glimra.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;

    // The chosen picture and the handed-over one were both opened.
    std::vector<std::string> methods;
    for (const auto& e : storedEvents(home))
        if (e.value("type", "") == "openImage")
            methods.push_back(e.value("method", ""));
    EXPECT_EQ(methods, (std::vector<std::string>{"OpenFileDialog", "SendTo"}));

    tray.terminate();
    tray.waitForFinished(5000);
}
