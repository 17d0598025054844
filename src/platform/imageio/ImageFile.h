#pragma once

#include "platform/files/KeptFiles.h"

#include <QByteArray>
#include <QImageReader>

#include <memory>

namespace platform::imageio {

// A reader of the picture in a regular file, with the file it holds open.
class ImageFile {
public:
    ImageFile(std::unique_ptr<QFile> file, const QByteArray& format);
    QImageReader& reader() { return reader_; }

private:
    std::unique_ptr<QFile> file_;
    QImageReader reader_;
};

// Opens a picture file: the format is told by the file's suffix, else by its content, as a reader
// given the path would. Nothing for anything but a regular file (a FIFO or a device would block
// the reader), with the reason in *why.
std::unique_ptr<ImageFile> openImageFile(const QByteArray& nativePath, bool followLinks = true,
                                         files::Refusal* why = nullptr);
inline std::unique_ptr<ImageFile> openImageFile(const QString& path, bool followLinks = true,
                                                files::Refusal* why = nullptr)
{
    return openImageFile(QFile::encodeName(path), followLinks, why);
}

} // namespace platform::imageio
