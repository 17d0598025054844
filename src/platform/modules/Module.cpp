/*
 * Looks for a module in a fixed list of directories and returns the handle of the first one that
 * loads.
 */
#include "platform/modules/Module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace platform {

void* openModule(const QString& fileName, QString* error)
{
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath();
    places << QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
           << QStringLiteral(GLIMRA_MODULE_DIR);
    for (const QString& dir : places) {
        const QString path = QDir(dir).absoluteFilePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        // RTLD_NOW makes a missing symbol fail here, not at a later call. After a failure the next
        // place is tried; a missing file leaves *error untouched.
        if (void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        if (error)
            *error = QString::fromLocal8Bit(dlerror());
    }
    return nullptr;
}

} // namespace platform
