#pragma once

#include "support/XTestConnection.h"

#include <QByteArray>

// Sets the root window's X resources (as a desktop's settings do) for the life of the value, then
// puts back what was there. A program reads them when it connects.
class XResources {
public:
    explicit XResources(const QByteArray& text);
    ~XResources();
    XResources(const XResources&) = delete;
    XResources& operator=(const XResources&) = delete;

private:
    XTestConnection x_;
    QByteArray saved_;
    bool had_ = false;
};
