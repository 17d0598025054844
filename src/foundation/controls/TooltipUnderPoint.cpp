#include "foundation/controls/TooltipUnderPoint.h"

#include <QHash>
#include <QObject>
#include <QWidget>

namespace {

// Tooltips taken over from their widgets, dropped with the widget so that a later widget at the
// same address never shows a stale text.
QHash<const QObject*, QString>& toolTipsByView()
{
    static QHash<const QObject*, QString> table;
    return table;
}

} // namespace

void tooltipUnderPoint(const QList<QWidget*>& views, const QPointF& p, const QPointF& o, std::optional<QString>& found)
{
    for (QWidget* view : views) {
        if (!view)
            continue;
        if (!view->isHidden() && QRectF(view->geometry()).contains(p - o)) {
            const QObject* key = view;
            if (!view->toolTip().isEmpty()) {
                if (!toolTipsByView().contains(key))
                    QObject::connect(view, &QObject::destroyed, [key] { toolTipsByView().remove(key); });
                toolTipsByView().insert(key, view->toolTip());
                view->setToolTip(QString());
            }
            if (auto it = toolTipsByView().constFind(key); it != toolTipsByView().constEnd())
                found = *it;
        }
        const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (!children.isEmpty())
            tooltipUnderPoint(children, p, o + QPointF(view->geometry().topLeft()), found);
    }
}
