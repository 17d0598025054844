#pragma once

#include <QWidget>

class CtrlRadioImage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

// The General pane: window backgrounds, saving, scrolling capture, starting at login, what an
// area capture opens and what follows every capture. Each control writes its setting at once.
class PrefViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefViewController(QWidget* parent = nullptr);

    CtrlRadioImage* riWallpaper = nullptr;
    CtrlRadioImage* riTransparent = nullptr;
    CtrlRadioImage* riSolid = nullptr;
    CtrlRadioImage* riTrimmed = nullptr;
    QLineEdit* tfSolidColor = nullptr;
    QLabel* labelSolidColor = nullptr;
    QRadioButton* rbSaveFormatPNG = nullptr;
    QRadioButton* rbSaveFormatAuto = nullptr;
    QCheckBox* cbDownscale = nullptr;
    QLineEdit* tfScrollingMax = nullptr;
    QSlider* slScrollingSpeed = nullptr;
    QCheckBox* cbLunchAtStartup = nullptr;
    QPushButton* btnSaveFolder = nullptr;
    QRadioButton* rbAreaEditor = nullptr;
    QRadioButton* rbAreaPreview = nullptr;
    QComboBox* ddlThumbnailClosing = nullptr;
    QCheckBox* cbAfterGrabShow = nullptr;
    QCheckBox* cbAfterGrabCopy = nullptr;
    QCheckBox* cbAfterGrabSave = nullptr;
    QPushButton* btnHelpSaveFormat = nullptr;
    QPushButton* btnHelpWindowBG = nullptr;

    void loadSettings();
    void riWinBackground(int tag);
    void updateSolidColor();
    void clickSaveFolder();
    void changeSaveFormat();
    void changeDownscale();
    void updateScrollingMax();
    void updateScrollingSpeed();
    void updateLunchAtStartup();
    void updateAfterGrabShow();
    void updateAfterGrabCopy();
    void updateAfterGrabSave();
    void changeAreaCropBehavior();
    void selectThumbnailClosing();
    void helpSaveFormat();
    void helpWindowBG();

    // The colour text as stored: "#" and six upper-case hex digits; none when it is no colour.
    static std::optional<QString> normalizedColor(const QString& typed);
    // The scrolling limit as stored: the digits of the text, between 10 and 400000.
    static qint64 scrollingMaxOf(const QString& typed);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Keeps at least one after-capture action on: the named one is turned on when none is.
    void keepOneAfterGrab(const QString& fallback);
};
