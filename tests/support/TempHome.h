#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

// A temporary home: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR point into a
// fresh folder while the object lives (with the maker's services pointed at a closed loopback
// port); the earlier values come back when it goes. The shared settings, secrets, usage events and
// defaults are dropped both ways, and the keychain backend with them (test programs keep their
// keychain in memory), so each test starts from first use.
class TempHome {
public:
    // Where the maker's services point in a fresh temporary home: a closed loopback port.
    static constexpr const char* kClosedService = "http://127.0.0.1:9/";

    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString configDir() const { return dir_.path() + "/config"; }
    QString dataDir() const { return dir_.path() + "/data"; }
    QString runtimeDir() const { return dir_.path() + "/run"; }
    // The defaults file of the application's domain.
    QString defaultsFile() const;

    // Drops the in-memory singletons so the next use reads the files and the keychain again
    // (a restart; the keychain keeps its items).
    static void restartServices();

private:
    QTemporaryDir dir_;
    std::map<QByteArray, QByteArray> saved_;
};
