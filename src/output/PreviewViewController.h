#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class CtrlButton;
class CtrlDragOutView;
class CtrlHelper;
class ImageView;
class ImageViewNoHit;
class QLabel;

// The content of the preview thumbnail: the capture as a rounded thumbnail on a translucent
// panel, the button row below it (copy, save, edit, text recognition, upload, pin), the close
// button and the grip at the top in manual closing mode, and a tooltip that names the hovered
// button and its key. The thumbnail itself is a drag-out handle.
class PreviewViewController : public QWidget {
    Q_OBJECT
public:
    explicit PreviewViewController(QWidget* parent = nullptr);

    // A rounded surface of the panel: fill, outline and radius.
    struct Surface : QWidget {
        explicit Surface(QWidget* parent);
        QColor fill;
        QColor border;
        double borderWidth = 0;
        double radius = 12;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    Surface* vCurtain = nullptr;
    Surface* vBorder = nullptr;
    Surface* vEffect = nullptr;
    QWidget* viewBtnContainer = nullptr;
    QWidget* viewImgContainer = nullptr;
    ImageView* imgPreview = nullptr;
    CtrlDragOutView* dragOut = nullptr;
    CtrlButton* btnCopy = nullptr;
    CtrlButton* btnSave = nullptr;
    CtrlButton* btnEdit = nullptr;
    CtrlButton* btnOCR = nullptr;
    CtrlButton* btnUpload = nullptr;
    CtrlButton* btnPin = nullptr;
    CtrlHelper* ctrlHelperTooltip = nullptr;
    QLabel* labelTooltip = nullptr;
    QLabel* labelTooltipKey = nullptr;
    CtrlButton* btnClose = nullptr;
    ImageViewNoHit* viewGrip = nullptr;
    // The space above the thumbnail: 9 points in "auto" closing mode, 25 otherwise.
    int paddingTop = 25;
    // The width of the thumbnail's frame, set for every thumbnail.
    int containerWidth = 186;

    // Applies the closing mode, the light or dark colours and the upload button's visibility.
    void setupLook();
    // Empties the thumbnail and closes the thumbnail window.
    void clearAndClose();
    // Fills and shows the tooltip: the name, and the part from the first "(" as the key.
    void showTooltip(const QString& text);
    // How a tooltip text splits into the name and the key label (empty: no key label).
    static QStringList tooltipParts(const QString& text);
    // Lays the views out for the current size, padding and container width.
    void layoutViews();

    void clickCopy();
    void clickSave();
    void clickEdit();
    void clickUpload();
    void clickOCR();
    void clickPin();
    void clickClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CtrlButton* makeButton(const QString& icon, const QString& tooltip, void (PreviewViewController::*action)());
    void pointerAt(QPointF point);
};
