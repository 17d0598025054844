/*
 * Keeps the library's records in memory, oldest first, and mirrors them in a record file of sealed
 * lines. A load reads the file on a worker thread, drops duplicates, sorts, and indexes the
 * records by lower-case file name. After that, add appends or merges records, syncWithDisk
 * compares them with the files present, and search and deleteURLs work on the same list. recLock
 * guards the list, its index and the records waiting for a key, while save works from a snapshot
 * so that the lock is free during the slow write.
 */
#include "library/ScreenLib.h"

#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "library/IndexMachine.h"
#include "platform/keychain/Keychain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringMatcher>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {

std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

// To be used only with sharedMutex held.
std::shared_ptr<ScreenLib>& sharedSlot()
{
    static std::shared_ptr<ScreenLib> lib;
    return lib;
}

// Caps what is searched and counted, not what is stored. A negative setting counts as 0.
qint64 libLimit()
{
    return std::max<qint64>(0, Settings::shared().getInt(QStringLiteral("libLimit"), 10000));
}

// Off unless the setting says otherwise. load, add and save all return early while it is off.
bool libEnabled()
{
    return Settings::shared().getBool(QStringLiteral("libEnabled"), false);
}

void printDiagnostic(const QString& line)
{
    const QByteArray bytes = (line + '\n').toUtf8();
    std::fputs(bytes.constData(), stdout);
    std::fflush(stdout);
}

// Queued even when called from the main thread, so the function runs after the caller has returned
// to the event loop. Without an application object it is dropped.
void onMainThread(std::function<void()> fn)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

// The way to make a library: load and deleteURLs call shared_from_this, which needs an owning
// shared pointer. The index machine gets a plain pointer back, so it is made once the object
// exists and is owned by it.
std::shared_ptr<ScreenLib> ScreenLib::create(const QString& folder)
{
    std::shared_ptr<ScreenLib> lib(new ScreenLib(folder));
    lib->indexMachine_ = std::make_unique<IndexMachine>(lib.get());
    return lib;
}

// The key is read by the first load, off the main thread: the keyring may wait on a prompt.
ScreenLib::ScreenLib(const QString& folder) : data(folder, QString())
{
    setLibFolderURLString(folder);
}

// Defined here, where IndexMachine is a complete type, as its unique_ptr needs for deletion.
ScreenLib::~ScreenLib() = default;

