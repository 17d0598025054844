/*
 * Supplies a gallery with its items, works out their cell sizes, and answers its clicks, keys and
 * drags. applyLayout picks a layout from the settings, which fills sizes and uncropped with one
 * entry per record; configureItem hands the uncropped size to the cell. After records changes,
 * applyLayout must run before the gallery reloads, since the three lists are matched by index. The
 * gallery holds the selected set, while lastSelectedItem is the focused item that arrow keys and
 * Shift-clicks start from.
 */
#include "library/GalleryDelegate.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/GalleryItemView.h"
#include "library/GalleryView.h"
#include "library/LibViewController.h"
#include "library/ThumbnailCache.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keys = platform::keys;

std::function<bool()> GalleryDelegate::shiftIsDown = [] {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
};

namespace {

double rnd(double v)
{
    return std::round(v);
}

// An item's pixel size; a record without one is laid out as a square.
std::pair<double, double> pixelSize(const LibObject& item)
{
    if (item.width > 0 && item.height > 0)
        return {double(item.width), double(item.height)};
    return {1.0, 1.0};
}

} // namespace

GalleryDelegate::GalleryDelegate(GalleryView* view) : collection(view)
{
    galleryThumbnailCache().setCountLimit(
        galleryThumbnailLimit(Settings::shared().getInt(QStringLiteral("libLimit"), 10000)));
    collection->setDelegate(this);
    collection->selectable = true;
    collection->allowsMultipleSelection = true;
}

GalleryDelegate::~GalleryDelegate()
{
    if (collection && collection->delegate() == this)
        collection->setDelegate(nullptr);
}

// Climbs from the gallery's parent to the nearest LibViewController; null when the gallery is gone
// or has no such ancestor, which callers have to expect.
LibViewController* GalleryDelegate::controller() const
{
    for (QWidget* w = collection ? collection->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* c = qobject_cast<LibViewController*>(w))
            return c;
    return nullptr;
}

QSizeF GalleryDelegate::sizeForItem(int index) const
{
    return index >= 0 && size_t(index) < sizes.size() ? sizes[size_t(index)] : QSizeF(1, 1);
}

void GalleryDelegate::configureItem(GalleryItemView* item, int index)
{
    if (index < 0 || size_t(index) >= records.size())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QString type = Settings::shared().getString(QStringLiteral("libLayout"), QStringLiteral("medium"))
            == QLatin1String("list")
        ? QStringLiteral("text")
        : QStringLiteral("image");
    const LibObject& record = records[size_t(index)];
    const QSizeF target = size_t(index) < uncropped.size() ? uncropped[size_t(index)] : QSizeF(1, 1);
    item->isFocused = index == lastSelectedItem;
    // The size goes over in device pixels: a target of 100 by 50 at scale 2 is passed as 200 by
    // 100.
    item->setUrl(record.fileURL, record.baseColor, scale * target.width(), scale * target.height(), type);
}

// The larger of the two scales is taken, so neither side falls short: a 200 by 100 picture in an
// 80 by 80 cell has the scales 0.4 and 0.8 and gives 160 by 80. w and h must be above zero, which
// pixelSize ensures.
QSizeF GalleryDelegate::coverTarget(QSizeF cell, double w, double h)
{
    const double s = std::max(cell.width() / w, cell.height() / h);
    return {rnd(s * w), rnd(s * h)};
}

void GalleryDelegate::begin(int perRow, double lineSpacing)
{
    sizes.clear();
    uncropped.clear();
    sizes.reserve(records.size());
    uncropped.reserve(records.size());
    itemsPerRow = perRow;
    collection->minimumLineSpacing = lineSpacing;
}

void GalleryDelegate::applyLayout()
{
    const double width = collection->availableWidth();
    const bool medium = Settings::shared().getString(QStringLiteral("libPopoveerSize"), QStringLiteral("small"))
        == QLatin1String("medium");
    const QString layout = Settings::shared().getString(QStringLiteral("libLayout"), QStringLiteral("medium"));
    if (layout == QLatin1String("square80"))
        layoutSquares(width, 80);
    else if (layout == QLatin1String("list"))
        layoutList(width);
    else if (layout == QLatin1String("large"))
        medium ? layoutTwoColumns(width) : layoutSingleColumn(width);
    else
        medium ? layoutJustified(3, width) : layoutTwoColumns(width);
}

