// A glimra:// link opened through the desktop (xdg-open) reaches the running program, as installed
// by `cmake --install`.
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

TEST(InstalledLinks, XdgOpenReachesTheRunningProgram)
{
    const QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    // A missing tool or display skips the test instead of failing it, since nothing could then be
    // said about the program.
    if (!QFile::exists(xdgOpen) || cmake.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "xdg-open, cmake and a display are needed (scripts/test provides them)";
    TempHome home;
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());

    QProcess install;
    // `cmake --install` takes a build directory, so this works only while the test binary lies at
    // the top of the build tree.
    install.start(cmake, {"--install", QCoreApplication::applicationDirPath(), "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(prefix.path() + "/share/applications/glimra.desktop"));

    // The desktop's choice of handler for the scheme, as a desktop keeps it.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    QFile choice(config + "/mimeapps.list");
    ASSERT_TRUE(choice.open(QIODevice::WriteOnly));
    choice.write("[Default Applications]\nx-scheme-handler/glimra=glimra.desktop\n");
    choice.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The installed copy comes first in both search paths, so the handler named in mimeapps.list
    // resolves to this prefix and not to a glimra already on the machine.
    env.insert("PATH", prefix.path() + "/bin:" + env.value("PATH"));
    env.insert("XDG_DATA_DIRS", prefix.path() + "/share:/usr/local/share:/usr/share");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // xdg-open reads this variable to pick a desktop's own opener, so the session that runs the
    // tests must not pass its value on.
    env.remove("XDG_CURRENT_DESKTOP");
    QProcess glimra;
    glimra.setProcessEnvironment(env);
    glimra.setProcessChannelMode(QProcess::MergedChannels);
    glimra.start(prefix.path() + "/bin/glimra", {});
    ASSERT_TRUE(glimra.waitForStarted());
    QByteArray output;
    auto seen = [&](const QByteArray& text) {
        return QTest::qWaitFor(
            [&] {
                // readAll empties the process's buffer, so the text is gathered in `output`; a
                // line split over two reads, or read by an earlier call, is still found.
                output += glimra.readAll();
                return output.contains(text);
            },
            30000);
    };
    // The running copy is ready once it listens for later starts.
    auto listening = [] {
        // A socket is not a regular file, and QDir lists it only with the System flag.
        QDirIterator it(qEnvironmentVariable("XDG_RUNTIME_DIR"), {"instance.sock"}, QDir::System | QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext();
    };
    // Opened any earlier, the link could find no running copy to go to.
    ASSERT_TRUE(QTest::qWaitFor(listening, 30000)) << glimra.readAll().toStdString();

    QProcess open;
    open.setProcessEnvironment(env);
    open.start(xdgOpen, {"glimra://settings/library/limit=250"});
    ASSERT_TRUE(open.waitForFinished(60000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    // The exit code above speaks only for xdg-open; this line, read from the first process, proves
    // the arrival. It names the command without its value, 250.
    EXPECT_TRUE(seen("URL-open event: settings/library/limit")) << output.toStdString();

    ::kill(pid_t(glimra.processId()), SIGTERM);
    ASSERT_TRUE(glimra.waitForFinished(30000));
    EXPECT_EQ(glimra.exitCode(), 0) << output.toStdString();
}
