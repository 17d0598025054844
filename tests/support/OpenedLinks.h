#pragma once

#include "platform/workspace/Workspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Records what the program asks the desktop to open, instead of opening it: links and files as
// URLs, and link texts that no URL type holds.
struct OpenedLinks {
    QList<QUrl> opened;
    QStringList handedOff;
    OpenedLinks()
    {
        platform::Workspace::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        platform::Workspace::setTextOpener([this](const QString& link) {
            handedOff << link;
            return true;
        });
    }
    ~OpenedLinks()
    {
        platform::Workspace::setOpener(nullptr);
        platform::Workspace::setTextOpener(nullptr);
    }
};
