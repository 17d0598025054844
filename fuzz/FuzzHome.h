#pragma once

// What every fuzz target sets up once: a private home and configuration folder (removed at
// exit), and the application object that some of the code asks for.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

inline QString fuzzHome()
{
    static std::unique_ptr<QTemporaryDir> home;
    if (!home) {
        home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/glimra-fuzz-XXXXXX");
        ::setenv("HOME", QFile::encodeName(home->path()).constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + "/config").constData(), 1);
        ::setenv("XDG_DATA_HOME", QFile::encodeName(home->path() + "/data").constData(), 1);
        ::setenv("XDG_CACHE_HOME", QFile::encodeName(home->path() + "/cache").constData(), 1);
        QDir().mkpath(home->path() + "/config/glimra");
        static int argc = 1;
        static char name[] = "glimra-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        std::atexit([] { home.reset(); });
    }
    return home->path();
}
