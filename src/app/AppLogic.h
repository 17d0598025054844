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
#include <mutex>
#include <optional>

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
    std::optional<QImage> imgPrecompiled;
    std::optional<QImage> imgSource;
    // The pixel copy of imgSource (B, G, R, A bytes, rows from the top) and its row stride;
    // read and replaced only under lockImageData.
    std::optional<QByteArray> pixels;
    qsizetype bytesPerRow = 0;
    QString latestVersion;
    QString currentCursor = QStringLiteral("default");
    std::optional<QDateTime> screenshotDate;
    std::map<QString, QString> metadata;
    std::function<void()> notificationAction = [] {};
    QPointer<QWidget> winMain;
    QPointer<QWidget> winPreferences;
    QPointer<QWidget> wcPreview;
    QString lastActiveScreen; // name of the screen the editor was on when last hidden
    double lastActiveTime = 0;
    bool hideWhenExitFS = false;
    QString currentSelectionMode;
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

    // ---- Text and QR recognition (AppLogicOcr.cpp) ------------------------------------------
    // Lets the user select an area of the screen and copies its QR code's message or its text.
    void instantOCR(const QString& method);
    // Recognises the editor's current selection and copies the result.
    void ocrSelection();
    // The result step of both commands, on the main thread: the text as recognised (empty when
    // nothing was found) and what to run once a text is known to be there.
    void ocrResult(const QString& text, const std::function<void()>& onReady);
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

private:
    AppLogic();
    void create();

    QPointer<QWidget> cursorTarget_;
};
