#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/SingleInstance.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

QString program()
{
    return QCoreApplication::applicationDirPath() + "/glimra";
}

// A copy of the program on the test's home, drawing off screen and grabbing no keys.
std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& workingDirectory = QDir::currentPath())
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(workingDirectory);
    p->start(program(), arguments);
    return p;
}

bool finished(QProcess& p, int timeoutMs = 20000)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
}

} // namespace

TEST(TwoCopies, ALaterCopyHandsItsRequestsOverAndEnds)
{
    TempHome home;
    platform::SingleInstance running;
    ASSERT_EQ(running.claim(), platform::SingleInstance::Role::Primary);
    QSignalSpy received(&running, &platform::SingleInstance::requestReceived);

    struct Case {
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {{}, {"glimra://show"}},
        {{"glimra://grab/area?then=copy,pin"}, {"glimra://grab/area?then=copy,pin"}},
        {{"shot.png", "file:///tmp/b.png"}, {home.path() + "/shot.png", "/tmp/b.png"}},
    };
    for (const Case& c : cases) {
        received.clear();
        auto second = start(c.arguments, home.path());
        // The hand-over needs this process's event loop to answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000))
            << second->readAllStandardError().toStdString();
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        QStringList got;
        for (const auto& args : received)
            got << args.at(0).toString();
        EXPECT_EQ(got, c.expected);
    }
    // The later copies wrote nothing of their own into the shared defaults.
    QFile defaults(home.defaultsFile());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_FALSE(defaults.readAll().contains("GATelemetry"));
}

TEST(TwoCopies, TheRunningCopyGetsTheLinkAndKeepsItsEventsAtQuit)
{
    TempHome home;
    // The running copy keeps its editor hidden at start, so only the hand-over can show it.
    platform::UserDefaults::standard().set("showIntro", 0);
    platform::UserDefaults::standard().set("everVisitedHotkeys", true);
    platform::UserDefaults::standard().synchronize();
    auto first = start({});
    ASSERT_TRUE(first->waitForStarted(10000));
    const QString socket = home.runtimeDir() + "/glimra/instance.sock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 20000));

    // A bare start hands over "show", as does the link itself; the second one arrives long after
    // the first has shown the editor.
    QByteArray output;
    for (const QStringList& arguments : {QStringList(), QStringList{"glimra://show"}}) {
        auto second = start(arguments);
        ASSERT_TRUE(finished(*second)) << "the second copy did not end";
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        const qsizetype seen = output.count("URL-open event: show");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output += first->readAllStandardOutput();
                return output.count("URL-open event: show") > seen;
            },
            20000))
            << output.toStdString();
    }

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(finished(*first));
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();

    QFile defaults(home.defaultsFile());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    const auto stored = nlohmann::json::parse(defaults.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(stored.contains("GATelemetry")) << stored.dump();
    int quits = 0, shows = 0;
    for (const auto& e : stored["GATelemetry"]) {
        quits += e.value("type", "") == "quit";
        shows += e.value("type", "") == "show";
    }
    EXPECT_EQ(quits, 1) << "only the running copy's quit handling ran";
    EXPECT_GE(shows, 1) << "the hand-over brought the editor forward";
}

TEST(TwoCopies, SeventyFilesInOneStartAreAllHandedOver)
{
    TempHome home;
    platform::SingleInstance running;
    ASSERT_EQ(running.claim(), platform::SingleInstance::Role::Primary);
    QSignalSpy received(&running, &platform::SingleInstance::requestReceived);
    QStringList names;
    QStringList expected;
    for (int i = 0; i < 70; ++i) {
        names << QString("shot-%1.png").arg(i);
        expected << home.path() + "/" + names.last();
    }
    auto second = start(names, home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    QStringList got;
    for (const auto& args : received)
        got << args.at(0).toString();
    EXPECT_EQ(got, expected);
}