// Hands out a copy of the pointer, so a caller's library stays alive after resetShared.
std::shared_ptr<ScreenLib> ScreenLib::shared()
{
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

// The first call creates the library and returns it without calling load(), which is left to the
// caller. Later calls switch the existing one to the folder, which does load, even when the folder
// is the same.
std::shared_ptr<ScreenLib> ScreenLib::open(const QString& folder)
{
    std::shared_ptr<ScreenLib> lib;
    {
        std::lock_guard lock(sharedMutex());
        if (!sharedSlot()) {
            sharedSlot() = create(folder);
            return sharedSlot();
        }
        lib = sharedSlot();
    }
    // Done after sharedMutex is released, so that shared() need not wait for the folder change.
    lib->changeFolder(folder);
    return lib;
}

void ScreenLib::resetShared()
{
    std::lock_guard lock(sharedMutex());
    sharedSlot().reset();
}

QString ScreenLib::provisionedKey(int* status)
{
    return Provisioned::libraryKey(status);
}

bool ScreenLib::keyMissing()
{
    std::lock_guard lock(recLock);
    return data.key().isEmpty();
}

QString ScreenLib::folder() const
{
    return QFileInfo(data.url()).absolutePath();
}

void ScreenLib::changeFolder(const QString& folder)
{
    setLibFolderURLString(folder);
    {
        std::lock_guard lock(recLock);
        data.setFolder(folder);
        data.clear();
        // Tells loadStep that the list still belongs to the former folder and has to be replaced,
        // even if the new folder has no record file.
        listIsOfFolder_ = false;
        // Records waiting for a key belong to the former folder and must not be written into the
        // new one's file.
        unsealed_.clear();
    }
    load();
}

void ScreenLib::load()
{
    if (!libEnabled())
        return;
    loaded_ = false;
    onLoadStart();
    // Held by the queued work, so the library cannot be destroyed in the middle of a load.
    auto self = shared_from_this();
    if (!keyMissing()) {
        // The empty key means that the reader already has one; loadStep then leaves it alone.
        QThreadPool::globalInstance()->start([self] { self->loadStep({}); });
        return;
    }
    // The key is read on the keychain queue, which nothing at the program's end waits for
    // without bound, and the load goes on with whatever it gave. Without it the records are
    // kept for this run only, and the user is told why.
    Secrets::shared().runOnKeychainQueue([self] {
        int status = platform::keychain::kSuccess;
        const QString key = provisionedKey(&status);
        // Cancelled because the program ends: nothing more to load.
        if (platform::Keychain::cancelRequested())
            return;
        if (key.isEmpty())
            onMainThread([status] { Secrets::shared().alertLibraryWithoutKey(status); });
        // (No pool once the program's static objects are going.)
        if (QThreadPool* pool = QThreadPool::globalInstance())
            pool->start([self, key] { self->loadStep(key); });
    });
}

void ScreenLib::loadStep(const QString& key)
{
    Stopwatch::start(QStringLiteral("Load Data"));
    if (indexMachine_)
        indexMachine_->clearQueue();
    {
        std::lock_guard lock(recLock);
        // The first key stays: a second load that also fetched one does not replace it.
        if (data.key().isEmpty() && !key.isEmpty())
            data.setKey(key);
        const bool fileThere = QFileInfo::exists(data.url());
        data.read();
        // The records move into the list: the list is the one copy in memory. A reading that
        // gives nothing (no file, or one that cannot be read) therefore leaves the list of this
        // folder as the last reading made it, as it leaves the reader's records.
        if ((fileThere && data.readSucceeded()) || !listIsOfFolder_) {
            records.clear();
            records.reserve(data.records.size());
            for (auto& content : data.records)
                records.push_back(std::make_shared<GrabData>(std::move(content)));
        }
        data.records.clear();
        listIsOfFolder_ = true;
        // The new list lacks the records that never reached the file, so they are put back before
        // the lock is released.
        keepUnsealedLocked();
    }
    // dedup takes recLock itself and may save, so the lock is not held across it. The index comes
    // last because it stores positions, which dropping and sorting change.
    dedup();
    {
        std::lock_guard lock(recLock);
        sortRecordsLocked();
    }
    rebuildFilenameIndex();
    loaded_ = true;
    Stopwatch::print(QStringLiteral("Load Data"));
    auto self = shared_from_this();
    onMainThread([self] { self->onLoadEnd(); });
}

// The caller holds recLock. Oldest first, with equal times left in their order; search counts on
// the newest being at the end.
void ScreenLib::sortRecordsLocked()
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a->ts() < b->ts(); });
}

// Copies the list but not the records: the pointers still lead to the shared ones.
std::vector<ScreenLib::Record> ScreenLib::recordsSnapshot()
{
    std::lock_guard lock(recLock);
    return records;
}

qint64 ScreenLib::liveCount()
{
    std::lock_guard lock(recLock);
    qint64 count = 0;
    for (const auto& r : records)
        if (r->gone() == 0)
            ++count;
    // With 12000 live records and a limit of 10000 the answer is 10000.
    return std::min(count, libLimit());
}

// To be called after anything that moves or erases records, since each entry is a position in the
// list. If two records share a name in lower case, the later one is indexed.
void ScreenLib::rebuildFilenameIndex()
{
    std::lock_guard lock(recLock);
    filenames.clear();
    filenames.reserve(static_cast<qsizetype>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        filenames[records[i]->value(QStringLiteral("filename")).toLower()] = i;
}

std::optional<size_t> ScreenLib::linearSearch(const QString& lowered) const
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->value(QStringLiteral("filename")).toLower() == lowered)
            return i;
    return std::nullopt;
}

// The caller holds recLock. Positions can be out of date between a change of the list and the next
// rebuild, so the hit is checked against the record and a wrong one falls back to a walk through
// the list. A name missing from the index is reported as missing without that walk, so a new
// record has to be entered there, as add does.
std::optional<size_t> ScreenLib::getIndByFilename(const QString& name)
{
    const QString lowered = name.toLower();
    auto it = filenames.find(lowered);
    if (it == filenames.end())
        return std::nullopt;
    if (it.value() >= records.size()) {
        Telemetry::shared().oops("getIndByFilename(_:)", "Cached file name index is outside of range");
        return linearSearch(lowered);
    }
    if (records[it.value()]->value(QStringLiteral("filename")).toLower() != lowered) {
        Telemetry::shared().oops("getIndByFilename(_:)", "wrong filename is cached");
        return linearSearch(lowered);
    }
    return it.value();
}

