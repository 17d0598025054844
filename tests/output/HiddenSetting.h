#pragma once

#include "foundation/Settings.h"
#include "platform/defaults/UserDefaults.h"

#include <QString>

// A setting that no control of the program writes, changed in the stored settings themselves.
inline void setHiddenSetting(const QString& key, const nlohmann::json& value)
{
    platform::UserDefaults::standard().set(key, value);
    Settings::resetShared();
}
