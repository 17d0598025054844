#include "foundation/Notifier.h"

#include "foundation/Settings.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

// A first, plain rendering of the notices; the notification card and desktop notifications
// replace the console line.

Notifier& Notifier::shared()
{
    static Notifier* instance = new Notifier();
    return *instance;
}

Notifier::Notifier() = default;

void Notifier::showNotification(const QString& header, const QString& message, std::optional<QColor>,
                                std::optional<QString>, bool warning, std::optional<double>)
{
    std::printf("%s: %s\n", header.toUtf8().constData(), message.toUtf8().constData());
    std::fflush(stdout);
    emit noticeShown(header, message, warning);
}

void Notifier::keepNotificationOpen() {}

void Notifier::hideNotification() {}

void Notifier::notify(const QString& title, const QString& body, std::optional<QColor> color,
                      std::optional<QString> buttonTitle)
{
    const QString type = Settings::shared().getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
    if (type == QLatin1String("custom") || type == QLatin1String("system"))
        showNotification(title, body, color, buttonTitle);
}

void Notifier::alert(const QString& title, const QString& message, std::function<void()> completion)
{
    QMetaObject::invokeMethod(
        this,
        [title, message, completion] {
            QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok);
            box.exec();
            if (completion)
                completion();
        },
        Qt::QueuedConnection);
}

void Notifier::confirm(const QString& title, const QString& message, std::function<void(bool)> callback)
{
    QMetaObject::invokeMethod(
        this,
        [title, message, callback] {
            QMessageBox box(QMessageBox::NoIcon, title, message);
            box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
            QAbstractButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            box.exec();
            if (callback)
                callback(box.clickedButton() != cancel);
        },
        Qt::QueuedConnection);
}

void Notifier::choose(const QString& first, const QString& second, const QString& title, const QString& message,
                      std::function<void(int)> callback)
{
    QMessageBox box(QMessageBox::NoIcon, title, message);
    QAbstractButton* one = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.exec();
    if (callback)
        callback(box.clickedButton() == one ? 1 : 2);
}

QString Notifier::prompt(const QString& title, const QString& message, const QString& text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(nullptr, title, message, QLineEdit::Normal, text, &ok);
    return ok ? answer : QString();
}

void Notifier::popover(QWidget*, const QString&, const QString&) {}
