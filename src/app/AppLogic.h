#pragma once

#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app/HeldImage.h"
#include "capture/PackedImage.h"
#include "capture/PixelSnapshot.h"
#include "foundation/Rect.h"
#include "foundation/Telemetry.h"

class MainWindowController;
struct KeyEvt;
class QScreen;
class QUrl;
class SharedImage;
namespace layers {
class Layer;
}

// The application controller: owns the current image and runs every user command. One shared
// instance, created at its first use. Its sources are split by command group
// (AppLogic.cpp, AppLogicStartup.cpp, AppLogicHelpers.cpp, ...); each group below names its file.
class AppLogic {
public:
    static AppLogic& shared();
    // Whether the shared instance exists yet (reading it would create it).
    static bool exists();
    // Drops the shared instance (tests); the next use creates it afresh.
    static void resetShared();
    // Closes the windows the controller owns: the thumbnail and the pins.
    ~AppLogic();

    // What follows a capture; absent means that the after-capture settings decide.
    struct AfterGrab {
        bool copy = false;
        bool save = false;
        bool edit = false;
        bool thumbnail = false;
        bool upload = false;
        bool pin = false;
    };

    // ---- State (AppLogic.cpp) ---------------------------------------------------------------
    QString colorDisplayString = QStringLiteral("#FFFFFF");
    QString colorCopyString = QStringLiteral("#FFFFFF");
    QColor colorValue = QColor::fromRgbF(1, 1, 1, 1);
    QString tempFolder;
    std::map<QString, QCursor> cursors;
    QString openedURL;
    // The working image (the capture as loaded, or the part of it a crop keeps) and the capture as
    // loaded. While the program is idle their pixels may rest packed (see restImage); reading
    // either brings them back.
    HeldImage imgPrecompiled;
    HeldImage imgSource;
    // The pixel copy of imgSource (B, G, R, A bytes, rows from the top) and its row stride;
    // read and replaced only under lockImageData. Readers keep their own reference to the copy.
    std::shared_ptr<const PixelSnapshot> pixels;
    qsizetype bytesPerRow = 0;
    QString latestVersion;
    QString currentCursor = QStringLiteral("default");
    std::optional<QDateTime> screenshotDate;
    std::map<QString, QString> metadata;
    std::function<void()> notificationAction = [] {};
    QPointer<QWidget> winMain;
    QPointer<QWidget> winPreferences;
    QPointer<QWidget> wcPreview;
    QPointer<QScreen> lastActiveScreen; // the screen the editor was on when last hidden
    double lastActiveTime = 0;
    bool hideWhenExitFS = false;
    QString currentSelectionMode;
    // Whether currentSelectionMode names the armed tool rather than an active annotation.
    bool selectionModeFromTool = false;
    bool cursorUpdating = true;
    QPointer<QWidget> winOverlay;
    std::mutex lockImageData;
    int saveAttempts = 0;
    std::optional<QString> folderWithAccessURL;
    QString lastOCROriginal;
    std::map<qint64, QPointer<QWidget>> pins;

    // ---- Start-up (AppLogicStartup.cpp) -------------------------------------------------------
    // The cursor images and their hot spots, in the order they are made.
    struct CursorImage {
        const char* key;
        const char* image;
        int hotX;
        int hotY;
    };
    static const std::vector<CursorImage>& cursorTable();
    // Compares the stored "activeAppVersion" with the running version code and records it.
    void compareVersions(qint64 runningCode);

    // ---- Settings migration and helpers (AppLogicHelpers.cpp) ---------------------------------
    void migrateSettings(qint64 fromVersion);
    bool gotoUploads(const QString& method);
    // The code of the uploads page: "<unix time>.<prefix number>.<check>".
    static QString uploadsCode(const QString& token, const QString& linkSalt, qint64 unixTime, int randomDigit);
    void setCursor(const QString& cursor, bool dontRepeat = false);
    // The widget whose cursor setCursor changes (the editor's canvas).
    void setCursorTarget(QWidget* target) { cursorTarget_ = target; }
    QWidget* cursorTarget() const { return cursorTarget_; }
    void newVersionFound(const std::optional<QString>& version);
    void showFirstHideHint();

