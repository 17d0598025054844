// The user's own backdrop pictures: import, the files kept, the picture row and Forget.
#include "backdrop/pane/BackdropViewController.h"

#include "backdrop/Backdrop.h"
#include "backdrop/pane/PictureSwatch.h"
#include "capture/Capturer.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/Util.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlWrappedStack.h"
#include "objects/Undo.h"
#include "platform/imageio/ImageFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace {

// Each kept picture is a pair of files in one folder whose names differ in this prefix alone.
// thumbOf and scanFolder find one half of a pair from the other by swapping the prefixes, so both
// files must carry the same time stamp.
const QString kFull = QStringLiteral("backdrop-fs-");
const QString kThumb = QStringLiteral("backdrop-th-");

// Holds the folder given to setPictureFolder; while it is empty, pictureFolder uses the standard
// application data location.
QString& folderOverride()
{
    static QString folder;
    return folder;
}

void oops(const char* place, const QString& message)
{
    Telemetry::shared().oops(QString::fromLatin1(place), message);
}

// Swaps the prefix in the file name only, so a folder that happens to contain the same text is
// left alone: backdrop-fs-1700000000.jpeg gives backdrop-th-1700000000.jpeg beside it. A name
// without the prefix comes back unchanged, as the path of the picture itself.
QString thumbOf(const QString& full)
{
    const QFileInfo info(full);
    QString name = info.fileName();
    name.replace(kFull, kThumb);
    return info.dir().filePath(name);
}

// Files of the folder, hidden ones left out, sorted by name.
QStringList listFolder(const QString& folder, bool* ok)
{
    QDir dir(folder);
    *ok = dir.exists() && dir.isReadable();
    // The flag tells a folder that cannot be read from one that simply holds no files; both give
    // an empty list.
    if (!*ok)
        return {};
    return dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Returns an empty string when there is no location or the folder cannot be made, so callers must
// test for that. A folder that already exists counts as made.
QString BackdropViewController::pictureFolder()
{
    QString folder = folderOverride();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {};
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

// Takes effect at the next call of pictureFolder. Entries already in imageLib are full paths and
// go on pointing at the old folder until the next scan.
void BackdropViewController::setPictureFolder(const QString& folder)
{
    folderOverride() = folder;
}

// Gives the smallest size of the same shape that covers 114 × 76. For 1920 × 1080, r is 1.78 and
// 114 / r is 64, too low, so the height becomes 76 and the width about 135. A square gives 114 ×
// 114. A picture without pixels gives an empty size, which also avoids dividing by zero.
QSizeF BackdropViewController::thumbnailSize(QSize picture)
{
    if (picture.width() < 1 || picture.height() < 1)
        return {};
    const double r = double(picture.width()) / picture.height();
    if (114 / r < 76)
        return QSizeF(76 * r, 76);
    return QSizeF(114, 114 / r);
}

// Encodes into memory first and touches the folder only once the whole JPEG exists. Returns the
// path written, or nothing after reporting the reason. The folder must exist already; it is not
// created here.
std::optional<QString> BackdropViewController::saveImageAsJPEG(const QImage& image, const QString& name,
                                                               const QString& folder, double quality)
{
    const char* place = "saveImageAsJPEG(image:name:folder:quality:)";
    if (!QFileInfo::exists(folder)) {
        oops(place, QStringLiteral("Folder doesn't exist"));
        return std::nullopt;
    }
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // Quality arrives as a fraction, while the writer wants 0 to 100: 0.99 becomes 99, and
        // values outside the range are clamped.
        writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
        // JPEG holds no alpha: the picture is flattened onto white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        {
            // The inner scope ends the painter before the writer reads the flattened picture.
            QPainter p(&flat);
            p.drawImage(0, 0, image);
        }
        if (image.isNull() || !writer.write(flat) || data.isEmpty()) {
            // Nothing is written for a picture the encoder refuses.
            oops(place, QStringLiteral("Save error ") + writer.errorString());
            return std::nullopt;
        }
    }
    const QString path = QDir(folder).filePath(name);
    QString why;
    // Mode 0600 asks for a file that only its owner can read and write.
    if (!platform::files::replace(path, data, 0600, &why)) {
        oops(place, QStringLiteral("Save error ") + why);
        return std::nullopt;
    }
    return path;
}

