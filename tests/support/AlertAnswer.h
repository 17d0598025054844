/*
 * Answers a modal alert from a timer, because the code that opens the alert blocks in the dialog's
 * own event loop and the test cannot act until it returns. Construct the object before that call
 * and keep it alive until the alert is answered: the timer's callback writes into its fields.
 */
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
    // Still false after the call when no alert came up.
    bool seen = false;
    explicit AlertAnswer(const QString& button) { watch(button, Qt::Key_unknown); }
    // Answers with a key sent to the alert instead, as a user's Return or Escape.
    explicit AlertAnswer(Qt::Key key) { watch(QString(), key); }

private:
    void watch(const QString& button, Qt::Key key)
    {
        auto* timer = new QTimer();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, button, key] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the answer is given, so one object answers one alert and a following
            // alert needs another.
            timer->stop();
            timer->deleteLater();
            seen = true;
            // The texts are copied first, since the answer closes the dialog.
            if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("title")))
                title = heading->text();
            if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("message")))
                message = text->text();
            if (key != Qt::Key_unknown) {
                QTest::keyClick(dialog, key);
                return;
            }
            for (QPushButton* b : dialog->buttons()) {
                if (b->text() == button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            // Rejecting the dialog lets the blocked caller return, so a wrong button name ends in
            // a failure and not in a hang.
            ADD_FAILURE() << "no button " << button.toStdString();
            dialog->reject();
        });
        timer->start();
    }
};
