/*
 * Finds an image by name, loads it as an icon and remembers it for later calls. The first lookup
 * registers the compiled-in resources and puts their folders on the "images:" search path; each
 * lookup then tries the template folder before the plain one, and SVG before PNG. SVG files are
 * rendered to pixmaps at load time, other files are read as they are.
 */
#include "foundation/controls/ImageAssets.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must be used outside any namespace, so this function stands apart from the
// helpers below.
static void initControlResources()
{
    // The resources live in a static library: pull them in explicitly.
    Q_INIT_RESOURCE(controls);
    Q_INIT_RESOURCE(glimra);
    Q_INIT_RESOURCE(windows);
}

namespace {

void ensureSearchPath()
{
    // The static initialiser makes this run once, however many images are requested.
    static const bool done = [] {
        initControlResources();
        QStringList paths = QDir::searchPaths(QStringLiteral("images"));
        for (const QString& own : {QStringLiteral(":/icons"), QStringLiteral(":/images")}) {
            // Each folder goes to the front, so the later one, ":/images", ends up ahead of
            // ":/icons".
            if (!paths.contains(own))
                paths.prepend(own);
        }
        QDir::setSearchPaths(QStringLiteral("images"), paths);
        return true;
    }();
    (void)done;
}

QPixmap renderSvg(QSvgRenderer& svg, QSize size, qreal dpr)
{
    // The image is sized in device pixels: 20 x 20 at a ratio of 2 becomes 40 x 40, and the ratio
    // set on the pixmap below makes it count as 20 x 20 again.
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg.render(&p);
    p.end();
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon load(const QString& path)
{
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer svg(path);
        if (!svg.isValid())
            return {};
        // An SVG without a usable size of its own is rendered at 20 x 20.
        const QSize size = svg.defaultSize().isEmpty() ? QSize(20, 20) : svg.defaultSize();
        QIcon icon;
        icon.addPixmap(renderSvg(svg, size, 1.0));
        icon.addPixmap(renderSvg(svg, size, 2.0));
        return icon;
    }
    QPixmap pm(path);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

} // namespace

namespace ImageAssets {

QIcon image(const QString& name)
{
    if (name.isEmpty())
        return {};
    ensureSearchPath();
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    QIcon icon;
    for (const QString& prefix : {QStringLiteral("images:template/"), QStringLiteral("images:")}) {
        for (const QString& ext : {QStringLiteral(".svg"), QStringLiteral(".png")}) {
            const QFileInfo file(prefix + name + ext);
            if (!file.exists())
                continue;
            icon = load(file.filePath());
            // A file that exists but does not load is passed over, and the next candidate is
            // tried.
            if (!icon.isNull()) {
                icon.setIsMask(prefix.contains(QLatin1String("template")));
                break;
            }
        }
        if (!icon.isNull())
            break;
    }
    // Only found images are cached, so a missing name is searched for again on each call.
    if (!icon.isNull())
        cache.insert(name, icon);
    return icon;
}

bool isTemplate(const QIcon& icon) { return !icon.isNull() && icon.isMask(); }

QSize naturalSize(const QIcon& icon)
{
    if (icon.isNull())
        return {};
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QSize(20, 20) : sizes.first();
}

} // namespace ImageAssets