// Null when there is no such record. The shared pointer stays valid even if the record is later
// erased from the list.
ScreenLib::Record ScreenLib::record(const QString& filename)
{
    std::lock_guard lock(recLock);
    auto index = getIndByFilename(filename);
    if (!index || *index >= records.size())
        return nullptr;
    return records[*index];
}

void ScreenLib::add(const Record& rec)
{
    if (!rec || !libEnabled())
        return;
    std::unique_lock lock(recLock);
    const QString name = rec->value(QStringLiteral("filename"));
    if (!GrabData::isSafeFileName(name)) {
        Telemetry::shared().oops("add(_:)", "Record refused: its file name is not a plain name in the library folder");
        return;
    }
    // A known name is merged into the stored record: incoming fields overwrite, and fields that
    // only the stored one has remain. The stored object itself stays in the list, so pointers
    // handed out earlier see the change. If the caller passes that same object, its changes are
    // already in place and only the save is left.
    if (auto index = getIndByFilename(name); index && *index < records.size()) {
        const Record& stored = records[*index];
        if (stored != rec) {
            for (const auto& [k, v] : rec->content)
                stored->content[k] = v;
            // The gallery must show the new size and colour at once, not after the next load.
            stored->forgetCaches();
        }
        filenames[name.toLower()] = *index;
        // Released first because save takes recLock itself.
        lock.unlock();
        save();
        return;
    }
    // A record that cannot be sealed (no key yet, or none from the keyring) is kept in memory
    // and never reaches the file unsealed; the error line is written. A later load that has the
    // key writes it.
    const QString line = data.encodeRec(rec->content);
    records.push_back(rec);
    filenames[name.toLower()] = records.size() - 1;
    // A new record costs one appended line rather than a rewrite of the whole file.
    if (!line.isEmpty())
        data.write(line, true);
    else
        unsealed_.push_back(rec);
}

// The caller holds recLock. Goes through the records that add could not seal, puts back into the
// list those it lacks, and writes those that can now be sealed. The rest wait for the next load.
void ScreenLib::keepUnsealedLocked()
{
    if (unsealed_.empty())
        return;
    // A key alone is not enough: nothing is appended to a file that could not be read.
    const bool canSeal = !data.key().isEmpty() && data.readSucceeded();
    std::vector<Record> still;
    for (const Record& rec : unsealed_) {
        const QString name = rec->value(QStringLiteral("filename")).toLower();
        const bool listed = std::any_of(records.begin(), records.end(), [&](const Record& r) {
            return r->value(QStringLiteral("filename")).toLower() == name;
        });
        // The file's own record of the name wins: the indexer merges into it later.
        if (listed && std::find(records.begin(), records.end(), rec) == records.end())
            continue;
        // loadStep may have just replaced the list with the file's records, which do not include
        // this one.
        if (!listed)
            records.push_back(rec);
        const QString line = canSeal ? data.encodeRec(rec->content) : QString();
        if (line.isEmpty())
            still.push_back(rec);
        else
            data.write(line, true);
    }
    unsealed_.swap(still);
}

// Names are compared in lower case, so "Shot.png" and "shot.PNG" are one file and the record that
// comes first in the list stays. The file is rewritten only if something was dropped, and after
// the lock is released, since save takes it again.
void ScreenLib::dedup()
{
    Stopwatch::start(QStringLiteral("Dedup"));
    bool dropped = false;
    {
        std::lock_guard lock(recLock);
        QSet<QString> seen;
        seen.reserve(static_cast<qsizetype>(records.size()));
        for (const auto& r : records) {
            const QString name = r->value(QStringLiteral("filename")).toLower();
            if (seen.contains(name)) {
                r->deleteMePlease = true;
                dropped = true;
            } else {
                seen.insert(name);
            }
        }
        std::erase_if(records, [](const Record& r) { return r->deleteMePlease; });
    }
    Stopwatch::print(QStringLiteral("Dedup"));
    if (dropped)
        save();
}

