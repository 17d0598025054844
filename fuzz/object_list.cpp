// An annotation document as the editor reads it back (undo snapshots, saved documents, pasted
// objects): a list of [kind, saved form] pairs whose forms come from outside.
#include "FuzzHome.h"

#include "app/Hosts.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/ObjectHandlers.h"
#include "platform/layers/Layer.h"
#include "platform/layers/Transaction.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzHome(true);
    // The annotations and the canvas reach the rooms above them as they do in the program.
    installHosts();
    layers::Transaction::setImplicitAnimationsEnabled(false);
    kinds::registerBuiltinKinds();
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 200, 200));
    Framer& f = Framer::shared();
    f.setDpr(2);
    f.area = Rect{0, 0, 1600, 1000};
    f.source = f.original = f.crop = Rect{0, 0, 400, 300};
    f.setZoom(1);
    f.center();
    Painter& p = Painter::shared();
    p.parent = layers::Layer::create();
    p.setScreenshot(image);
    // Fonts, the shared text editor and the kinds' caches are made once here, so that what they
    // keep for the life of the program does not count as a leak of the first input.
    ObjectHandlers& objects = ObjectHandlers::shared();
    QString all = QStringLiteral("[");
    for (const char* kind : {"ObjOval", "ObjRectangle", "ObjSpotlight", "ObjText", "ObjConceal", "ObjRuler", "ObjFreehand",
                             "ObjHighlighter", "ObjMagnifier", "ObjImage", "ObjArrow", "ObjLine", "ObjCounter"})
        all += QStringLiteral(R"(["%1","{\"rect\":{\"x1\":10,\"y1\":20,\"width\":30,\"height\":40},\"text\":\"Aa\"}"],)")
                   .arg(QLatin1String(kind));
    all.chop(1);
    objects.restore(all + QStringLiteral("]"), 0);
    (void)objects.objectList();
    objects.clearObjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString json = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.restore(json, 0);
    // What was read back is written, and what is written reads back as the same document.
    const QString written = objects.objectList();
    objects.restore(written, std::nullopt);
    if (objects.objectList() != written)
        __builtin_trap();
    // One entry pasted on its own, as the paste and duplicate commands do.
    if (!objects.objects.empty()) {
        const auto first = objects.objects.front();
        objects.pasteObject(first->kindName(), first->dump(), QStringLiteral("paste"), 10);
    }
    objects.clearObjects();
    return 0;
}