void GalleryDelegate::layoutList(double width)
{
    begin(1, 0);
    for (size_t i = 0; i < records.size(); ++i) {
        sizes.emplace_back(width, 24);
        uncropped.emplace_back(width, 24);
    }
}

void GalleryDelegate::layoutSquares(double width, double side)
{
    // The popover is never so narrow that no column fits; one column is the least.
    const int columns = std::max(1, int(rnd(width / (side + 12))));
    begin(columns, 12);
    // The cells share what the gaps leave, so side is only a guide: at width 420 and side 80, 420
    // / 92 rounds to 5 columns, and (420 - 48) / 5 gives cells of 74.
    const double cell = std::floor((width - (columns - 1) * 12) / columns);
    for (const LibObject& item : records) {
        const auto [w, h] = pixelSize(item);
        sizes.emplace_back(cell, cell);
        uncropped.push_back(coverTarget({cell, cell}, w, h));
    }
}

void GalleryDelegate::layoutSingleColumn(double width)
{
    begin(1, 12);
    // A tall picture is cut at 1.2 times the width: at width 300, one of 100 by 200 would be 600
    // high, gets a cell of 300 by 360, and keeps 300 by 600 as its uncropped size.
    const double hmax = rnd(1.2 * width);
    for (const LibObject& item : records) {
        const auto [w, h] = pixelSize(item);
        const QSizeF cell(width, std::min(rnd(h / w * width), hmax));
        sizes.push_back(cell);
        uncropped.push_back(coverTarget(cell, w, h));
    }
}

// Places the items in pairs that share one height. The widths are split so that both pictures
// would be equally high, then the right one is snapped to 1 to 5 sixths of the row. At width 312,
// R is 300 and unit 50; with a square and a 200 by 100 picture, ta is 1 and tb 0.5, wb is 300 /
// 1.5 = 200, which is 4 units, wa is 100, and both are 100 high.
void GalleryDelegate::layoutTwoColumns(double width)
{
    begin(2, 12);
    const double R = width - 12;
    const double unit = rnd(R / 6);
    const size_t count = records.size();
    for (size_t i = 0; i + 1 < count; i += 2) {
        const auto [aw, ah] = pixelSize(records[i]);
        const auto [bw, bh] = pixelSize(records[i + 1]);
        const double ta = std::clamp(ah / aw, 0.33, 3.0);
        const double tb = std::clamp(bh / bw, 0.33, 3.0);
        double wb = rnd(R / (tb / ta + 1));
        const double n = std::clamp(unit > 0 ? rnd(wb / unit) : 1.0, 1.0, 5.0);
        wb = unit * n;
        const double wa = rnd(R - wb);
        const double H = std::min(rnd(ta * wa), 340.0);
        sizes.emplace_back(wa, H);
        sizes.emplace_back(wb, H);
        uncropped.push_back(coverTarget({wa, H}, aw, ah));
        uncropped.push_back(coverTarget({wb, H}, bw, bh));
    }
    if (count % 2 == 1) {
        const auto [w, h] = pixelSize(records.back());
        const double t = h / w;
        const double H = rnd(std::min(t * width, 180.0));
        const QSizeF cell(rnd(H / t), H);
        sizes.push_back(cell);
        uncropped.push_back(cell);
    }
}

