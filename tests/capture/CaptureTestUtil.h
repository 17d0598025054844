#pragma once

#include "foundation/Telemetry.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <vector>

// A window picture as the window server gives it: an opaque body of `body` colour inside a fully
// transparent margin of the given widths.
inline QImage windowPicture(int width, int height, int top, int right, int bottom, int left,
                            QColor body = QColor(200, 40, 40))
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    for (int y = top; y < height - bottom; ++y)
        for (int x = left; x < width - right; ++x)
            img.setPixelColor(x, y, body);
    return img;
}

inline QImage solidImage(int width, int height, QColor c)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// The messages of the error lines queued since the start of the test.
inline std::vector<QString> oopsMessages(const QString& place = {})
{
    std::vector<QString> out;
    for (auto& e : Telemetry::shared().events()) {
        if (e.value("type", std::string()) != "oops")
            continue;
        const QString fn = QString::fromStdString(e.value("function", std::string()));
        if (place.isEmpty() || fn == place)
            out.push_back(QString::fromStdString(e.value("message", std::string())));
    }
    return out;
}

// Runs queued calls until `done` holds (or a generous number of rounds has passed).
template <typename F>
bool spinUntil(F done, int rounds = 2000)
{
    for (int i = 0; i < rounds && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
