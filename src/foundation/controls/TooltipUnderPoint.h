#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

class QWidget;

// Fills found with the tooltip of the last visible widget under the point, in a depth-first walk
// of views and their children; the point is in the coordinates of the views' parent, offset by
// offset. Tooltips met on the way are taken over so that the platform never shows them.
void tooltipUnderPoint(const QList<QWidget*>& views, const QPointF& point, const QPointF& offset,
                       std::optional<QString>& found);
