#include "output/Exporter.h"

#include "app/AppLogic.h"
#include "foundation/Telemetry.h"

std::optional<QImage> Exporter::compileImage(bool ignoreBg)
{
    (void)ignoreBg;
    const std::optional<QImage>& working = AppLogic::shared().imgPrecompiled;
    if (!working || working->isNull()) {
        Telemetry::shared().oops(QStringLiteral("compileImage(ignoreBg:)"), QStringLiteral("No image to compile"));
        return std::nullopt;
    }
    // Without annotations and without a backdrop the picture is the working image itself.
    return *working;
}