    // ---- Capture commands and the after-capture step (AppLogicCapture.cpp) ---------------------
    void grabScreenshot(const QString& mode, const QString& method, std::optional<AfterGrab> then = std::nullopt);
    void grabScrolling(int direction, const QString& method, std::optional<AfterGrab> then = std::nullopt);
    void grabScrollingManual(const QString& method, std::optional<AfterGrab> then = std::nullopt);
    void afterGrab(const QString& mode, const std::optional<QString>& method, const QImage& image,
                   std::optional<AfterGrab> then);
    void runAfterGrab(const AfterGrab& then, const QString& method);
    // The answer to the one-time question (1 "Open Editor", 2 "Show Preview"), then the capture
    // it held back goes on.
    void storeCaptureModeChoice(int answer, const QString& mode, const std::optional<QString>& method,
                                const QImage& image, std::optional<AfterGrab> then);
    // Where the preview thumbnail goes when no area is remembered: the image's size in points
    // with its top-right corner at the pointer.
    static QRectF thumbnailFallbackRect(QSize pixelSize, double scale, QPointF pointer);
    // The roads that later parts of the program fill in; until then they are not taken.
    static void setSaveHandler(std::function<void(bool quiet, bool dontHide)> handler);
    static void setScrollingCapture(std::function<bool()> permissionsGranted,
                                    std::function<void(int direction, std::function<void(QImage)>)> start);
    static void setManualScrollingCapture(std::function<void(std::function<void(QImage, QRectF)>)> start);
    // What an idle program does not need (memory kept for the next capture, the hidden editor's
    // native window and its backing store, the raw pixels of the current image, which then rest
    // packed until they are read) goes back to the system once this long has gone by
    // without a capture's memory being kept or the editor being hidden; each starts the wait again.
    static constexpr double kIdleReleaseSeconds = 60.0;
    void releaseMemoryWhenIdle();

    // ---- The current image at rest (AppLogicRest.cpp) -------------------------------------------
    // With the editor hidden, packs the current image losslessly on the work queue, then lets every
    // raw copy of its pixels go (the holds, the pixel copy, the canvas's screenshot layer). Nothing
    // rests when the packing fails, when the image changed or the editor came back meanwhile, or
    // when something else still holds the pixels (freeing nothing then).
    void restImage();
    // Gives resting pixels back to every holder, byte for byte as they were; true when nothing
    // rests any more. Any read of the current image calls it first.
    bool wakeImage();
    bool imageResting() const { return resting_.has_value(); }

    // ---- Image intake and copy (AppLogicImage.cpp) ------------------------------------------
    bool loadImage(const QImage& imgSource, bool soft);
    void copyPixels();
    // The colour read-out for the point under the pointer, once the pixel copy is there.
    void refreshColorUnderPointer();
    void loadFromClipboard(const QString& method);
    bool openImage(const QString& file);
    // The same for a path in the system's own bytes (a name need not be UTF-8).
    bool openNativeImage(const QByteArray& file);
    // A library item's picture on the clipboard (the completion hears whether it was copied).
    void copyImageFile(const QString& url, std::function<void(bool copied)> completion = {});
    // A file of the library was written again: its old thumbnail goes and the gallery shows it
    // anew (from any thread).
    static void libraryFileSaved(const QString& url);
    // The library popover's controller takes the library made for a newly chosen folder.
    static void attachLibraryController();
    // Tells the user why a file handed to the program did not open (missing, a folder, not a
    // regular file, not a picture).
    static void reportUnopenedFile(const QString& path);
    static void reportUnopenedNativeFile(const QByteArray& path);
    bool droppedImageAt(const QString& file, double x, double y);
    void copyImage(bool selection, bool dontHide);
    // The state the pixel analysis reads (taken under lockImageData): the capture as loaded, and
    // (AppLogicShown.cpp) the capture as the canvas shows it, every concealed area concealed.
    CurrentImage capturedImage();
    CurrentImage currentImage();
    // The working image and a part of the capture as loaded (top-left pixels, clipped to it) with
    // every concealed area painted over them as the canvas shows it: what the roads that hand out
    // the picture's pixels or text read. None without an image or when the part is empty.
    std::optional<QImage> shownWorkingImage();
    std::optional<QImage> shownCapturePart(const QRect& part);
    // The working image as the final render shows it (no backdrop) without the annotation whose
    // layer is left out; the active annotation stays active.
    std::optional<QImage> renderedWorkingImage(layers::Layer* leftOut);
    // Hands the working image's size and the crop rectangle to the pixel analysis; every change of
    // imgPrecompiled or Framer.crop (a load, a crop, an uncrop) calls it.
    void publishImageState();
    // The "defaultTool" setting as a tool's class name ("arrow" → "ObjArrow"); empty for none.
    static QString startTool(const QString& setting);
    // The zoom a full load opens at: the fit zoom capped at 1, raised to 0.8 or 1.0 when the
    // image fits the canvas there and the large window is preferred.
    static double openingZoom(double fitZoom, QSizeF image, QSizeF area, bool preferLarge);

