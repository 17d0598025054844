/*
 * Gives this process, or a program it is about to start, a set of XDG folders with a settings file
 * that names the closed address. Home changes this process's own variables, then resets the shared
 * services so that they start over from the new folders, and its destructor undoes both.
 * freshHomeEnvironment leaves this process's variables alone and returns a list of strings for a
 * child. Both paths write their files through writeOnce.
 */
#include "BenchHome.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace benchhome {

namespace {

const char* const kFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

void writeOnce(const QString& path, const QByteArray& text)
{
    // An existing file is kept whole, so a second call for the same folder changes nothing.
    if (QFile::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

void restartServices()
{
    Telemetry::resetShared();
    Settings::resetShared();
    platform::UserDefaults::resetStandard();
}

} // namespace

void closeServices(const QString& configHome)
{
    writeOnce(configHome + "/glimra/" + platform::UserDefaults::bundleIdentifier() + ".json",
              QByteArray("{\"telemetryRoot\": \"") + kClosedService + "\", \"webServiceRoot\": \"" + kClosedService
                  + "\"}");
}

void closePeerUpdateChecks(const QString& configHome)
{
    writeOnce(configHome + "/flameshot/flameshot.ini", "[General]\ncheckForUpdates=false\n");
}

Home::Home()
{
    // A variable that was unset gets no entry in saved_, which tells the destructor to unset it
    // again; one set to an empty string is saved as empty.
    for (const char* name : kFolders)
        if (qEnvironmentVariableIsSet(name))
            saved_[name] = qgetenv(name);
    const QString root = dir_.path();
    for (const char* sub : {"config", "data", "cache"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    closeServices(configHome());
    restartServices();
}

Home::~Home()
{
    // The reset runs while the variables still name the temporary folders, and dir_ is removed
    // only after this body ends.
    restartServices();
    for (const char* name : kFolders) {
        auto it = saved_.find(name);
        if (it != saved_.end())
            qputenv(name, it->second);
        else
            qunsetenv(name);
    }
}

std::vector<std::string> freshHomeEnvironment(char** environment, const std::string& root, const char* platform)
{
    const char* replaced[] = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                              "QT_QPA_PLATFORM="};
    std::vector<std::string> env;
    for (char** e = environment; *e; ++e) {
        const std::string entry = *e;
        // The "=" in each prefix makes the match exact: "HOME=/a" is dropped, while "HOMEPAGE=x"
        // stays. Dropping the old entries keeps the names pushed below from appearing twice.
        if (std::none_of(std::begin(replaced), std::end(replaced), [&](const char* p) { return entry.rfind(p, 0) == 0; }))
            env.push_back(entry);
    }
    for (const char* sub : {"config", "data", "cache", "run"})
        QDir(QString::fromStdString(root)).mkpath(QString::fromLatin1(sub));
    // The XDG rules ask for a runtime folder that its owner alone can enter, mode 0700.
    QFile::setPermissions(QString::fromStdString(root + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString config = QString::fromStdString(root + "/config");
    closeServices(config);
    closePeerUpdateChecks(config);
    env.push_back("HOME=" + root);
    env.push_back("XDG_CONFIG_HOME=" + root + "/config");
    env.push_back("XDG_DATA_HOME=" + root + "/data");
    env.push_back("XDG_CACHE_HOME=" + root + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    return env;
}

} // namespace benchhome