bool ScreenLib::syncWithDisk(const QSet<QString>& names)
{
    // The two flags differ on purpose: result reports records that went, came back or were
    // renamed, while changed says that the file needs rewriting. Dropping a long-gone record sets
    // only changed, because it already counted as gone.
    bool result = false;
    bool changed = false;
    {
        std::lock_guard lock(recLock);
        const qint64 now = static_cast<qint64>(Clock::nowMs() / 1000.0);
        // A file renamed only in letter case keeps its record: names on disk by their lower case,
        // unless a record already holds that exact name.
        std::map<QString, QString> presentByLower;
        QSet<QString> recordNames;
        for (const auto& r : records)
            recordNames.insert(r->value(QStringLiteral("filename")));
        for (const QString& n : names)
            if (!recordNames.contains(n))
                presentByLower.emplace(n.toLower(), n);

        for (const auto& r : records) {
            const QString name = r->value(QStringLiteral("filename"));
            bool present = names.contains(name);
            if (!present) {
                auto renamed = presentByLower.find(name.toLower());
                if (renamed != presentByLower.end()) {
                    r->content[QStringLiteral("filename")] = renamed->second;
                    r->forgetCaches();
                    // Taken out of the map so that one file on disk cannot be claimed by two
                    // records.
                    presentByLower.erase(renamed);
                    present = true;
                    result = true;
                    changed = true;
                }
            }
            // gone() is 0 while the file is present and otherwise the time in seconds at which it
            // was first missed. Later passes do not move that time.
            if (!present && r->gone() == 0) {
                r->setGone(now);
                printDiagnostic(QStringLiteral("MARKED FOR DELETION  |   ") + name);
                result = true;
                changed = true;
            } else if (present && r->gone() >= 1) {
                r->setGone(0);
                printDiagnostic(QStringLiteral("RESURRECTED          |   ") + name);
                result = true;
                changed = true;
            }
            // The limit is 30 days in seconds. A record marked at 1000000 is still kept at 3592000
            // and dropped at 3592001, so a file that returns in time gets its old record back.
            if (r->gone() > 0 && now - r->gone() > 2592000) {
                r->deleteMePlease = true;
                printDiagnostic(QStringLiteral("REMOVED FROM THE LIB |      ") + name);
                changed = true;
            }
        }
        std::erase_if(records, [](const Record& r) { return r->deleteMePlease; });
    }
    if (changed) {
        save();
        // Erasing moves the records behind the erased one, so the stored positions no longer fit.
        rebuildFilenameIndex();
    }
    return result;
}

void ScreenLib::save()
{
    if (!libEnabled())
        return;
    Stopwatch::start(QStringLiteral("lib:save"));
    std::vector<DataLayer::Record> snapshot;
    std::vector<QByteArray> carried;
    // The file is held from the snapshot to the end of the write: an append waits for the new
    // file rather than going into the old one that the rewrite replaces, and rewrites land in
    // the order of their snapshots.
    std::unique_lock<std::mutex> fileHeld;
    {
        std::lock_guard lock(recLock);
        // Rewriting from a list that was never filled from the file would wipe out what the file
        // holds.
        if (!data.readSucceeded()) {
            Telemetry::shared().oops("save()", "The record file has not been read; it is not rewritten");
            return;
        }
        snapshot.reserve(records.size());
        // Copies the contents, so that sealing and writing can go on while other threads change
        // the records.
        for (const auto& r : records)
            snapshot.push_back(r->content);
        carried = data.carriedLines;
        // Taken while recLock is still held, so no append can slip in between the snapshot and the
        // hold. Code that needs both locks has to take them in this order.
        fileHeld = data.hold();
    }
    // Runs with the file held but recLock free.
    if (rewriteSnapshotTaken)
        rewriteSnapshotTaken();
    QByteArray text;
    for (const auto& content : snapshot) {
        const QString line = data.encodeRec(content);
        // One failure gives up the whole rewrite and leaves the old file as it is; a partial one
        // would lose that record. Returning releases the file.
        if (line.isEmpty()) {
            Telemetry::shared().oops("save()", "A record could not be sealed; the file is not rewritten");
            return;
        }
        text += line.toLatin1();
    }
    // These lines come from the reader rather than from the list, and go back as they are, after
    // the records.
    for (const QByteArray& line : carried)
        text += line + '\n';
    const qint64 count = static_cast<qint64>(snapshot.size());
    // The variant for a caller that already holds the file, which this thread does.
    data.writeLocked(text, false);
    fileHeld.unlock();
    Telemetry::shared().trackCollapsing(
        "lib:save", {{"timer", Stopwatch::elapsedText(QStringLiteral("lib:save")).toStdString()},
                     {"count", count}});
    Stopwatch::print(QStringLiteral("lib:save"));
}