// Fills rows of C items whose widths follow their aspect ratios, which gives the row one height.
// Widths snap to units of A / (6 * C), and the last item takes the rest so that the row ends
// flush. With 3 columns at width 384, A is 360 and u is 20; ratios 1, 1 and 2 give e as 90, 90 and
// 180, the first two snap to 100, the last gets 160, and all are 90 high.
void GalleryDelegate::layoutJustified(int columns, double width)
{
    const int C = std::max(1, columns);
    begin(C, 12);
    const double A = width - 12.0 * (C - 1);
    const int U = 6 * C;
    const double u = rnd(A / U);
    std::vector<double> ratios(size_t(C), 0.0);
    // Lays out n items that end at index last, with their ratios in the first n ratios.
    auto row = [&](size_t last, int n, double avail, bool full) {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += ratios[size_t(j)];
        double given = 0;
        for (int j = 0; j < n; ++j) {
            const double r = ratios[size_t(j)];
            const double e = avail * r / sum;
            double cw;
            if (j == n - 1) {
                cw = std::max(avail - given, u);
            } else {
                const double cells = std::min(u > 0 ? rnd(e / u) : 0.0, double(U - (C - 1)));
                cw = cells >= 1 ? u * cells : u;
            }
            given += cw;
            const QSizeF cell(cw, rnd(e / r));
            sizes.push_back(cell);
            const size_t index = last + 1 - size_t(n) + size_t(j);
            if (full) {
                uncropped.push_back(cell);
            } else {
                const auto [w, h] = pixelSize(records[index]);
                uncropped.push_back(coverTarget(cell, w, h));
            }
        }
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const auto [w, h] = pixelSize(records[i]);
        ratios[i % size_t(C)] = std::clamp(w / h, 0.33, 3.0);
        if (i % size_t(C) == size_t(C) - 1)
            row(i, C, A, true);
    }
    // The rest fills only its share of the width: 2 items left over from 3 columns get two thirds
    // of A. Their ratios already stand at the front of ratios, since the row began at a multiple
    // of C.
    const int rem = int(records.size() % size_t(C));
    if (rem != 0)
        row(records.size() - 1, rem, A * rem / C, false);
}

// With Shift held, the items between the focus and the clicked one are added: a click on 5 with
// the focus on 2 adds 2, 3 and 4. single is read before the set grows, and the focus moves only
// after the range has been taken from its old place.
QSet<int> GalleryDelegate::shouldSelectItems(QSet<int> proposed)
{
    const bool single = proposed.size() == 1;
    if (!proposed.isEmpty()) {
        const int p = *proposed.begin();
        if (p >= 0 && lastSelectedItem >= 0 && shiftIsDown()) {
            for (int i = std::min(p, lastSelectedItem); i < std::max(p, lastSelectedItem); ++i)
                proposed.insert(i);
        }
        if (single)
            setFocus(p);
    }
    return proposed;
}

void GalleryDelegate::refreshStatus()
{
    LibViewController* c = controller();
    if (c && collection && collection->window() == c->window())
        c->updateSelectionStatus(std::nullopt);
}

void GalleryDelegate::didSelectItems(const QSet<int>&)
{
    refreshStatus();
}

void GalleryDelegate::didDeselectItems(const QSet<int>&)
{
    setFocus(-1);
    refreshStatus();
}

std::optional<QString> GalleryDelegate::pasteboardWriterForItem(int index)
{
    if (index < 0 || size_t(index) >= records.size())
        return std::nullopt;
    // The popover goes out of the way as the drag begins, off the screen, and closes once the
    // drag has ended: a pop-up closed while the drag runs takes the pointer with it, and the
    // drag is lost.
    if (LibViewController* c = controller(); c && c->popover && c->popover->isVisible() && !popoverAside_) {
        // popoverAside_ must be empty to get here, so a further call during the same drag does not
        // record the place off the screen in popoverPlace_.
        popoverAside_ = c->popover;
        popoverPlace_ = c->popover->pos();
        c->popover->move(-30000, -30000);
    }
    GalleryItemView::startLibraryFolderAccess();
    GalleryItemView::scheduleLibraryFolderRelease(5.0);
    Telemetry::shared().trackCollapsing(QStringLiteral("lib:dragout"), Telemetry::Value::object());
    return records[size_t(index)].fileURL;
}

void GalleryDelegate::dragEnded()
{
    // The member is emptied first, so a second call does nothing. The popover is hidden before it
    // goes back to its old place and so does not flash up there.
    if (QPointer<QWidget> popover = std::exchange(popoverAside_, nullptr)) {
        popover->hide();
        popover->move(popoverPlace_);
    }
}

void GalleryDelegate::scrollerStyleChanged()
{
    applyLayout();
    collection->reloadData();
}

std::optional<QString> GalleryDelegate::itemURL(int index) const
{
    if (index < 0 || size_t(index) >= records.size())
        return std::nullopt;
    return records[size_t(index)].fileURL;
}

