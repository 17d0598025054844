/*
 * Derives the number of columns from the width and the number of rows from the child count, then
 * places the children cell by cell. The child widgets themselves are the only list of cells, so
 * adding or removing one triggers a new arrangement and a new height for the parent layout.
 */
#include "foundation/controls/CtrlWrappedStack.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

CtrlWrappedStack::CtrlWrappedStack(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Hidden children are included and keep their place in the grid.
QList<QWidget*> CtrlWrappedStack::cells() const
{
    return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

int CtrlWrappedStack::columns(double w) const
{
    // The first guess may be one too many, because the last cell needs no gap after it. With cells
    // of 40 and gaps of 10, width 140 gives 3, which needs exactly 140; width 139 also gives 3 and
    // drops to 2.
    int n = static_cast<int>(std::floor(w / (subWidth + gap))) + 1;
    if (w < n * subWidth + (n - 1) * gap)
        n -= 1;
    return std::max(1, n);
}

int CtrlWrappedStack::heightFor(double w) const
{
    const int count = static_cast<int>(cells().size());
    const int cols = columns(w);
    // Rounds up: 7 cells in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rowCount = (count + cols - 1) / cols;
    // No cells, no rows: the stack takes no room.
    if (rowCount == 0)
        return 0;
    return static_cast<int>(std::lround(rowCount * subHeight + (rowCount - 1) * gap));
}

int CtrlWrappedStack::rows() const
{
    const int count = static_cast<int>(cells().size());
    const int cols = columns(width());
    return (count + cols - 1) / cols;
}

QSize CtrlWrappedStack::sizeHint() const
{
    return {width(), heightFor(width())};
}

int CtrlWrappedStack::heightForWidth(int w) const
{
    return heightFor(w);
}

void CtrlWrappedStack::arrange()
{
    const int cols = columns(width());
    double x = 0, y = 0;
    int inRow = 0;
    for (QWidget* cell : cells()) {
        cell->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                                static_cast<int>(std::lround(subWidth)), static_cast<int>(std::lround(subHeight))));
        x += subWidth + gap;
        if (++inRow == cols) {
            inRow = 0;
            x = 0;
            y += subHeight + gap;
        }
    }
}

void CtrlWrappedStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
    // The size hint is computed from the current width, so it changes with every new width.
    updateGeometry();
}

bool CtrlWrappedStack::event(QEvent* event)
{
    // The base class handles the event first, so the cells are placed on its finished state.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        arrange();
        updateGeometry();
        break;
    default:
        break;
    }
    return handled;
}