// Returns newest first, the reverse of the stored order. Records that give no library object are
// left out, so the result can be shorter than the input.
std::vector<LibObject> ScreenLib::convertToLibObjects(const std::vector<Record>& recs)
{
    Stopwatch::start(QStringLiteral("convertToLibObjects"));
    std::vector<LibObject> out;
    {
        std::lock_guard lock(recLock);
        std::vector<Record> sorted = recs;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) { return a->ts() > b->ts(); });
        out.reserve(sorted.size());
        for (const auto& r : sorted)
            if (auto item = r->libObject())
                out.push_back(std::move(*item));
    }
    Stopwatch::print(QStringLiteral("convertToLibObjects"));
    return out;
}

std::vector<LibObject> ScreenLib::search(const QString& query)
{
    std::vector<Record> kept;
    {
        std::lock_guard lock(recLock);
        const QString lowered = query.toLower();
        // The query is lowered and then matched by exact case, so searchText() has to supply
        // lower-case text.
        const QStringMatcher matcher(lowered, Qt::CaseSensitive);
        const size_t limit = static_cast<size_t>(libLimit());
        // Only the newest records are searched: with 12000 records and a limit of 10000 the walk
        // starts at 2000. This relies on the oldest-first order.
        const size_t first = records.size() > limit ? records.size() - limit : 0;
        for (size_t i = first; i < records.size(); ++i) {
            if (lowered.isEmpty() || matcher.indexIn(records[i]->searchText()) >= 0)
                kept.push_back(records[i]);
        }
    }
    // Called after recLock is released, because the conversion takes it itself.
    return convertToLibObjects(kept);
}

void ScreenLib::deleteURLs(const QStringList& urls)
{
    size_t before = 0;
    {
        std::lock_guard lock(recLock);
        before = records.size();
        // Both sides are cleaned before the comparison, which is by plain text: "/a/b/../lib" and
        // "/a/lib" would otherwise count as different folders.
        const QString libFolder = QDir::cleanPath(folder());
        for (const QString& url : urls) {
            const QFileInfo info(url);
            const QString name = info.fileName();
            // Only a plain file of the library folder is ever trashed through a record.
            if (!GrabData::isSafeFileName(name) || QDir::cleanPath(info.absolutePath()) != libFolder)
                continue;
            auto index = getIndByFilename(name);
            if (!index || *index >= records.size())
                continue;
            QFile file(libFolder + '/' + name);
            QString trashed;
            const bool moved = file.moveToTrash();
            if (moved)
                trashed = file.fileName();
            else
                Telemetry::shared().oops("delete(urls:)", "Deletion error: " + file.errorString());
            // The record goes only if the move succeeded and the file's place in the trash is
            // known. Otherwise it stays listed and the user is told.
            if (moved && !trashed.isEmpty()) {
                records[*index]->deleteMePlease = true;
            } else {
                Notifier::shared().showNotification("Failed to delete " + name, "Is file being used elsewhere?",
                                                    std::nullopt, std::nullopt, true, 5.0);
                QApplication::beep();
            }
        }
        // Erased after the loop, so the positions found through the index stay right while the
        // loop runs.
        std::erase_if(records, [](const Record& r) { return r->deleteMePlease; });
    }
    rebuildFilenameIndex();
    size_t after = 0;
    {
        std::lock_guard lock(recLock);
        after = records.size();
    }
    // The file is rewritten only if records went. The save runs later on a worker, which keeps the
    // library alive until it is done.
    if (after < before) {
        auto self = shared_from_this();
        Clock::schedule(0.1, nullptr, [self] { QThreadPool::globalInstance()->start([self] { self->save(); }); });
    }
}
