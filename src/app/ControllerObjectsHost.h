#pragma once

#include "objects/ObjectsHost.h"

// What the annotations and the undo history ask of the backdrop and the renderer, answered by the
// shared backdrop and the exporter.
class ControllerObjectsHost : public ObjectsHost {
public:
    Canvas canvas() const override;
    std::pair<QString, QString> backdropConfigTexts() const override;
    void restoreBackdropConfig(const nlohmann::json& record) override;
    QImage scaled(const QImage& image, int width, int height) const override;
    void copyPicture(const QImage& image) override;
};
