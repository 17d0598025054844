#include "app/AppDelegate.h"
#include "app/Launch.h"
#include "platform/memory/Allocator.h"
#include "platform/workspace/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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

    // The arguments as the system gave them (the application has taken its own options out):
    // a file name need not be UTF-8, and text would lose what is not.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const QByteArray workingDirectory = QFile::encodeName(QDir::currentPath());
    platform::SingleInstance instance;
    switch (instance.claim()) {
    case platform::SingleInstance::Role::Secondary: {
        // Another copy runs: it gets this start's links and files and shows itself. This copy
        // ends at once and touches nothing of the running copy's (its stored events, its files).
        const QList<QByteArray> requests = AppDelegate::requestsFromArguments(arguments, workingDirectory);
        const bool handed = instance.handOver(requests);
        if (instance.leftOut() > 0)
            std::fprintf(stderr, "Glimra left out %d of the %d requests: each was longer than a hand-over holds\n",
                         instance.leftOut(), int(requests.size()));
        if (handed)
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

    Launch launch(&instance);
    if (!arguments.isEmpty()) {
        for (const QByteArray& request : AppDelegate::requestsFromArguments(arguments, workingDirectory))
            launch.delegate().handleNativeRequest(request);
    }

    const int status = app.exec();
    launch.finish();
    return status;
}
