#pragma once

#include "foundation/AlertDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Answers the next alert by clicking the named button, as a user would; records its heading.
struct AlertAnswer {
    QString title;
    QString message;
    bool seen = false;
    explicit AlertAnswer(const QString& button)
    {
        auto* timer = new QTimer();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, button] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            seen = true;
            if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("title")))
                title = heading->text();
            if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("message")))
                message = text->text();
            for (QPushButton* b : dialog->buttons()) {
                if (b->text() == button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            ADD_FAILURE() << "no button " << button.toStdString();
            dialog->reject();
        });
        timer->start();
    }
};
