/*
 * Opens the file first and gives the image reader that open handle, with the lower-cased suffix as
 * the format, instead of the path.
 */
#include "platform/imageio/ImageFile.h"

#include <QFileInfo>

namespace platform::imageio {

// reader_ borrows the raw pointer of the file, so file_ must stay declared before it.
ImageFile::ImageFile(std::unique_ptr<QFile> file, const QByteArray& format)
    : file_(std::move(file))
    , reader_(file_.get(), format)
{
}

std::unique_ptr<ImageFile> openImageFile(const QByteArray& nativePath, bool followLinks, files::Refusal* why)
{
    std::unique_ptr<QFile> file = files::openRegular(nativePath, followLinks, why);
    if (!file)
        return nullptr;
    const QByteArray suffix = QFileInfo(QFile::decodeName(nativePath)).suffix().toLower().toLatin1();
    return std::make_unique<ImageFile>(std::move(file), suffix);
}

} // namespace platform::imageio
