#include "output/FileDraggOut.h"

#include "capture/CaptureFolder.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/ImageAssets.h"
#include "output/Exporter.h"
#include "output/OutputHost.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

const QString kStopwatch = QStringLiteral("Save Temp File");

FileDraggOut::Runner& runner()
{
    static FileDraggOut::Runner r;
    return r;
}

} // namespace

void FileDraggOut::setRunner(Runner r)
{
    runner() = std::move(r);
}

Qt::DropActions FileDraggOut::operationMask(bool withinApplication)
{
    return withinApplication ? Qt::DropActions(Qt::IgnoreAction) : Qt::DropActions(Qt::CopyAction);
}

std::optional<QString> FileDraggOut::writeFile(const Hold& hold)
{
    std::optional<QImage> image = hold.image;
    if (!image || image->isNull())
        image = Exporter::compileImage(false);
    if (!image || image->isNull()) {
        Telemetry::shared().oops(QStringLiteral("initiate(view:event:)"), QStringLiteral("No image to save"));
        return std::nullopt;
    }
    const QString name = hold.name.value_or(Exporter::fileName());
    Exporter::cleanupTempFolder();
    const std::optional<QString> folder = CaptureFolder::ensure();
    if (!folder) {
        std::printf("OOPS: Can't create temp folder\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    Stopwatch::start(kStopwatch);
    // Never over an earlier drag's file: the receiving program may still be reading it.
    return Exporter::saveImgToFolder(*image, name, *folder, false);
}

void FileDraggOut::initiate(QWidget* view, const Hold& hold)
{
    if (!view)
        return;
    const std::optional<QString> file = writeFile(hold);
    if (!file)
        return;
    // The time it took to write the file, before the drag itself.
    const QString timer = Stopwatch::elapsedText(kStopwatch);
    run(view, {QUrl::fromLocalFile(*file)});
    Telemetry::shared().track(QStringLiteral("dragout"),
                              OutputHost::current().imageUsageProperties({{"timer", timer.toStdString()}}));
    OutputHost::current().hide();
}

void FileDraggOut::dragFiles(QWidget* view, const QList<QUrl>& files)
{
    if (view && !files.isEmpty())
        run(view, files);
}

void FileDraggOut::run(QWidget* view, const QList<QUrl>& files)
{
    // The drag outlives this call: the receiving program asks for the data after the drop, and
    // the platform lets the drag go once that is done. Its source goes with it.
    auto* source = new FileDraggOut();
    auto* drag = new QDrag(source);
    connect(drag, &QObject::destroyed, source, &QObject::deleteLater);
    auto* mime = new QMimeData();
    mime->setUrls(files);
    drag->setMimeData(mime);
    const QIcon icon = ImageAssets::image(QStringLiteral("44-ico-draggable-file"));
    if (!icon.isNull()) {
        drag->setPixmap(Appearance::iconPixmap(icon, QSize(44, 44), view->devicePixelRatioF()));
        // The picture's lower left corner sits at the pointer.
        drag->setHotSpot(QPoint(0, 44));
    }

    // Drops into the program's own windows are refused: every drag event with this source stops
    // at the application before it reaches a window.
    QPointer<FileDraggOut> guard(source);
    qApp->installEventFilter(source);
    if (runner()) {
        runner()(*drag, operationMask(false));
        delete drag;
    } else {
        drag->exec(operationMask(false), Qt::CopyAction);
    }
    if (guard)
        qApp->removeEventFilter(guard);
}

bool FileDraggOut::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() != this)
            break;
        if (operationMask(true) == Qt::IgnoreAction) {
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
