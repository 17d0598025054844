#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

// The roads of the controller that other parts of the program provide (saving, uploading,
// scrolling captures); an empty one is not taken.
struct AppLogicRoads {
    std::function<void(bool, bool)> save;
    std::function<void()> upload;
    std::function<bool()> scrollingPermission;
    std::function<void(int, std::function<void(QImage)>, std::function<void()>)> scrolling;
    std::function<void(std::function<void(QImage, QRectF)>, std::function<void()>)> scrollingManual;
    // The backdrop's part in the image edits: switching it on (with the method text), the canvas
    // padding after the image changed size, and the canvas's size in pixels.
    std::function<void(const QString&)> enableBackdrop;
    std::function<void()> updateCanvasPadding;
    std::function<double()> canvasPixels;

    static AppLogicRoads& shared();
};
