/*
 * Shows one gallery item as a picture cell or a text row, and passes clicks and menu choices on.
 * setUrl fills the cell: a picture comes from the cache or, later, from the thumbnail generator,
 * while a row gets an icon and the file name. What is drawn lies in layer, lgap and ltext, which
 * setUrl, setImage and updateLook write and paintEvent only reads, so a change of selection, focus
 * or size has to go through updateLook. Menu actions and double clicks reach the registered
 * LibViewController and are dropped without one.
 */
#include "library/GalleryItemView.h"

#include "canvas/OneShotTimer.h"
#include "capture/Capturer.h"
#include "capture/OKLCH.h"
#include "foundation/Clock.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/GalleryDelegate.h"
#include "library/GalleryView.h"
#include "library/LibViewController.h"
#include "library/ThumbnailCache.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cstdio>

namespace {

bool folderAccessOpen = false;

OneShotTimer& folderReleaseTimer()
{
    static OneShotTimer timer;
    return timer;
}

// configureItem in the delegate multiplies by the same ratio, so the division in setUrl gives back
// the logical size.
double screenScale()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

GalleryItemView::GalleryItemView(QWidget* parent) : QWidget(parent), qlGenerator(&ThumbnailGenerator::shared())
{
    // The rounded clip in paintEvent leaves the corners unpainted, so the cell must not claim to
    // be opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    buildMenu();
}

GalleryItemView::~GalleryItemView()
{
    cancelRequest();
}

void GalleryItemView::buildMenu()
{
    menu_ = new QMenu(this);
    struct Entry {
        const char* title;
        void (GalleryItemView::*action)();
        QKeySequence key;
    };
    const Entry entries[] = {
        {"Quick Look", &GalleryItemView::actionQuickLook, QKeySequence(Qt::Key_Space)},
        {"Edit in Glimra", &GalleryItemView::actionGlimra, QKeySequence(Qt::Key_Return)},
        {"Open in Default App", &GalleryItemView::actionOpen, {}},
        {"Show in File Manager", &GalleryItemView::actionFinder, {}},
        {"Copy as Image", &GalleryItemView::actionCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"Copy as File", &GalleryItemView::actionCopyFiles, {}},
        {"Pin", &GalleryItemView::actionPin, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"Delete", &GalleryItemView::actionDelete, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
    };
    for (const Entry& e : entries) {
        QAction* action = menu_->addAction(QString::fromLatin1(e.title));
        if (!e.key.isEmpty()) {
            action->setShortcut(e.key);
            // Each cell has its own menu with the same keys; a wider context would make them
            // ambiguous between cells.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        connect(action, &QAction::triggered, this, e.action);
        if (e.action == &GalleryItemView::actionCopyFiles)
            menuCopyFiles = action;
        if (e.action == &GalleryItemView::actionDelete)
            menuDelete = action;
    }
    connect(menu_, &QMenu::aboutToShow, this, &GalleryItemView::menuWillOpen);
}

// The item under the menu is selected first, so the count taken afterwards fits what the actions
// will work on. With 3 selected the titles read Delete (3) and Copy as Files (3); with 0 or 1 the
// copy title has no number.
void GalleryItemView::menuWillOpen()
{
    LibViewController* controller = LibViewController::registered();
    if (url && controller)
        controller->selectItem(QFileInfo(*url).fileName());
    const qsizetype n = controller && controller->cvGallery ? controller->cvGallery->selectionIndexPaths().size() : 0;
    if (menuDelete)
        menuDelete->setText(QStringLiteral("Delete (%1)").arg(n));
    if (menuCopyFiles)
        menuCopyFiles->setText(n < 2 ? QStringLiteral("Copy as File") : QStringLiteral("Copy as Files (%1)").arg(n));
}

void GalleryItemView::itemAction(const QString& action, bool withSender)
{
    LibViewController* controller = LibViewController::registered();
    if (!controller || !url)
        return;
    controller->performItemAction(action, *url, QStringLiteral("contextMenu"), withSender ? window() : nullptr);
}

void GalleryItemView::actionQuickLook() { itemAction(QStringLiteral("quicklook"), true); }
void GalleryItemView::actionGlimra() { itemAction(QStringLiteral("glimra"), false); }
void GalleryItemView::actionOpen() { itemAction(QStringLiteral("open"), false); }
void GalleryItemView::actionCopy() { itemAction(QStringLiteral("copy"), false); }
void GalleryItemView::actionPin() { itemAction(QStringLiteral("pin"), false); }

// Unlike the actions that go through itemAction, this and the next two work on the whole
// selection, not on url.
void GalleryItemView::actionFinder()
{
    if (LibViewController* controller = LibViewController::registered())
        controller->showSelectionInFinder(QStringLiteral("contextMenu"));
}

void GalleryItemView::actionCopyFiles()
{
    if (LibViewController* controller = LibViewController::registered())
        controller->copySelectionAsFiles(QStringLiteral("contextMenu"));
}

void GalleryItemView::actionDelete()
{
    if (LibViewController* controller = LibViewController::registered())
        controller->deleteSelectedItems(QStringLiteral("contextMenu"));
}

// Runs before the cell takes another file, when it is recycled and when it is destroyed, so that
// work on a picture no longer wanted can stop.
void GalleryItemView::cancelRequest()
{
    if (request && qlGenerator)
        qlGenerator->cancel(request);
    request.reset();
}

// w and h are in device pixels and are divided by the scale wherever a logical size is needed.
// type is set before updateLook, which decides by it between cell and row.
void GalleryItemView::setUrl(const QString& path, const QColor& clr, double w, double h, const QString& cellType)
{
    cancelRequest();
    const double scale = screenScale();
    url = path;
    type = cellType;
    if (type != QLatin1String("text")) {
        ltext.hidden = true;
        updateLook();
        // A cached picture is good enough when both sides exceed 0.6 of the wanted size: for 200
        // by 200, one of 130 by 130 is used and one of 100 by 100 is made anew. The tests on w and
        // h guard the divisions.
        if (auto cached = galleryThumbnailCache().object(path);
            cached && w > 0 && h > 0 && cached->width() / w > 0.6 && cached->height() / h > 0.6) {
            setImage(*cached, clr);
            return;
        }
        setImage(std::nullopt, clr);
        startLibraryFolderAccess();
        QPointer<GalleryItemView> cell(this);
        request = qlGenerator->generateBestRepresentation(
            path, QSizeF(w / scale, h / scale), scale, [cell, path, clr](const QImage& thumbnail, const QString& error) {
                if (thumbnail.isNull()) {
                    if (!error.isEmpty()) {
                        std::fputs((error + '\n').toUtf8().constData(), stdout);
                        std::fflush(stdout);
                    } else {
                        Telemetry::shared().oops(QStringLiteral("setUrl(url:clr:w:h:type:)"),
                                                 QStringLiteral("Unknown Thumbnail Error"));
                    }
                    return;
                }
                QCoreApplication* app = QCoreApplication::instance();
                if (!app)
                    return;
                // Posted to the application object, the rest runs on its thread. The cell is not
                // the receiver, so the image still reaches the cache when the cell is gone or
                // shows another file.
                QMetaObject::invokeMethod(
                    app,
                    [cell, path, clr, thumbnail] {
                        const QImage image = Capturer::imgNS2CG(thumbnail);
                        if (image.isNull())
                            return;
                        galleryThumbnailCache().setObject(path, image);
                        // A cell that was reused meanwhile shows another file: it keeps its own.
                        if (cell && cell->url == path) {
                            cell->request.reset();
                            cell->setImage(image, clr);
                        }
                        scheduleLibraryFolderRelease(5.0);
                    },
                    Qt::QueuedConnection);
            });
        return;
    }
    layer.background = Qt::transparent;
    // Every suffix but png, in either case, gets the JPEG icon. The image carries the scale as its
    // pixel ratio, which paintEvent divides out again.
    layer.contents = ImageAssets::image(QFileInfo(path).suffix().toLower() == QLatin1String("png")
                                            ? QStringLiteral("20-lib-file-png")
                                            : QStringLiteral("20-lib-file-jpeg"))
                         .pixmap(QSize(20, 20), scale)
                         .toImage();
    layer.gravity = Gravity::Left;
    layer.borderWidth = 0;
    const double textHeight = fontMetrics().height();
    ltext.frame = QRectF(25, (h / scale - textHeight) / 2, w / scale - 24, textHeight);
    ltext.string = QFileInfo(path).fileName();
    ltext.hidden = false;
    // Last, because a selected row gets back the border and tint that were cleared above.
    updateLook();
}

// Without an image the ratio counts as 1, which keeps the filling gravity. 1200 by 200 has the
// ratio 6 and is shown whole; 800 by 200 has 4 and is cropped to fill.
void GalleryItemView::setImage(const std::optional<QImage>& img, const QColor& clr)
{
    layer.gravity = Gravity::ResizeAspectFill;
    layer.background = clr;
    layer.contents = img.value_or(QImage());
    const double ratio = img && img->height() > 0 ? double(img->width()) / img->height() : 1.0;
    // A very wide or very tall picture is shown whole on its base colour, not cropped.
    if (ratio > 5.0 || ratio < 0.2)
        layer.gravity = Gravity::ResizeAspect;
    update();
}

// Derives border, ring and colours anew from type, selected_, isFocused, the size and the palette,
// so it has to follow a change to any of these. It ends by asking for a repaint.
void GalleryItemView::updateLook()
{
    lgap.frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    const bool dark = Appearance::isDark(this);
    double alpha = isFocused ? 0.25 : 0.15;
    if (dark)
        alpha *= 1.75;
    const QColor label = Appearance::labelColor(dark);
    const QColor background = palette().color(QPalette::Base);
    QColor accent = Appearance::accentColor(this);
    if (dark)
        accent = OKLCH::adjust(accent, 0.05, 0.03);
    const bool row = type == QLatin1String("text");
    lgap.hidden = row;
    layer.borderWidth = row ? 0 : 0.5;
    if (row)
        ltext.color = label;
    QColor tint = accent;
    tint.setAlphaF(float(alpha));
    if (selected_) {
        if (row) {
            layer.borderWidth = 0.5;
            layer.borderColor = background;
            layer.background = tint;
        } else {
            layer.borderWidth = 2;
            layer.borderColor = accent;
            lgap.borderWidth = 1;
            lgap.borderColor = background;
            lgap.fill = tint;
        }
    } else {
        layer.borderColor = Appearance::overlayColor(dark, 0.4);
        // Only a row's background is reset; in a picture cell it holds the base colour from
        // setImage, which must stay.
        if (row)
            layer.background = Qt::transparent;
        lgap.borderWidth = 0;
        lgap.fill = Qt::transparent;
    }
    update();
}

// The old picture is dropped so that it does not show up under the next file.
void GalleryItemView::prepareForReuse()
{
    cancelRequest();
    layer.contents = QImage();
    isFocused = false;
    updateLook();
}

void GalleryItemView::setSelected(bool selected)
{
    selected_ = selected;
    updateLook();
}

// Left keeps the image's own size. Otherwise the larger scale fills the bounds and the smaller one
// fits inside: 200 by 100 in 100 by 100 gives 200 by 100 from x -50 when filling, and 100 by 50
// from y 25 when fitting. An empty image returns early, before the divisions.
QRectF GalleryItemView::contentsRect(QSizeF image, QRectF bounds, Gravity gravity)
{
    if (image.isEmpty())
        return {};
    if (gravity == Gravity::Left)
        return QRectF(bounds.left(), bounds.center().y() - image.height() / 2, image.width(), image.height());
    const double sx = bounds.width() / image.width();
    const double sy = bounds.height() / image.height();
    const double s = gravity == Gravity::ResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = image * s;
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// Background, picture, ring and text are drawn inside the rounded clip; the border comes last and
// unclipped, so nothing covers it.
void GalleryItemView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, layer.cornerRadius, layer.cornerRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(bounds, layer.background);
    if (!layer.contents.isNull()) {
        QSizeF size = layer.contents.size();
        if (layer.gravity == Gravity::Left)
            size /= layer.contents.devicePixelRatio();
        p.drawImage(contentsRect(size, bounds, layer.gravity), layer.contents);
    }
    if (!lgap.hidden && (lgap.fill.alpha() > 0 || lgap.borderWidth > 0)) {
        p.setPen(lgap.borderWidth > 0 ? QPen(lgap.borderColor, lgap.borderWidth) : Qt::NoPen);
        p.setBrush(lgap.fill);
        p.drawRoundedRect(lgap.frame, lgap.cornerRadius, lgap.cornerRadius);
    }
    if (!ltext.hidden) {
        p.setPen(ltext.color);
        p.setFont(font());
        // A file name is drawn as it stands, never read as markup.
        p.drawText(ltext.frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(ltext.string, Qt::ElideMiddle, int(ltext.frame.width())));
    }
    p.restore();
    if (layer.borderWidth > 0) {
        // A pen is centred on its path, so the path moves in by half its width: a border of 2 is
        // inset by 1 and stays whole at the edge.
        const double half = layer.borderWidth / 2;
        p.setPen(QPen(layer.borderColor, layer.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bounds.adjusted(half, half, -half, -half), layer.cornerRadius, layer.cornerRadius);
    }
}

void GalleryItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLook();
}

void GalleryItemView::changeEvent(QEvent* event)
{
    // updateLook stores colours rather than leaving them to be read at paint time, so a new
    // palette needs another pass.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateLook();
    QWidget::changeEvent(event);
}

// Double clicks are timed here: a plain left press less than 0.4 s after the previous press runs
// onDoubleClick, so presses at 10.0 and 10.3 count. Qt's own double-click event reaches this
// method through its default handler. With a modifier held, the press only goes to the collection.
void GalleryItemView::mousePressEvent(QMouseEvent* event)
{
    const double now = Clock::monotonicSeconds();
    if (event->button() == Qt::LeftButton && now - lastClick < 0.4 && event->modifiers() == Qt::NoModifier)
        onDoubleClick();
    if (collection)
        collection->itemMousePressed(this, event);
    updateLook();
    lastClick = now;
}

void GalleryItemView::mouseMoveEvent(QMouseEvent* event)
{
    if (collection)
        collection->itemMouseMoved(this, event);
}

void GalleryItemView::mouseReleaseEvent(QMouseEvent* event)
{
    if (collection)
        collection->itemMouseReleased(this, event);
    updateLook();
}

void GalleryItemView::contextMenuEvent(QContextMenuEvent* event)
{
    menu_->exec(event->globalPos());
}

void GalleryItemView::onDoubleClick()
{
    if (!url) {
        Telemetry::shared().oops(QStringLiteral("onDoubleClick()"), QStringLiteral("No URL"));
        return;
    }
    if (LibViewController* controller = LibViewController::registered())
        controller->performItemAction(Settings::shared().getString(QStringLiteral("libAction"), QStringLiteral("glimra")),
                                      *url, QStringLiteral("dblClick"), nullptr);
}

void GalleryItemView::startLibraryFolderAccess()
{
    if (folderAccessOpen)
        return;
    folderReleaseTimer().stop();
    // The folder needs no grant of access on this desktop: the state is only what it tells.
    (void)Settings::shared().defaultFolderURL();
    folderAccessOpen = true;
}

// Returns at once; the flag falls when the shared timer fires.
void GalleryItemView::scheduleLibraryFolderRelease(double after)
{
    folderReleaseTimer().start(after, [] { stopLibraryFolderAccess(); });
}

void GalleryItemView::stopLibraryFolderAccess()
{
    if (!folderAccessOpen)
        return;
    folderAccessOpen = false;
}

bool GalleryItemView::libraryFolderAccessOpen()
{
    return folderAccessOpen;
}
