#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/Hosts.h"
#include "app/MainMenu.h"
#include "app/StatusMenu.h"
#include "capture/ScrollCapturer.h"
#include "capture/VisionStitcher.h"
#include "editor/MainWindowController.h"
#include "library/LibViewController.h"
#include "objects/kinds/BuiltinKinds.h"
#include "platform/memory/Allocator.h"
#include "platform/workspace/SingleInstance.h"
#include "preferences/PrefWindowController.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT quit as the menu's Quit does, so that the quit handling runs.
void installTerminationHandler(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        AppDelegate::terminate();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    platform::returnLargeBlocksToTheSystem();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    QApplication::setOrganizationDomain(QStringLiteral("varnok.cc"));
    QApplication::setApplicationVersion(QStringLiteral(GLIMRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("glimra"));
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on a termination signal waits for the event loop and then quits as Quit does.
    installTerminationHandler(app);

    const QStringList arguments = app.arguments().mid(1);
    platform::SingleInstance instance;
    switch (instance.claim()) {
    case platform::SingleInstance::Role::Secondary: {
        // Another copy runs: it gets this start's links and files and shows itself. This copy
        // ends at once and touches nothing of the running copy's (its stored events, its files).
        const QStringList requests = AppDelegate::requestsFromArguments(arguments, QDir::currentPath());
        if (instance.handOver(requests))
            return 0;
        std::fprintf(stderr, "Glimra is running but did not answer: %s\n", instance.lastError().toUtf8().constData());
        return 1;
    }
    case platform::SingleInstance::Role::Failed:
        std::fprintf(stderr, "Glimra can't check for another running copy: %s\n",
                     instance.lastError().toUtf8().constData());
        break;
    case platform::SingleInstance::Role::Primary:
        break;
    }

    // The rooms below the controller reach it through their hosts from the first window on: the
    // editor window is made (and asks) before anything else starts the controller.
    installHosts();
    kinds::registerBuiltinKinds();
    PrefWindowController::install();
    StatusMenu::setLibraryViewFactory([] { return new LibViewController(); });
    AppLogic::setScrollingCapture(ScrollCapturer::permissionsGranted, [](int direction, std::function<void(QImage)> done) {
        ScrollCapturer::startScrollCapture(direction, std::nullopt, std::move(done));
    });
    AppLogic::setManualScrollingCapture(VisionStitcher::startInteractive);
    ScrollCapturer::setShowEditor([] { AppLogic::shared().show(); });
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching(&instance);
    delegate.applicationDidFinishLaunching();
    // The editor window, made once at launch; it shows its introduction unless it hid itself.
    auto* editor = new MainWindowController();
    MainMenu mainMenu;
    editor->setMenuBar(mainMenu.menuBar());
    if (!editor->hiddenAtStart())
        AppLogic::shared().show();
    if (!arguments.isEmpty()) {
        for (const QString& request : AppDelegate::requestsFromArguments(arguments, QDir::currentPath()))
            delegate.handleRequest(request);
    }

    const int status = app.exec();
    delegate.applicationWillTerminate();
    delete editor;
    return status;
}
