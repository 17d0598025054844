// The hand-off to the companion upload program: the picture in the folder both share, and a
// sealed link naming it.
#include "output/Exporter.h"

#include "foundation/Clock.h"
#include "foundation/Crypti.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Telemetry.h"
#include "platform/workspace/PrivateFolder.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString kPlace = QStringLiteral("braxImage(callback:)");
const QString kGroup = QStringLiteral("group.cc.varnok.uploader");

// The user must know that nothing went to the companion.
bool stopWithNotice(const QString& message)
{
    Telemetry::shared().oops(kPlace, message);
    Notifier::shared().showNotification(QStringLiteral("Upload Failed"), message, std::nullopt, std::nullopt, true,
                                        5.0);
    QApplication::beep();
    return false;
}

// The shortest decimal text of a number of seconds that reads back as it, ending in ".0" when it
// is whole.
QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString Exporter::braxFolder(QString* error)
{
    return platform::sharedGroupFolder(kGroup, error);
}

std::optional<QString> Exporter::braxLink(const QString& fileName, double unixSeconds, const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<QString> sealed = Crypti::encrypt(secondsText(unixSeconds) + ':' + fileName, key);
    if (!sealed || sealed->isEmpty())
        return std::nullopt;
    // Letters and digits stay; everything else of the Base64 text is percent-encoded.
    QByteArray encoded;
    for (const char c : sealed->toLatin1()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            encoded += c;
        else
            encoded += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
    }
    return QStringLiteral("brax://upload=") + QString::fromLatin1(encoded);
}

bool Exporter::braxImage()
{
    const std::optional<QImage> image = compileImage(false);
    if (!image)
        return stopWithNotice(QStringLiteral("No image to save"));
    const ImagePayload data = getImgDataBelow(*image, 2.0);
    if (!data.data)
        return stopWithNotice(QStringLiteral("Can't get image data"));
    QString why;
    const QString folder = braxFolder(&why);
    if (folder.isEmpty())
        return stopWithNotice(why);
    cleanupTempFolder(folder);

    const QString name = fileName(QStringLiteral("SCR-%Y%m%d-%T")) + data.suffix;
    const QString path = folder + QLatin1Char('/') + name;
    // A hand-off names a file that is there: a failed write ends it here.
    if (!writeFileAtomically(*data.data, path, true, true, &why))
        return stopWithNotice(why);

    const std::optional<QString> link = braxLink(name, Clock::nowMs() / 1000.0, Provisioned::companionKey());
    if (!link) {
        QFile::remove(path);
        return stopWithNotice(QStringLiteral("Can't seal the link for Vostrell"));
    }
    if (!QFileInfo::exists(path))
        return stopWithNotice(QStringLiteral("Can't find the file for Vostrell"));
    // The link's host holds "=" and percent escapes, which a URL object would refuse; it is
    // handed on as the text the companion expects.
    platform::Workspace::openLinkText(*link);
    return true;
}
