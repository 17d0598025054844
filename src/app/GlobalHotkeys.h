#pragma once

#include "platform/hotkeys/KeyboardShortcuts.h"

#include <QString>
#include <QStringList>

// The ten system-wide shortcuts of the program and what each one does.
namespace GlobalHotkeys {

// The names in declaration order, each with its default.
const std::vector<platform::KeyboardShortcuts::Name>& names();
// The order in which the handlers are registered at launch.
QStringList registrationOrder();

// Declares the names and registers every on-key-up handler (once, at launch).
void registerHandlers();

// "hotkey:" followed by the display text of the name's shortcut now.
QString method(const QString& name);

// What the "library" shortcut does.
void libraryHandler(const QString& method);

} // namespace GlobalHotkeys
