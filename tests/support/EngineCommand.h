#pragma once

#include "platform/imageio/ImageIO.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// The text-recognition engine's own command as a peer: what it reads in a picture.
namespace enginecommand {

inline QStringList words(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The words the command reads, in English, in the picture as the program saves it at a display
// scale (72 dots per inch a point); a text in parentheses when the command cannot run.
inline QStringList reading(const QImage& img, double scale)
{
    const QString command = QStringLiteral("/usr/bin/tesseract");
    if (!QFileInfo(command).isExecutable())
        return {QStringLiteral("(no %1)").arg(command)};
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    QFile file(png);
    if (!file.open(QIODevice::WriteOnly) || file.write(platform::imageio::encodePng(img, 72 * scale)) <= 0)
        return {QStringLiteral("(cannot write %1)").arg(png)};
    file.close();
    QProcess proc;
    proc.start(command, {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    if (!proc.waitForFinished(120000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        return {QStringLiteral("(the command failed)")};
    return words(QString::fromUtf8(proc.readAllStandardOutput()));
}

} // namespace enginecommand
