#include "app/Hosts.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/keychain/Keychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

// Every test program runs with a QApplication and a private home, so that no test reads
// or writes the real user's settings, keyring entries or files.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register them) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Programs whose name ends in "_x11" talk to the X server the test run starts; the others
    // draw off screen.
    if (!QByteArray(argv[0]).endsWith("_x11")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Nor do they, or the programs they start, reach the X server (no key grabs, no windows)
        // while the X tests run.
        qunsetenv("DISPLAY");
    }
    // Keychain items stay in memory unless a test chooses the desktop keyring itself.
    platform::Keychain::setDefaultBackendFactory([] { return std::make_shared<platform::FakeKeychain>(); });
    TempHome processHome;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    // The rooms below the controller reach it as they do in the program.
    installHosts();
    return RUN_ALL_TESTS();
}
