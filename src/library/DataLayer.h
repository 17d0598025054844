#pragma once

#include "library/GrabData.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The library's record file, "imagelib.gldb" in the library folder: one line per record, each
// the Base64 of an AES-256-GCM sealed box (nonce, ciphertext, tag) of the record as compact JSON.
class DataLayer {
public:
    using Record = GrabData::Content;

    static constexpr const char* kFileName = "imagelib.gldb";

    DataLayer(const QString& folder, const QString& key);

    QString url() const { return url_; }
    // Both wait for a write under way, which finishes on the file and key it began with.
    void setFolder(const QString& folder);
    QString key() const { return key_; }
    void setKey(const QString& key);

    // The record's line, "\n" included; the empty text when it cannot be turned into JSON or
    // sealed (a record is never written in the clear).
    QString encodeRec(const Record& record) const;
    // Appends to the file, or replaces it atomically; false (with the error line) on failure,
    // the file then left as it was. Takes lock for the write.
    bool write(const QByteArray& str, bool append);
    bool write(const QString& str, bool append) { return write(str.toUtf8(), append); }
    // The same, for a caller that already holds lock.
    bool writeLocked(const QByteArray& str, bool append);
    // Replaces records with the file's records; unchanged when there is no file or it cannot be read.
    void read();

    // The records of the last read, until the store takes them over.
    std::vector<Record> records;
    // Lines of the file that could not be opened or read as a record, as they stood; a whole
    // rewrite writes them back so that nothing is lost to a damaged line or another key.
    std::vector<QByteArray> carriedLines;
    // The file was read (or found missing) since the folder was set: only then may a whole
    // rewrite replace it, as anything else would drop what it holds.
    bool readSucceeded() const { return readSucceeded_; }
    // Forgets the records and lines of the previous folder.
    void clear();

    // Serialises the file: every write, and a whole rewrite from its snapshot of the records to
    // the end of its write, so that nothing appended in between is replaced. Taken after the
    // store's record lock, never before it.
    std::mutex lock;
    // Takes lock; when another holder has it, runs lockBusy first and then waits.
    std::unique_lock<std::mutex> hold();
    // Runs on the waiting thread when hold() finds lock taken (empty in the program; tests use
    // it to see that an operation waits for a rewrite).
    std::function<void()> lockBusy;

private:
    std::optional<Record> openLine(const QByteArray& piece, const std::optional<QByteArray>& key, bool* carry) const;

    QString url_;
    QString key_;
    bool readSucceeded_ = false;
};