// Keeps the last names in sort order. The names end in seconds since 1970, so with stamps of equal
// length text order is age order. With 7 matches and a limit of 5, remove is 2 and the two oldest
// go. With fewer files than the limit, remove is negative and the loop does not run. The first
// failure ends the pass.
void BackdropViewController::deleteOlderBdrFiles(const QString& folder, const QString& prefix, int limit)
{
    bool ok = false;
    QStringList names = listFolder(folder, &ok);
    if (!ok) {
        oops("deleteOlderBdrFiles(folder:prefix:limit:)", QStringLiteral("Error while removing older files"));
        return;
    }
    names.erase(std::remove_if(names.begin(), names.end(), [&prefix](const QString& n) { return !n.startsWith(prefix); }),
                names.end());
    std::sort(names.begin(), names.end());
    const int remove = int(names.size()) - std::max(0, limit);
    for (int i = 0; i < remove; ++i) {
        if (!QFile::remove(QDir(folder).filePath(names[i]))) {
            oops("deleteOlderBdrFiles(folder:prefix:limit:)", QStringLiteral("Error while removing older files"));
            return;
        }
    }
}

// Runs once both files of the pair are written, so the new picture counts towards the limit. Files
// and list are cut to the same limit, which keeps the entries in step with the folder.
void BackdropViewController::keepImported(const QString& full)
{
    const QString folder = QFileInfo(full).absolutePath();
    deleteOlderBdrFiles(folder, QStringLiteral("backdrop-fs"), customImagesLimit);
    deleteOlderBdrFiles(folder, QStringLiteral("backdrop-th"), customImagesLimit);
    // The wallpaper entry is taken out while the list is trimmed, so that it neither uses up a
    // place nor is dropped as the oldest, and then goes back to the front.
    imageLib.removeAll(QStringLiteral("wallpaper"));
    imageLib.append(full);
    while (imageLib.size() > customImagesLimit)
        imageLib.removeFirst();
    imageLib.prepend(QStringLiteral("wallpaper"));
    loadImageSwatches();
    Backdrop& b = Backdrop::shared();
    b.c.filepath = full;
    b.c.name = QStringLiteral("custom-image");
}

