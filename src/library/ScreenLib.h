#pragma once

#include "library/DataLayer.h"
#include "library/GrabData.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class IndexMachine;
class QObject;

// The screenshot library of one folder: its records, the file behind them and the indexer that
// feeds them. Made and held through shared pointers so that work queued for later keeps it alive.
class ScreenLib : public std::enable_shared_from_this<ScreenLib> {
public:
    using Record = std::shared_ptr<GrabData>;

    static std::shared_ptr<ScreenLib> create(const QString& folder);
    ~ScreenLib();

    // The application's library: made for the first folder, re-pointed for the next.
    static std::shared_ptr<ScreenLib> shared();
    static std::shared_ptr<ScreenLib> open(const QString& folder);
    static void resetShared();

    // The key text the record file is sealed with; the same for every library of the installation.
    // It may wait on the keyring: never on the main thread. status as Provisioned::libraryKey.
    static QString provisionedKey(int* status = nullptr);
    // The library has no key to open its file with (not read yet, or refused by the keyring).
    bool keyMissing();

    void load();
    void changeFolder(const QString& folder);
    qint64 liveCount();
    // Moves the files of the given paths to the Trash and drops their records.
    void deleteURLs(const QStringList& urls);
    void rebuildFilenameIndex();
    // Caller holds recLock.
    std::optional<size_t> getIndByFilename(const QString& name);
    Record record(const QString& filename);
    void add(const Record& rec);
    void dedup();
    bool syncWithDisk(const QSet<QString>& names);
    void save();
    std::vector<LibObject> convertToLibObjects(const std::vector<Record>& recs);
    std::vector<LibObject> search(const QString& query);

    QString folder() const;
    IndexMachine* indexMachine() const { return indexMachine_.get(); }
    bool loaded() const { return loaded_; }
    // A copy of the record list, in list order.
    std::vector<Record> recordsSnapshot();
    // Sorts the list by "ts", oldest first, keeping the order of equal times (caller holds recLock).
    void sortRecordsLocked();

    std::function<void()> onLoadStart = [] {};
    std::function<void()> onLoadEnd = [] {};
    // Runs in a whole rewrite between its snapshot of the list and its write, with the file held
    // (empty in the program; tests act in that gap with it).
    std::function<void()> rewriteSnapshotTaken;
    // The popover controller that attached itself.
    QObject* libController = nullptr;

    DataLayer data;
    std::mutex recLock;
    std::vector<Record> records;
    QHash<QString, size_t> filenames;

private:
    explicit ScreenLib(const QString& folder);
    // key is the one read for this load, when the library had none.
    void loadStep(const QString& key);
    // Puts the records that could not be sealed back into the list and writes those it can seal
    // now (caller holds recLock).
    void keepUnsealedLocked();
    std::optional<size_t> linearSearch(const QString& lowered) const;

    std::unique_ptr<IndexMachine> indexMachine_;
    std::atomic<bool> loaded_{false};
    // The list holds what a reading of the current folder gave (guarded by recLock).
    bool listIsOfFolder_ = false;
    // Records added while there was no key, not yet in the file (guarded by recLock).
    std::vector<Record> unsealed_;
};
