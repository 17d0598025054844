/*
 * Lays the delegate's items out in rows and keeps cell widgets only for those in the viewport.
 * computeFrames works out the rectangles in content coordinates, updateScrollBars turns the total
 * height into a scroll range, and layoutVisible matches cells to the scroll position; they must
 * run in that order, since the later steps read what the earlier ones stored. Cells leaving the
 * screen go to a pool and come back for other items. Mouse events passed on by the cells change
 * the selection after asking the delegate, while the programmatic calls change it without telling
 * the delegate.
 */
#include "library/GalleryView.h"

#include "library/GalleryDelegate.h"
#include "library/GalleryItemView.h"
#include "output/FileDraggOut.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

GalleryView::GalleryView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The scroller is always there, so the rows never change width when it would appear.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(24);
}

GalleryView::~GalleryView() = default;

double GalleryView::availableWidth() const
{
    return viewport()->width() - sectionInset.left() - sectionInset.right();
}

void GalleryView::reloadData()
{
    // recycle erases the current entry from the map, so the iterator has to move on first; erasing
    // from a std::map leaves iterators to the other entries valid.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const int index = it->first;
        ++it;
        recycle(index);
    }
    selection_.clear();
    laidOutWidth_ = viewport()->width();
    computeFrames();
    updateScrollBars();
    layoutVisible();
}

void GalleryView::computeFrames()
{
    frames_.clear();
    rowBottoms_.clear();
    const int count = delegate_ ? delegate_->numberOfItems() : 0;
    frames_.reserve(size_t(count));
    // resize fills only the entries added since the last call, so the cells of the row just ended
    // get its bottom and earlier rows keep theirs.
    auto closeRow = [this](double bottom) {
        rowBottoms_.resize(frames_.size(), int(std::lround(bottom)));
    };
    const double left = sectionInset.left();
    const double right = left + availableWidth();
    double x = left;
    double y = sectionInset.top();
    double rowHeight = 0;
    // Lets a cell wider than the whole row stay in the row it opens, instead of wrapping again and
    // leaving an empty row behind.
    bool rowEmpty = true;
    // With a left edge of 8, a right edge of 238, a spacing of 12 and cells 100 wide, the first
    // two start at x 8 and 120; the third would start at 232 and end at 332, so it opens the next
    // row at x 8.
    for (int i = 0; i < count; ++i) {
        const QSizeF size = delegate_->sizeForItem(i);
        // An empty rectangle intersects nothing, so a size of zero would leave the item without a
        // cell.
        const double w = std::max(1.0, size.width());
        const double h = std::max(1.0, size.height());
        // A cell that does not fit (by more than rounding) starts the next row.
        if (!rowEmpty && x + w > right + 0.5) {
            closeRow(y + rowHeight);
            y += rowHeight + minimumLineSpacing;
            x = left;
            rowHeight = 0;
            rowEmpty = true;
        }
        // Only the stored rectangle is rounded; x and y stay fractional, so rounding errors don't
        // add up along a row or down the list.
        frames_.emplace_back(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h)));
        x += w + minimumInteritemSpacing;
        rowHeight = std::max(rowHeight, h);
        rowEmpty = false;
    }
    // The loop leaves the last row open. With no items this adds nothing, and the content height
    // comes to just the top and bottom insets.
    closeRow(y + rowHeight);
    contentHeight_ = int(std::lround(y + rowHeight + sectionInset.bottom()));
}

void GalleryView::updateScrollBars()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content of 1000 pixels in a viewport of 400 gives a range of 0 to 600; content that fits
    // gives 0 to 0. A shrinking range can pull the value back and so reach layoutVisible at once
    // through scrollContentsBy, which needs frames_ to be up to date already.
    bar->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
}

QRect GalleryView::frameForItem(int index) const
{
    return index >= 0 && index < numberOfItems() ? frames_[size_t(index)] : QRect();
}

