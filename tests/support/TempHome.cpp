#include "support/TempHome.h"

#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/Keychain.h"

#include <QDir>
#include <QFile>

namespace {
const char* const kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    restartServices();
    platform::Keychain::resetBackend();
    for (const char* name : kVariables) {
        if (qEnvironmentVariableIsSet(name))
            saved_[name] = qgetenv(name);
    }
    const QString root = dir_.path();
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/cache");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));

    // The maker's services point at a closed loopback port, so that no test reaches out.
    QDir().mkpath(root + "/config/glimra");
    QFile defaults(defaultsFile());
    if (defaults.open(QIODevice::WriteOnly)) {
        defaults.write(QByteArray("{\"telemetryRoot\": \"") + kClosedService + "\", \"webServiceRoot\": \""
                       + kClosedService + "\"}");
        defaults.close();
    }
}

TempHome::~TempHome()
{
    restartServices();
    platform::Keychain::resetBackend();
    for (const char* name : kVariables) {
        auto it = saved_.find(name);
        if (it != saved_.end())
            qputenv(name, it->second);
        else
            qunsetenv(name);
    }
}

QString TempHome::defaultsFile() const
{
    return configDir() + "/glimra/" + platform::UserDefaults::bundleIdentifier() + ".json";
}

void TempHome::restartServices()
{
    Secrets::resetShared();
    Provisioned::resetCache();
    Telemetry::resetShared();
    Settings::resetShared();
    platform::UserDefaults::resetStandard();
}