// Both cells are looked up before lastSelectedItem changes, and either may be missing. The old one
// is switched off first, so setting the same index again leaves it focused.
void GalleryDelegate::setFocus(int index)
{
    GalleryItemView* old = collection->itemAt(lastSelectedItem);
    GalleryItemView* now = collection->itemAt(index);
    if (old) {
        old->isFocused = false;
        old->updateLook();
    }
    lastSelectedItem = index;
    if (now) {
        now->isFocused = true;
        now->updateLook();
    }
}

// Both ends are included and cut to the existing items; from can be -1 when Shift+Home or
// Shift+End comes with nothing selected.
void GalleryDelegate::selectRange(int from, int to)
{
    QSet<int> items;
    for (int i = std::max(0, from); i <= std::min(to, numberOfItems() - 1); ++i)
        items.insert(i);
    collection->selectItems(items);
}

void GalleryDelegate::deselectRange(int from, int to)
{
    QSet<int> items;
    for (int i = from; i <= to; ++i)
        items.insert(i);
    collection->deselectItems(items);
}

// True means the key was used up, which includes an arrow that has nowhere to go. anchor is read
// before the selection changes, as didDeselectItems resets lastSelectedItem to -1; finish then
// puts the focus on the target.
bool GalleryDelegate::handleKey(const LibKeyEvent& event)
{
    const int code = event.keyCode;
    const bool command = event.modifiers.command;
    const bool shift = event.modifiers.shift;
    const int count = numberOfItems();
    const QSet<int> selected = collection->selectionIndexPaths();
    int anchor = lastSelectedItem;
    if (anchor < 0 && !selected.isEmpty()) {
        std::fputs("! we have selected items, but the lastSelectedItem is somehow negative!\n", stdout);
        std::fflush(stdout);
        anchor = *std::max_element(selected.begin(), selected.end());
    }
    auto finish = [&](int target, GalleryView::ScrollPosition position) {
        collection->scrollToItems({target}, position);
        setFocus(target);
        collection->setFocus(Qt::OtherFocusReason);
        refreshStatus();
    };
    const bool arrow = code == keys::LeftArrow || code == keys::RightArrow || code == keys::DownArrow || code == keys::UpArrow;
    if (arrow && !command) {
        if (count == 0 || selected.isEmpty())
            return true;
        const int delta = code == keys::LeftArrow ? -1 : code == keys::RightArrow ? 1 : code == keys::DownArrow ? itemsPerRow : -itemsPerRow;
        const int target = anchor + delta;
        if (target < 0 || target >= count)
            return true;
        if (!shift) {
            collection->deselectAll();
            collection->selectItems({target});
        } else {
            // The neighbour in the direction of travel tells whether Shift grows or shrinks the
            // range. If it is unselected, anchor to target is added. If it is selected, all from
            // anchor up to the item before target is dropped: with 3 per row, Down from 2 to 5
            // deselects 2, 3 and 4.
            const int probe = std::clamp(delta > 0 ? anchor + 1 : anchor - 1, 0, count - 1);
            if (!collection->selectionIndexPaths().contains(probe)) {
                selectRange(std::min(anchor, target), std::max(anchor, target));
            } else {
                const int back = std::clamp(delta > 0 ? target - 1 : target + 1, 0, count);
                deselectRange(std::min(anchor, back), std::max(anchor, back));
                if (collection->selectionIndexPaths().isEmpty())
                    collection->selectItems({target});
            }
        }
        finish(target, GalleryView::ScrollPosition::NearestEdge);
        return true;
    }
    const bool home = code == keys::Home || (command && code == keys::UpArrow);
    const bool end = code == keys::End || (command && code == keys::DownArrow);
    if (home || end) {
        if (count == 0)
            return false;
        const int target = home ? 0 : count - 1;
        if (!shift) {
            collection->deselectAll();
            collection->selectItems({target});
        } else {
            selectRange(std::min(anchor, target), std::max(anchor, target));
        }
        finish(target, home ? GalleryView::ScrollPosition::Top : GalleryView::ScrollPosition::Bottom);
        return true;
    }
    if (code == keys::A && command) {
        if (shift || event.modifiers.option)
            collection->deselectAll();
        else
            collection->selectAll();
        collection->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}