// Returns true when the picture was handed to the backdrop, which does not always mean it was
// kept: without a folder, or when only the thumbnail file cannot be written, it is shown for now
// but not listed. An unreadable file, a failed save of the full picture or a failed scaling
// returns false and leaves the backdrop as it was.
bool BackdropViewController::loadNewFile(const QString& file, const QString& method)
{
    const char* place = "loadNewFile(file:method:)";
    Stopwatch::start(QStringLiteral("Load Custom File"));
    const QImage image = Capturer::loadImage(file);
    if (image.isNull()) {
        oops(place, QStringLiteral("Failed to open image file"));
        return false;
    }
    const QString folder = pictureFolder();
    Backdrop& b = Backdrop::shared();
    if (folder.isEmpty()) {
        oops(place, QStringLiteral("Failed to get app support folder, huh"));
    } else {
        // One time for both files; a time already taken moves on to the next free second.
        qint64 t = QDateTime::currentSecsSinceEpoch();
        const QDir dir(folder);
        // Both names are tested because the pair must share one stamp. If 1700000000 is taken by
        // either file, the import gets 1700000001 and overwrites nothing.
        while (dir.exists(kFull + QString::number(t) + ".jpeg") || dir.exists(kThumb + QString::number(t) + ".jpeg"))
            ++t;
        const QString stamp = QString::number(t) + QStringLiteral(".jpeg");
        const std::optional<QString> full = saveImageAsJPEG(image, kFull + stamp, folder, 0.99);
        if (!full) {
            oops(place, QStringLiteral("Failed to save backdrop"));
            return false;
        }
        const QSizeF size = thumbnailSize(image.size());
        const QImage thumb = Util::resample(image, true, size.width(), size.height());
        if (thumb.isNull()) {
            oops(place, QStringLiteral("Failed to create thumbnail"));
            // Without this the full picture would stay behind with no thumbnail, and scanFolder
            // would not find it.
            QFile::remove(*full);
            return false;
        }
        if (!saveImageAsJPEG(thumb, kThumb + stamp, folder, 0.9)) {
            // A picture without its thumbnail would never be listed: it is shown but not kept.
            QFile::remove(*full);
        } else {
            keepImported(*full);
        }
    }
    // The backdrop gets the picture as loaded, not the flattened JPEG. The undo snapshot follows,
    // so that it includes the path and name set by keepImported.
    b.setImage(image);
    Undo::shared().snapshot(QString());
    Telemetry::shared().track(QStringLiteral("backdrop:loadImage"), {{"method", method.toStdString()}});
    Stopwatch::print(QStringLiteral("Load Custom File"));
    return true;
}

// Builds the list from the thumbnails and adds a picture only if its full file exists too. It
// works from its arguments alone because it is called on a pool thread. The wallpaper entry comes
// first even when the folder cannot be read.
QStringList BackdropViewController::scanFolder(const QString& folder, int limit)
{
    QStringList list{QStringLiteral("wallpaper")};
    bool ok = false;
    QStringList names = listFolder(folder, &ok);
    if (!ok) {
        oops("scanCustomImages()", QStringLiteral("Error while scanning app support folder for backdrops"));
        return list;
    }
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !n.startsWith(kThumb); }),
                names.end());
    std::sort(names.begin(), names.end());
    // The newest are at the end: 9 names with a limit of 6 become mid(3), the last six.
    if (names.size() > limit)
        names = names.mid(names.size() - limit);
    const QDir dir(folder);
    for (const QString& thumb : names) {
        QString full = thumb;
        full.replace(kThumb, kFull);
        if (dir.exists(full))
            list.append(dir.filePath(full));
    }
    return list;
}

// Reads the folder off the GUI thread and hands the result back to it. The folder and limit are
// copied before the start, so the worker does not read the controller's members.
void BackdropViewController::scanCustomImages()
{
    const QString folder = pictureFolder();
    if (folder.isEmpty()) {
        loadImageSwatches();
        return;
    }
    QPointer<BackdropViewController> self(this);
    const int limit = customImagesLimit;
    QThreadPool::globalInstance()->start([self, folder, limit] {
        Stopwatch::start(QStringLiteral("Scan + Load custom backdrops"));
        const QStringList list = scanFolder(folder, limit);
        Stopwatch::print(QStringLiteral("Scan + Load custom backdrops"));
        // The call is queued to the application object, so the lambda runs on the GUI thread.
        // There the pane can be tested for having been destroyed meanwhile, and its widgets may be
        // changed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, list] {
                if (!self)
                    return;
                self->imageLib = list;
                self->loadImageSwatches();
                self->updateModeGroup();
            },
            Qt::QueuedConnection);
    });
}

