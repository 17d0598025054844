/*
 * Holds the process-wide notification centre in a function-local static, made on first use as the
 * D-Bus one unless setCurrent has filled the slot.
 */
#include "platform/notify/NotificationCenter.h"

#include "platform/notify/DBusNotificationCenter.h"

#include <QCoreApplication>

namespace platform {

namespace {
std::shared_ptr<NotificationCenter>& slot()
{
    static std::shared_ptr<NotificationCenter> center;
    return center;
}
} // namespace

NotificationCenter& NotificationCenter::current()
{
    if (!slot()) {
        slot() = std::make_shared<DBusNotificationCenter>();
        // The first caller may be on another thread; queued slots run on the thread a QObject
        // lives in.
        if (QCoreApplication::instance() && slot()->thread() != QCoreApplication::instance()->thread())
            slot()->moveToThread(QCoreApplication::instance()->thread());
    }
    return *slot();
}

void NotificationCenter::setCurrent(std::shared_ptr<NotificationCenter> center)
{
    slot() = std::move(center);
}

} // namespace platform
