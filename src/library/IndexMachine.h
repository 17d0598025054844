#pragma once

#include "library/GrabData.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class ScreenLib;

// The library's indexer: scans the library folder for screenshots it does not know (or knows
// only in part), works through them one at a time in the background, and indexes the files the
// application saves.
class IndexMachine {
public:
    using Dict = std::map<QString, QString>;
    using StatusUpdate = std::function<void(qint64 processed, qint64 total, const QString& remaining, bool stopped)>;
    using OnReady = std::function<void(qint64 newCount, bool changed)>;

    explicit IndexMachine(ScreenLib* lib);
    ~IndexMachine();

    void scan(bool indexToo, OnReady onReady = {});
    void indexQueue();
    void indexFile(const QString& url, const Dict& dict);
    void reindexFile(const QString& url);
    void analyzeFile(const QString& url, const std::shared_ptr<GrabData>& rec, bool forced);
    qint64 dateFromFilename(const QString& url);

    // Empties the queue of files to index and its count (the library does it before a load).
    void clearQueue();
    // The files waiting to be indexed, in the order they will be taken.
    QStringList queuedURLs();

    static bool isScreenshotName(const QString& name);
    // The recognised text, "~" when none was found, the image is too small or time ran out;
    // nothing when recognition failed.
    static std::optional<QString> ocrText(const QImage& image);
    static QStringList ocrLanguages(const QString& primaryLanguage);
    static QString domainList(const QString& text);
    static QStringList paletteColors(const QImage& image);
    // The remaining-time text of a pass: processed, queued and elapsed seconds.
    static QString remainingText(qint64 processed, qint64 queued, qint64 elapsedSeconds);
    // How long one recognition may take, in seconds (100).
    static double ocrDeadline();
    // The program is ending: every pass stops after the file it is on, so that the end, which
    // waits for the work queue, does not wait for a whole folder.
    static void stopForExit();

    std::atomic<bool> indexInitiated{false};
    std::atomic<bool> indexInProgress{false};
    std::atomic<bool> scanInProgress{false};
    std::atomic<qint64> queuedFiles{0};
    std::atomic<qint64> availableFiles{0};
    std::atomic<qint64> processedFiles{0};
    std::atomic<bool> pleaseStop{false};
    std::atomic<qint64> indexStarted{0};
    // Set on the main thread by the popover; called on the main thread during a pass.
    StatusUpdate statusUpdate = [](qint64, qint64, const QString&, bool) {};

private:
    void scanBody(const QString& folder, bool indexToo, OnReady onReady);
    void pass();
    void progressReport();
    void endOfPass();
    void endRefusedPass();
    std::optional<QString> popFile();

    ScreenLib* lib_;
    std::mutex scanLock;
    std::mutex queueLock; // guards filesQueue
    std::deque<QString> filesQueue;
};
