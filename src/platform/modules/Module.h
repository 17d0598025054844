#pragma once

#include <QString>

namespace platform {

// Opens one of the program's own modules (a shared object built with it) by its absolute path:
// beside the executable, or where it is installed. Nothing when no place holds one that opens;
// the loader's reason goes to *error when given.
void* openModule(const QString& fileName, QString* error = nullptr);

} // namespace platform