GalleryItemView* GalleryView::itemAt(int index) const
{
    auto it = visible_.find(index);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<GalleryItemView*> GalleryView::visibleItems() const
{
    std::vector<GalleryItemView*> out;
    for (const auto& [index, cell] : visible_)
        out.push_back(cell);
    return out;
}

// A cell waiting in the pool isn't in visible_ and gives -1, which the press and release handlers
// check for.
int GalleryView::indexOfItem(const GalleryItemView* cell) const
{
    for (const auto& [index, c] : visible_)
        if (c == cell)
            return index;
    return -1;
}

void GalleryView::recycle(int index)
{
    auto it = visible_.find(index);
    if (it == visible_.end())
        return;
    GalleryItemView* cell = it->second;
    visible_.erase(it);
    cell->prepareForReuse();
    cell->hide();
    pool_.push_back(cell);
}

void GalleryView::layoutVisible()
{
    const int top = verticalScrollBar()->value();
    const QRect shown(0, top, viewport()->width(), viewport()->height());
    // Rows run down the list: the first cell on screen is the first of a row reaching it.
    auto first = std::partition_point(rowBottoms_.begin(), rowBottoms_.end(), [&](int b) { return b < shown.top(); });
    const int from = int(first - rowBottoms_.begin());
    int to = from;
    while (to < numberOfItems() && frames_[size_t(to)].top() <= shown.bottom())
        ++to;
    for (auto it = visible_.begin(); it != visible_.end();) {
        const int index = it->first;
        ++it;
        // The range test comes first because it also keeps an index past the end of frames_ from
        // being looked up.
        if (index < from || index >= to || !frames_[size_t(index)].intersects(shown))
            recycle(index);
    }
    for (int i = from; i < to; ++i) {
        const QRect frame = frames_[size_t(i)];
        // A row reaches the viewport through its tallest cell, so a shorter neighbour can still
        // lie wholly above it and needs no cell.
        if (!frame.intersects(shown))
            continue;
        GalleryItemView* cell = itemAt(i);
        if (!cell) {
            if (!pool_.empty()) {
                cell = pool_.back();
                pool_.pop_back();
            } else {
                cell = new GalleryItemView(viewport());
                cell->collection = this;
            }
            visible_[i] = cell;
            // Geometry and selection are set before configureItem, so the delegate gets a cell,
            // new or pooled, that already has this item's size and mark.
            cell->setGeometry(frame.translated(0, -top));
            cell->setSelected(selection_.contains(i));
            if (delegate_)
                delegate_->configureItem(cell, i);
            cell->show();
        } else {
            // Taking the scroll value off the content position gives the place in the viewport: a
            // top of 500 at a scroll value of 187 lands at 313.
            cell->setGeometry(frame.translated(0, -top));
        }
    }
}

void GalleryView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Another width lays the rows out again; the cells on screen are made anew at their sizes.
    if (delegate_ && viewport()->width() != laidOutWidth_) {
        // Stored before the delegate is called, so a resize to the same width arriving during that
        // call doesn't start another layout.
        laidOutWidth_ = viewport()->width();
        delegate_->applyLayout();
        for (auto it = visible_.begin(); it != visible_.end();) {
            const int index = it->first;
            ++it;
            recycle(index);
        }
        computeFrames();
    }
    updateScrollBars();
    layoutVisible();
}

void GalleryView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Another style can bring a scroller of another width: the rows are laid out again.
    if (event->type() == QEvent::StyleChange && delegate_)
        delegate_->scrollerStyleChanged();
}

void GalleryView::scrollContentsBy(int, int)
{
    layoutVisible();
}

void GalleryView::applySelectionLook(const QSet<int>& changed)
{
    // Items off screen have no cell to update; layoutVisible gives them their mark when they come
    // into view.
    for (int i : changed)
        if (GalleryItemView* cell = itemAt(i))
            cell->setSelected(selection_.contains(i));
}

void GalleryView::selectItems(const QSet<int>& items, ScrollPosition position)
{
    QSet<int> changed;
    for (int i : items) {
        if (i < 0 || i >= numberOfItems() || selection_.contains(i))
            continue;
        // In single selection a new index replaces the one before. The replaced one goes into
        // changed as well, and applySelectionLook reads the final selection_, so its cell loses
        // the mark.
        if (!allowsMultipleSelection) {
            changed += selection_;
            selection_.clear();
        }
        selection_.insert(i);
        changed.insert(i);
    }
    applySelectionLook(changed);
    scrollToItems(items, position);
}

void GalleryView::deselectItems(const QSet<int>& items)
{
    QSet<int> changed = selection_ & items;
    selection_ -= items;
    applySelectionLook(changed);
}

void GalleryView::deselectAll()
{
    const QSet<int> changed = selection_;
    selection_.clear();
    applySelectionLook(changed);
}

void GalleryView::selectAll()
{
    QSet<int> all;
    for (int i = 0; i < numberOfItems(); ++i)
        all.insert(i);
    selectItems(all);
}

