/*
 * Reads the desktop entry from the source tree as plain text and compares its picture types with
 * what Qt's image readers support at run time, so the result depends on the image plugins present
 * where the test runs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QStringList>

namespace {

QString entryValue(const QString& key)
{
    // Group headers are ignored: the first line that starts with the key and an equals sign wins.
    // A file that cannot be opened and a missing key both give an empty string, which the first
    // assertion of the test catches for MimeType.
    QFile file(QStringLiteral(GLIMRA_TEST_DATA "/../../resources/glimra.desktop"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(key + '='))
            return text.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

TEST(DesktopEntry, OffersThePictureTypesTheProgramOpensAndItsLinks)
{
    const QStringList types = entryValue("MimeType").split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(types.isEmpty());
    EXPECT_TRUE(types.contains("x-scheme-handler/glimra"));
    for (const char* common : {"image/png", "image/jpeg", "image/gif"})
        EXPECT_TRUE(types.contains(common)) << common;
    // Every picture type it names is one the program can read.
    QStringList readable;
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        readable << QString::fromLatin1(type);
    for (const QString& type : types) {
        if (type.startsWith("image/")) {
            EXPECT_TRUE(readable.contains(type)) << type.toStdString();
        }
    }
    // Files and links both reach the program's arguments.
    EXPECT_TRUE(entryValue("Exec").endsWith(" %U"));
}
