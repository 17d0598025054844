#pragma once

// What every fuzz target sets up once: a private home and configuration folder (removed at
// exit), and the application object that some of the code asks for.
#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

// With gui, the application object is a QApplication (for targets that lay out text, paint
// and make widgets); scripts/fuzz runs it on the offscreen platform.
inline QString fuzzHome(bool gui = false)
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
        static std::unique_ptr<QCoreApplication> app(gui ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
        std::atexit([] { home.reset(); });
    }
    return home->path();
}
