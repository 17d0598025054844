#pragma once

#include "library/ThumbnailGenerator.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class GalleryView;
class QAction;
class QMenu;

// One cell of the library gallery: a thumbnail tile ("image") or a list row with a file icon
// and the file name ("text"); it draws the selection and focus marks, carries the item's
// context menu and turns a double click into the library's default action.
class GalleryItemView : public QWidget {
    Q_OBJECT
public:
    enum class Gravity { ResizeAspectFill, ResizeAspect, Left };

    explicit GalleryItemView(QWidget* parent = nullptr);
    ~GalleryItemView() override;

    ThumbnailGenerator::RequestPtr request;
    ThumbnailGenerator* qlGenerator;
    std::optional<QString> url;
    QPointer<QAction> menuDelete;
    QPointer<QAction> menuCopyFiles;
    QString type = QStringLiteral("image");
    bool isFocused = false;
    double lastClick = 0;
    QPointer<GalleryView> collection;

    // What the cell's layers show (the picture, its tint and the list row's text).
    struct Layer {
        QImage contents;
        Gravity gravity = Gravity::ResizeAspectFill;
        QColor background = Qt::transparent;
        double borderWidth = 1;
        QColor borderColor = QColor::fromRgbF(0, 0, 0, 0.2);
        double cornerRadius = 6;
    } layer;
    struct Gap {
        QRectF frame;
        bool hidden = false;
        double borderWidth = 0;
        QColor borderColor;
        QColor fill = Qt::transparent;
        double cornerRadius = 4;
    } lgap;
    struct Text {
        QRectF frame;
        bool hidden = true;
        QString string;
        QColor color;
    } ltext;

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QMenu* contextMenu() const { return menu_; }

    virtual void setUrl(const QString& url, const QColor& clr, double w, double h, const QString& type);
    virtual void setImage(const std::optional<QImage>& img, const QColor& clr);
    virtual void updateLook();
    virtual void onDoubleClick();
    void prepareForReuse();
    // Runs before the context menu opens: selects this item, counts the selection in the titles.
    void menuWillOpen();

    void actionQuickLook();
    void actionGlimra();
    void actionOpen();
    void actionFinder();
    void actionCopy();
    void actionCopyFiles();
    void actionPin();
    void actionDelete();

    // The library folder stays open for reading 5 s after its last use.
    static void startLibraryFolderAccess();
    static void scheduleLibraryFolderRelease(double after);
    static void stopLibraryFolderAccess();
    static bool libraryFolderAccessOpen();

    // The rectangle of the picture inside the cell for its gravity.
    static QRectF contentsRect(QSizeF image, QRectF bounds, Gravity gravity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildMenu();
    void itemAction(const QString& action, bool withSender);
    void cancelRequest();

    QMenu* menu_ = nullptr;
    bool selected_ = false;
};
