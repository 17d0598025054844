#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QMarginsF>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>
#include <vector>

class GalleryDelegate;
class GalleryItemView;
class QMimeData;

// The library's collection view: one section of cells in rows, left to right, each at the
// size its delegate gives, with only the cells on screen made (and reused while scrolling).
// It keeps the selection, turns clicks into selection changes through the delegate, and
// drags the selected files out.
class GalleryView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScrollPosition { None, NearestEdge, Top, Bottom };

    explicit GalleryView(QWidget* parent = nullptr);
    ~GalleryView() override;

    // The data source and delegate (not owned).
    void setDelegate(GalleryDelegate* delegate) { delegate_ = delegate; }
    GalleryDelegate* delegate() const { return delegate_; }

    // Flow layout: the gap between rows, the reserved gap between cells of a row, the insets.
    double minimumLineSpacing = 12;
    double minimumInteritemSpacing = 12;
    QMarginsF sectionInset{8, 8, 8, 8};
    bool selectable = true;
    bool allowsMultipleSelection = true;

    // The width the rows may fill: the visible width inside the section insets.
    double availableWidth() const;

    // Asks the delegate for the count and the sizes again; the selection is cleared.
    void reloadData();
    int numberOfItems() const { return int(frames_.size()); }
    QRect frameForItem(int index) const;
    // The cell showing the item, when it is on screen.
    GalleryItemView* itemAt(int index) const;
    std::vector<GalleryItemView*> visibleItems() const;
    int indexOfItem(const GalleryItemView* cell) const;

    // The selection (programmatic changes tell the delegate nothing).
    QSet<int> selectionIndexPaths() const { return selection_; }
    void selectItems(const QSet<int>& items, ScrollPosition position = ScrollPosition::None);
    void deselectItems(const QSet<int>& items);
    void deselectAll();
    void selectAll();
    void scrollToItems(const QSet<int>& items, ScrollPosition position);
    void scrollToTop();

    // Clicks on cells (the cells pass their mouse events on).
    void itemMousePressed(GalleryItemView* cell, QMouseEvent* event);
    void itemMouseMoved(GalleryItemView* cell, QMouseEvent* event);
    void itemMouseReleased(GalleryItemView* cell, QMouseEvent* event);

    // What a drag of the selection carries: the file of each item the delegate gives a writer for.
    QList<QUrl> dragURLs();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void computeFrames();
    void updateScrollBars();
    void layoutVisible();
    void recycle(int index);
    void applySelectionLook(const QSet<int>& changed);
    void userSelect(const QSet<int>& proposed, bool extend);
    void userDeselect(const QSet<int>& items);
    void startDrag();

    GalleryDelegate* delegate_ = nullptr;
    std::vector<QRect> frames_;
    // The bottom edge of each item's row (rising down the list).
    std::vector<int> rowBottoms_;
    int contentHeight_ = 0;
    QSet<int> selection_;
    std::map<int, GalleryItemView*> visible_;
    std::vector<GalleryItemView*> pool_;
    QPoint pressPos_;
    int pressIndex_ = -1;
    bool pressDeferred_ = false;
    int laidOutWidth_ = -1;
};