// Rebuilds the whole row from imageLib and must be called after each change to that list, because
// the swatch tags are positions in it.
void BackdropViewController::loadImageSwatches()
{
    for (QWidget* w : wsImages->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    for (int i = 0; i < int(imageLib.size()); ++i) {
        const QString& entry = imageLib[i];
        QImage picture;
        if (entry == QLatin1String("wallpaper")) {
            const QImage wallpaper = Capturer::getWallpaper(0);
            if (!wallpaper.isNull()) {
                Stopwatch::start(QStringLiteral("Resize Wallpaper"));
                // Scales to 114 wide and keeps the shape: 2880 × 1800 becomes 114 × 71.25. The
                // null test above keeps the divisor from being zero.
                picture = Util::resample(wallpaper, false, 114, double(wallpaper.height()) * 114 / wallpaper.width());
                Stopwatch::print(QStringLiteral("Resize Wallpaper"));
            }
        } else {
            // The pictures' folder is the program's, but only its regular files are read.
            if (const auto file = platform::imageio::openImageFile(thumbOf(entry)))
                picture = file->reader().read();
        }
        // An entry whose picture cannot be read gets no swatch, but the others keep their own
        // index as tag, so a click still finds the right entry.
        if (picture.isNull())
            continue;
        auto* swatch = static_cast<PictureSwatch*>(makeSwatch(wsImages, i));
        // Two picture pixels per point: a 114 × 76 thumbnail covers the 57 × 38 cell exactly.
        picture.setDevicePixelRatio(2);
        swatch->picture = picture;
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { onImageClick(swatch); });
        if (entry != QLatin1String("wallpaper")) {
            swatch->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(swatch, &QWidget::customContextMenuRequested, this, [this, swatch, i](const QPoint& at) {
                QMenu menu;
                QAction* forget = menu.addAction(QStringLiteral("Forget"));
                if (menu.exec(swatch->mapToGlobal(at)) == forget)
                    deleteCustomImage(i);
            });
        }
    }
    CtrlRadioImage* add = makeMoreButton(&BackdropViewController::onImageClick);
    add->setParent(wsImages);
    add->setFixedSize(57, 38);
    add->show();
    wsImages->arrange();
    wsImages->updateGeometry();
}

// A missing sender counts as tag -1, which unticks the row and does nothing more. List positions
// are tested before 888, the tag that makeMoreButton gives its button.
void BackdropViewController::onImageClick(CtrlRadioImage* sender)
{
    const int tag = sender ? sender->property("tag").toInt() : -1;
    selectSwatch(QStringLiteral("images"), tag, nullptr);
    if (tag >= 0 && tag < int(imageLib.size())) {
        Backdrop& b = Backdrop::shared();
        b.c.filepath = imageLib[tag];
        b.c.name = QStringLiteral("custom-saved-image");
        b.selectImage(imageLib[tag]);
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:image"), {{"method", "imagePicker"}});
    } else if (tag == 888) {
        openBackdropImageDialog();
    }
}

// The tag is a position in imageLib. The wallpaper entry is refused because it is a marker and not
// a file path.
void BackdropViewController::deleteCustomImage(int tag)
{
    if (tag < 0 || tag >= int(imageLib.size()) || imageLib[tag] == QLatin1String("wallpaper"))
        return;
    const QString full = imageLib[tag];
    if (QFile::remove(full) && QFile::remove(thumbOf(full)))
        imageLib.removeAt(tag);
    else
        oops("deleteCustomImage(_:)", QStringLiteral("Can't delete files from App Support"));
    Telemetry::shared().track(QStringLiteral("backdrop:forget-image"));
    // The rebuild renumbers the tags: when tag 1 is removed from wallpaper, A, B, the swatch of B
    // goes from 2 to 1.
    loadImageSwatches();
}

void BackdropViewController::openBackdropImageDialog()
{
    QStringList patterns;
    // The filter follows the formats Qt can read at run time, joined as in "*.bmp *.gif".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString file = QFileDialog::getOpenFileName(root_ ? root_->window() : nullptr, QStringLiteral("Open Image"),
                                                      QString(), QStringLiteral("Images (%1)").arg(patterns.join(' ')));
    // A cancelled dialog returns an empty name, and nothing changes.
    if (!file.isEmpty())
        loadNewFile(file, QStringLiteral("dialog"));
}