void GalleryView::scrollToItems(const QSet<int>& items, ScrollPosition position)
{
    if (position == ScrollPosition::None || items.isEmpty())
        return;
    QRect area;
    // An index out of range gives a null rectangle, which leaves the union as it is; if no index
    // is valid, nothing scrolls.
    for (int i : items)
        area |= frameForItem(i);
    if (area.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    const int margin = int(sectionInset.top());
    int value = bar->value();
    switch (position) {
    case ScrollPosition::Top:
        value = area.top() - margin;
        break;
    case ScrollPosition::Bottom:
        value = area.bottom() + margin - height;
        break;
    // Scrolls only as far as needed. With a height of 400, a value of 0 and a margin of 8, an area
    // from 500 to 579 gives 579 + 8 - 400 = 187.
    case ScrollPosition::NearestEdge:
        if (area.top() - margin < value)
            value = area.top() - margin;
        else if (area.bottom() + margin > value + height)
            value = area.bottom() + margin - height;
        break;
    case ScrollPosition::None:
        break;
    }
    bar->setValue(std::clamp(value, 0, bar->maximum()));
}

void GalleryView::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

void GalleryView::userSelect(const QSet<int>& proposed, bool extend)
{
    if (!selectable || !delegate_)
        return;
    const QSet<int> chosen = delegate_->shouldSelectItems(proposed);
    if (!extend) {
        // Clicking 2 while 1, 2 and 3 are selected reports 1 and 3 as dropped and nothing as
        // added. If the delegate returns an empty set, a click that doesn't extend drops the whole
        // selection.
        const QSet<int> dropped = selection_ - chosen;
        if (!dropped.isEmpty()) {
            deselectItems(dropped);
            delegate_->didDeselectItems(dropped);
        }
    }
    const QSet<int> added = chosen - selection_;
    selectItems(chosen);
    if (!added.isEmpty())
        delegate_->didSelectItems(added);
}

void GalleryView::userDeselect(const QSet<int>& items)
{
    // This is a separate set, so a caller may pass selection_ itself, as mousePressEvent does.
    const QSet<int> dropped = selection_ & items;
    if (dropped.isEmpty())
        return;
    deselectItems(dropped);
    if (delegate_)
        delegate_->didDeselectItems(dropped);
}

void GalleryView::itemMousePressed(GalleryItemView* cell, QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const int index = indexOfItem(cell);
    pressIndex_ = index;
    pressPos_ = event->globalPosition().toPoint();
    pressDeferred_ = false;
    if (index < 0 || event->button() != Qt::LeftButton)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        if (selection_.contains(index))
            userDeselect({index});
        else
            userSelect({index}, true);
    } else if (mods & Qt::ShiftModifier) {
        // Shift adds just the pressed cell; the cells between it and the earlier selection are not
        // filled in.
        userSelect({index}, true);
    } else if (selection_.contains(index) && selection_.size() > 1) {
        // Pressing a cell of a larger selection may start a drag of all of it; a plain click
        // selects only that cell when the button comes up.
        pressDeferred_ = true;
    } else {
        userSelect({index}, false);
    }
}

void GalleryView::itemMouseMoved(GalleryItemView*, QMouseEvent* event)
{
    // The selection test keeps a Control press that has just deselected the cell from starting a
    // drag.
    if (pressIndex_ < 0 || !(event->buttons() & Qt::LeftButton) || !selection_.contains(pressIndex_))
        return;
    if ((event->globalPosition().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so that later moves or the release of this press neither
    // start a second drag nor reduce the selection.
    pressIndex_ = -1;
    pressDeferred_ = false;
    startDrag();
}

void GalleryView::itemMouseReleased(GalleryItemView* cell, QMouseEvent*)
{
    const int index = indexOfItem(cell);
    // The cell may have been recycled since the press and show another item or none, so its index
    // is looked up again and compared.
    if (pressDeferred_ && index >= 0 && index == pressIndex_)
        userSelect({index}, false);
    pressDeferred_ = false;
    pressIndex_ = -1;
}

void GalleryView::mousePressEvent(QMouseEvent* event)
{
    // A press between the cells clears the selection.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        userDeselect(selection_);
    QAbstractScrollArea::mousePressEvent(event);
}

void GalleryView::keyPressEvent(QKeyEvent* event)
{
    // The library's key handler moves the selection; the view itself scrolls only by page keys.
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    default:
        event->ignore();
    }
}

QList<QUrl> GalleryView::dragURLs()
{
    if (!delegate_)
        return {};
    // QSet has no fixed order; sorting makes the files follow the order of the list.
    QList<int> items(selection_.begin(), selection_.end());
    std::sort(items.begin(), items.end());
    QList<QUrl> urls;
    for (int i : items)
        if (auto path = delegate_->pasteboardWriterForItem(i))
            urls << QUrl::fromLocalFile(*path);
    return urls;
}

void GalleryView::startDrag()
{
    // The screenshots themselves are dragged, as the thumbnail drags its picture: copied by other
    // programs, refused by this one.
    FileDraggOut::dragFiles(this, dragURLs());
    if (delegate_)
        delegate_->dragEnded();
}
