/*
 * Runs the current test a second time in a child process of the same executable, under an X
 * resource that asks for ratio 2, and turns the child's outcome into failures of the calling test.
 * An environment variable marks the child, so a child that still lacks the ratio fails instead of
 * starting a child of its own.
 */
#include "support/AtRatio2.h"

#include "support/XResources.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace {

const char kChild[] = "GLIMRA_TEST_AT_RATIO_2";

} // namespace

bool continueAtRatio2()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->devicePixelRatio() == 2)
        return true;
    if (qEnvironmentVariableIsSet(kChild)) {
        ADD_FAILURE() << "Xft.dpi: 192 did not give the display a ratio of 2 but "
                      << (screen ? screen->devicePixelRatio() : 0);
        return false;
    }
    // Null outside a running test, so the call belongs in a test's body.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, "1");
    // Inherited scale settings would change the ratio that Qt works out from the resource.
    for (const char* scale : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"})
        env.remove(scale);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A program reads the resource when it connects to the display; it stays set while the test
    // runs, for the programs the test starts in its turn.
    XResources hidpi("Xft.dpi:\t192\n");
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + name});
    if (!child.waitForStarted(30000)) {
        ADD_FAILURE() << "could not start " << QCoreApplication::applicationFilePath().toStdString();
        return false;
    }
    if (!child.waitForFinished(240000)) {
        // After the kill the code goes on, so the expectations below still print what the child
        // wrote.
        child.kill();
        child.waitForFinished(5000);
        ADD_FAILURE() << name.toStdString() << " at ratio 2 did not end in time";
    }
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << out.toStdString();
    // Exit code 0 is not enough: googletest also gives it when the filter matches nothing or the
    // test is skipped.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << "the test did not run at ratio 2:\n" << out.toStdString();
    return false;
}
