/*
 * Manages the desktop entry that starts the program at login. The file itself is the state:
 * setEnabled writes or removes it, isEnabled reads it back, and migrateIfNeeded uses both to
 * rewrite an existing entry once. The program it names is the running executable unless
 * setProgramPath has set another.
 */
#include "platform/workspace/LoginItem.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/files/KeptFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::LoginItem {

namespace {

QString& programOverride()
{
    static QString p;
    return p;
}

QString programPath()
{
    return programOverride().isEmpty() ? QCoreApplication::applicationFilePath() : programOverride();
}

// An Exec argument is quoted in double quotes with \ " ` $ escaped by a backslash, and a literal
// % is written %%; the value as a whole then takes the string escapes of the file, which double
// every backslash again (a literal backslash is written as four).
QString quotedExec(const QString& path)
{
    QString quoted;
    // First pass, the quoting of the argument: a$b becomes a\$b.
    for (QChar c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    QString value = QStringLiteral("\"");
    // Second pass, the escapes of the file, which must come after the first so that the
    // backslashes added there are doubled too: a\$b becomes a\\$b, and 50% becomes 50%%.
    for (QChar c : quoted) {
        if (c == '\\')
            value += QStringLiteral("\\\\");
        else if (c == '%')
            value += QStringLiteral("%%");
        else if (c == '\n')
            value += QStringLiteral("\\n");
        else if (c == '\t')
            value += QStringLiteral("\\t");
        else if (c == '\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value + '"';
}

QByteArray entryText()
{
    // A single arg call fills the one placeholder, so a percent sign in the path is not taken for
    // another.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Glimra\n"
                          "Comment=Screen capture and annotation\n"
                          "Exec=%1\n"
                          "Icon=glimra\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(programPath()))
        .toUtf8();
}

bool hiddenEntry(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        // Trimmed so that a carriage return or spaces around the line do not hide the key.
        const QByteArray l = line.trimmed();
        if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false")
            return true;
    }
    return false;
}

} // namespace

void setProgramPath(const QString& path)
{
    programOverride() = path;
}

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/glimra.desktop";
}

bool isEnabled()
{
    // An entry counts as on when the file opens and its first 64 KiB hold no line that switches it
    // off.
    const std::unique_ptr<QFile> f = files::openRegular(entryPath());
    return f && !hiddenEntry(f->read(64 * 1024));
}

bool setEnabled(bool enabled)
{
    const QString path = entryPath();
    // Removing an entry that is not there counts as success.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return files::replace(path, entryText(), 0644);
}

void migrateIfNeeded()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString mark = QStringLiteral("loginItemMigrated");
    if (defaults.boolean(mark))
        return;
    // Marked before the rewrite, so a rewrite that fails is not tried again at the next start.
    defaults.set(mark, true);
    // Without this test, setEnabled(true) would create a missing entry or switch on one that the
    // user had turned off.
    if (isEnabled())
        setEnabled(true);
}

} // namespace platform::LoginItem
