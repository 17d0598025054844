#pragma once

#include "library/GrabData.h"
#include "library/LibKeyEvent.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class GalleryItemView;
class GalleryView;
class LibViewController;

// The gallery's items (newest first), the size of each cell for the chosen layout, the
// focused item, and the gallery's selection keys, Shift-clicks and drag-out.
class GalleryDelegate : public QObject {
    Q_OBJECT
public:
    explicit GalleryDelegate(GalleryView* collection);
    ~GalleryDelegate() override;

    QPointer<GalleryView> collection;
    std::vector<QSizeF> sizes;
    std::vector<QSizeF> uncropped;
    std::vector<LibObject> records;
    int lastSelectedItem = -1;
    int itemsPerRow = 2;

    // Data source and delegate of the collection view.
    int numberOfItems() const { return int(records.size()); }
    QSizeF sizeForItem(int index) const;
    virtual void configureItem(GalleryItemView* item, int index);
    QSet<int> shouldSelectItems(QSet<int> proposed);
    void didSelectItems(const QSet<int>& items);
    void didDeselectItems(const QSet<int>& items);
    std::optional<QString> pasteboardWriterForItem(int index);
    // A drag of items has ended: the popover that made way for it closes.
    void dragEnded();
    void scrollerStyleChanged();

    virtual bool handleKey(const LibKeyEvent& event);
    virtual void setFocus(int index);
    virtual std::optional<QString> itemURL(int index) const;
    virtual void applyLayout();
    virtual void layoutTwoColumns(double width);
    virtual void layoutJustified(int columns, double width);
    virtual void layoutSquares(double width, double side);
    virtual void layoutSingleColumn(double width);
    virtual void layoutList(double width);

    // The cover size of a picture for a cell: its own aspect, at least the cell in both directions.
    static QSizeF coverTarget(QSizeF cell, double w, double h);
    // Whether the Shift key is down now (tests set it).
    static std::function<bool()> shiftIsDown;

private:
    LibViewController* controller() const;
    void begin(int perRow, double lineSpacing);
    void refreshStatus();
    void selectRange(int from, int to);
    void deselectRange(int from, int to);

    // The popover put aside for a drag, and where it was.
    QPointer<QWidget> popoverAside_;
    QPoint popoverPlace_;
};
