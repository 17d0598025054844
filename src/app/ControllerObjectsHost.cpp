#include "app/ControllerObjectsHost.h"

#include "backdrop/Backdrop.h"
#include "canvas/EditorHost.h"
#include "output/Exporter.h"

ObjectsHost::Canvas ControllerObjectsHost::canvas() const
{
    const Backdrop& backdrop = Backdrop::shared();
    return Canvas{backdrop.canvasRect(), backdrop.innerRadiusPx(), backdrop.c.isOn == 1};
}

std::pair<QString, QString> ControllerObjectsHost::backdropConfigTexts() const
{
    // A picture's average colour may arrive later: it does not make a state of its own.
    const Backdrop::Config& config = Backdrop::shared().c;
    Backdrop::Config comparableConfig = config;
    if (config.mode == QLatin1String("image"))
        comparableConfig.colors.clear();
    return {config.toJsonText(), comparableConfig.toJsonText()};
}

void ControllerObjectsHost::restoreBackdropConfig(const nlohmann::json& record)
{
    Backdrop& backdrop = Backdrop::shared();
    backdrop.applyConfig(record);
    backdrop.updateCanvasPadding();
    if (backdrop.c.isOn != 1) {
        // A state from before the backdrop was on has no margins.
        backdrop.padBT = backdrop.padBB = backdrop.padBL = backdrop.padBR = 0;
    }
    EditorHost::current().refreshBackdropPanel();
    if (Backdrop::shared().c.isOn == 1)
        Backdrop::shared().setup(false);
}

QImage ControllerObjectsHost::scaled(const QImage& image, int width, int height) const
{
    return Exporter::resize(image, width, height);
}

void ControllerObjectsHost::copyPicture(const QImage& image)
{
    Exporter::copyToClipboard(image);
}