    // ---- Save commands (AppLogicSave.cpp) ------------------------------------------------------
    // Saves the current image: into the default folder, or through the panel for an opened file.
    void saveImage(bool quiet, bool dontHide);
    void saveToFolder(const QString& folder, bool quiet, bool dontHide);
    // Renders and names on the main thread, then encodes and writes on the work queue.
    void writeImage(const QString& folder, const std::optional<QString>& scopedURL, bool quiet);
    void backgroundSaveProcess(const std::optional<QString>& url, const std::optional<QString>& scopedURL, bool quiet);
    static void indexSavedFile(const std::optional<QString>& url, const std::map<QString, QString>& metadata);
    void saveImageAs(const std::optional<QString>& folder, const QString& name);
    void saveGIF(const QImage& img1, const QImage& img2, double delay, const std::optional<QString>& urlFolder);
    // The menus' Print: the rendered image on one page.
    void printImage();
    // The usage properties of the current image, with the extra entries merged in.
    Telemetry::Value imageUsageProperties(const Telemetry::Value& extra = Telemetry::Value::object()) const;

    // ---- Editor window, activation and read-outs (AppLogicEditor.cpp) ----------------------
    void show();
    void hide();
    void activate();
    void showPreview(const QImage& image, double x, double y, double width, double height);
    void sizeEditorWindow();
    void placeEditorWindow();
    void setSelectionMode(const QString& mode);
    void selectCropTool();
    void refreshToolSettings();
    void identifyColor(bool darkest, double x, double y);
    void colorValueChanged();
    void refreshStatusBar();
    void quitOrClose(const QString& method);
    void selectDefaultFolder(std::function<void(const QString&)> whenReady = {});
    // The "Open Image" panel; a chosen file is opened in the editor.
    void openImageDialog();
    // The editor first, then the panel a moment later (the menus' "Open File").
    void showThenOpenImageDialog();
    void showUpdateAvailable();
    // The editor's content size in points for an image (pixels) at a device-pixel ratio on a
    // screen of the given size in points (none: no screen).
    static QSizeF editorContentSize(QSizeF image, double dpr, std::optional<QSizeF> screen, bool preferLarge);
    // The window's top-left corner on a screen's available area: centred across, a little above
    // the middle.
    static QPointF editorWindowOrigin(const QRectF& visibleFrame, QSizeF frame);
    // The read-out texts: "1280×720" + hair space + unit, and the zoom in whole percent.
    static QString sizeText(double width, double height, double divisor, const QString& unit);
    static QString zoomText(double zoom);
    // What the editor's window and content controllers are for the controller.
    MainWindowController* windowController() const;

    // ---- Selection commands (AppLogicSelection.cpp) --------------------------------------------
    // The crop tool's selection as an annotation object of the kind, as a concealed (erased) area,
    // or measured by two rulers along its edges. Nothing without a selection.
    void imprintSelection(const QString& type, const KeyEvt& key);
    void eraseSelection();
    void imprintSelectionSize();

    // ---- Pin and pixel-unit commands (AppLogicPin.cpp) ----------------------------------------
    // Pins the rendered image: over the editor when it is shown, else over the thumbnail, else
    // mid-screen (or at the point given).
    void pinImage(std::optional<QPointF> mid = std::nullopt);
    // Opens a pin for the picture centred on the point (global points, origin top left).
    void pinImage(const QImage& img, QPointF mid);
    // Pins the picture of a file, mid-screen; the current image stays as it is.
    void pinImage(const QUrl& url);
    // Sizes in image pixels (true) or points, everywhere at once.
    void setRealPixels(bool on);

    // ---- Crop, tools and image edits (AppLogicCrop.cpp) ----------------------------------------
    // The crop tool's selection cut from a render with backdrop margins, or from the image as
    // loaded without one; the current image while the crop tool is off. Concealed areas stay
    // concealed in either.
    std::optional<QImage> preCrop(const std::optional<QImage>& image);
    void cropToSelection(bool dontRepaint);
    // Makes a part of the image as loaded (top-left origin) the current image; false, with
    // nothing changed, when the part holds no pixel of it.
    bool cropAbsolute(const Rect& absolute);
    bool uncrop();
    void selectTool(const QString& tool, const QString& method);
    void rasterize();
    void cutoutSelection(const QString& method);
    void addCapture();
    // Adds the picture as an image annotation beside the current image and its other pictures,
    // top-aligned, then widens the canvas and fits the view to it. Nothing without an image.
    bool insertImageObject(const QImage& image);
    void toggleBackdrop(const QString& method);
    // A selection of the current image as a rectangle of the image as loaded.
    static Rect selectionInLoadedImage(const Rect& selection);
    // The tool bar's item for a tool ("ObjConceal" → "blur").
    static QString toolbarItemName(const QString& tool);

