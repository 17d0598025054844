#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

// The roads of the after-capture step that other parts of the program provide (preview
// thumbnail, saving, pinning, scrolling captures); an empty one is not taken.
struct AppLogicRoads {
    std::function<void(const QImage&, const QRectF&)> preview;
    std::function<void(bool, bool)> save;
    std::function<void(const QImage&, QPointF)> pin;
    std::function<bool()> scrollingPermission;
    std::function<void(int, std::function<void(QImage)>)> scrolling;
    std::function<void(std::function<void(QImage, QRectF)>)> scrollingManual;

    static AppLogicRoads& shared();
};