    // ---- Text and QR recognition (AppLogicOcr.cpp) ------------------------------------------
    // Lets the user select an area of the screen and copies its QR code's message or its text.
    void instantOCR(const QString& method);
    // Recognises the editor's current selection and copies the result.
    void ocrSelection();
    // The result step of both commands, on the main thread: the text as recognised (empty when
    // nothing was found) and what to run once a text is known to be there.
    void ocrResult(const QString& text, const std::function<void()>& onReady);
    // The result step when the recogniser failed: the user learns why, nothing is copied.
    void ocrFailed(const QString& reason);
    // Puts the text on the clipboard and gives the notice whose button switches the line breaks.
    void copyOCRText(const QString& text, bool withBreaks);
    void cutOCRBreaks();
    void addOCRBreaks();
    // Puts a read-out on the clipboard, hides the editor and gives a notice that brings it back.
    void copyText(const QString& text, const QString& title, const QString& subtitle,
                  std::optional<QColor> color = std::nullopt);
    // The editor's selections may not be larger than this for recognition.
    static constexpr int kOcrMaxWidth = 6000;
    static constexpr int kOcrMaxHeight = 3000;
    // The text of a notice about a recognised text: one line, at most 120 characters.
    static QString ocrPreview(const QString& text);

    // ---- Upload commands and the companion link (AppLogicUpload.cpp) -------------------------
    // Sends the rendered image where "uploadMode" says: the own service, S3 or the companion.
    void uploadImage();
    // The completions of the S3 and own-service uploads, on the main thread; an empty error
    // means success, and then link holds the link (or, for S3 without sharing, a message).
    void s3UploadCompleted(const QString& link, const QString& error, bool isLink = true);
    void ownServiceUploadCompleted(const QString& link, const QString& error);
    // The answers of the companion upload program ("brax/connect", "brax/ready", ...). A result
    // is believed only when it opens with the companion key and is less than 30 s old.
    void braxCommand(const QString& command, const std::optional<QString>& value);
    // Opens an http(s) link with the desktop's handler; anything else opens nothing.
    static bool openLink(const QString& link);
    // A link or message for a notice: at most 100 characters, then "...".
    static QString shortened(const QString& text);
    // The result text of a sealed companion answer: none when it does not open with the key, has
    // no time or is 30 s or more away from now (either way).
    static std::optional<QString> braxResult(const QString& sealed, const QString& key, double nowSeconds);

    // ---- Link commands (AppLogicLinks.cpp) ------------------------------------------------------
    // Runs one glimra:// link: the permission question where the command needs it, "then", and
    // the command. value is the text after the link's first "=", query its query items.
    void handleURLCommand(const QString& url, const QString& host, const QString& path, const QString& command,
                          const std::optional<QString>& value, const std::map<QString, QString>& query);
    // The follow-up a "then" query asks for; none without one. unknown is set when no word of it
    // was understood.
    static std::optional<AfterGrab> thenParameter(const std::map<QString, QString>& query, bool* unknown);
    // The usage event every link that reaches the program sends, the companion's ones too.
    static void trackLinkEvent(const QString& command);
    // Runs the command when links may run commands ("allowDeeplinks"); otherwise asks first and
    // keeps the answer.
    static void withLinkPermission(const QString& command, std::function<void()> run);
    // Whether the command is one the link interface offers.
    static bool knownLinkCommand(const QString& command);
    // What the library popover does with a search from a link, and with a rescan; set by the library.
    static void setLibraryLinkHandlers(std::function<void(const QString& search)> search,
                                       std::function<void()> rescanAndRefresh);
    // The command itself, once it may run.
    void runLinkCommand(const QString& command, const std::optional<QString>& value,
                        const std::map<QString, QString>& query);

private:
    AppLogic();
    void create();

    QPointer<QWidget> cursorTarget_;
    // The working image as the image conversion reads it from other threads.
    std::shared_ptr<SharedImage> workingShared_;
    // What the pixel analysis reads besides the pixels, under lockImageData.
    CurrentImage published_;
    // The image the next pixel copy is made from (the newest load), under lockImageData.
    QImage pixelSource_;
    // The pixel copy with the concealed areas concealed, the copy it was made from and what it
    // conceals (ObjConceal::concealedStamp), under lockImageData; empty without a concealed area.
    struct ShownPixels {
        std::shared_ptr<const PixelSnapshot> pixels;
        std::weak_ptr<const PixelSnapshot> from;
        QString stamp;
    };
    ShownPixels shown_;

    // The packed pixels of the current image while it rests.
    struct RestingImage {
        PackedImage source;
        std::optional<PackedImage> working; // none: the working image is the capture as loaded
        bool screenshotIsWorking = false;   // which of the two the canvas shows
    };
    std::optional<RestingImage> resting_;
    // The pixels back in every hold: the capture as loaded, the working image, the pixel copy and
    // the canvas's screenshot (the working image or the capture).
    void giveBack(const QImage& source, const QImage& working, bool screenshotIsWorking);
    // A new image replaces a resting one: its packed pixels go, and a rest under way is called off.
    void forgetRest();
    void finishRest(quint64 turn, QImage source, QImage working, std::optional<PackedImage> packedSource,
                    std::optional<PackedImage> packedWorking);
};
