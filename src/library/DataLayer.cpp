/*
 * Turns records into sealed lines of text and back, and appends to, replaces or reads the file
 * that holds them. Writing goes from encodeRec, which gives one line, through write or writeLocked
 * to the file. Reading splits the file at newlines and passes each line to openLine, which gives a
 * record or marks the line to be carried. setFolder and clear drop readSucceeded_, and read sets
 * it again once the file's content is known.
 */
#include "library/DataLayer.h"

#include "foundation/Crypti.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/Util.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/KeptFiles.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <thread>

namespace {

// Checks alphabet and padding strictly because QByteArray::fromBase64 skips foreign characters by
// default and would turn a line of plain JSON into junk bytes. An empty piece is refused, and so
// is a length that is not a multiple of 4.
bool isBase64(const QByteArray& piece)
{
    if (piece.isEmpty() || piece.size() % 4 != 0)
        return false;
    qsizetype end = piece.size();
    int fill = 0;
    // At most two fill characters are taken off; a third stays in the checked range and fails the
    // alphabet test, so A=== is refused.
    while (end > 0 && piece[end - 1] == '=' && fill < 2) {
        --end;
        ++fill;
    }
    for (qsizetype i = 0; i < end; ++i) {
        const char c = piece[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

DataLayer::DataLayer(const QString& folder, const QString& key) : key_(key)
{
    setFolder(folder);
}

void DataLayer::setFolder(const QString& folder)
{
    const auto held = hold();
    url_ = QDir(folder).absoluteFilePath(QString::fromLatin1(kFileName));
    readSucceeded_ = false;
}

void DataLayer::setKey(const QString& key)
{
    const auto held = hold();
    key_ = key;
}

void DataLayer::clear()
{
    records.clear();
    carriedLines.clear();
    readSucceeded_ = false;
}

// Every failure gives the empty text, so a caller must test for it before writing. The Base64 text
// holds no newline of its own, which lets the final one mark the end of the record.
QString DataLayer::encodeRec(const Record& record) const
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [k, v] : record)
        object[k.toStdString()] = v.toStdString();
    std::string json;
    try {
        json = object.dump();
    } catch (const nlohmann::json::exception&) {
        Telemetry::shared().oops("encodeRec(_:)", "JSON Encoding Error");
        return {};
    }
    const auto key = key_.isEmpty() ? std::nullopt : Crypti::deriveKey(key_);
    if (!key) {
        Telemetry::shared().oops("encodeRec(_:)", "Sealing Error: no key, the record is not written");
        return {};
    }
    const auto box = platform::crypto::aesGcmSeal(*key, QByteArray::fromStdString(json));
    if (!box) {
        Telemetry::shared().oops("encodeRec(_:)", "Sealing Error: the record is not written");
        return {};
    }
    return QString::fromLatin1(box->toBase64()) + '\n';
}

// The first attempt does not block, so that lockBusy can run before the thread goes to sleep in
// the second. The lock moves out to the caller and is held until the returned object is destroyed
// or unlocked.
std::unique_lock<std::mutex> DataLayer::hold()
{
    std::unique_lock held(lock, std::try_to_lock);
    if (!held.owns_lock()) {
        if (lockBusy)
            lockBusy();
        held.lock();
    }
    return held;
}

// The mutex is not recursive: a thread that already holds lock must call writeLocked, since write
// would try to take it a second time.
bool DataLayer::write(const QByteArray& str, bool append)
{
    const auto held = hold();
    return writeLocked(str, append);
}

// An append to an existing file is made in place; a rewrite, and also an append when there is no
// file yet, goes through replace with str as the whole content.
bool DataLayer::writeLocked(const QByteArray& str, bool append)
{
    // The record file is never written through a symlink: one put in its place is refused for an
    // append and replaced itself by a rewrite, so the records never land outside the library.
    if (append && platform::files::check(url_, false) != platform::files::Refusal::Missing) {
        QString why;
        const std::unique_ptr<QFile> existing = platform::files::openForUpdate(url_, &why);
        if (!existing) {
            Telemetry::shared().oops("write(str:append:)", "File Writing Error " + why);
            return false;
        }
        QByteArray bytes = str;
        // A line cut short by an earlier failed write must not swallow the new one.
        const qint64 size = existing->size();
        if (size > 0 && existing->seek(size - 1)) {
            char last = 0;
            if (existing->read(&last, 1) == 1 && last != '\n')
                bytes.prepend('\n');
        }
        // size was taken before anything was written, so cutting the file back to it removes a
        // half-written line and the added newline.
        if (!existing->seek(existing->size()) || existing->write(bytes) != bytes.size() || !existing->flush()) {
            Telemetry::shared().oops("write(str:append:)", "File Writing Error " + existing->errorString());
            existing->resize(size);
            return false;
        }
        return true;
    }
    QString why;
    if (!platform::files::replace(url_, str, 0600, &why)) {
        Telemetry::shared().oops("write(str:append:)", "File Writing Error " + why);
        return false;
    }
    return true;
}

// Tries the sealed form first, then a line that is plain JSON between braces. carry starts true
// and is cleared only at the end, so every early return makes read keep the line.
std::optional<DataLayer::Record> DataLayer::openLine(const QByteArray& piece, const std::optional<QByteArray>& key,
                                                     bool* carry) const
{
    *carry = true;
    QByteArray json;
    bool haveJson = false;
    if (isBase64(piece)) {
        const QByteArray box = QByteArray::fromBase64(piece);
        if (box.size() >= platform::crypto::kGcmNonceSize + platform::crypto::kGcmTagSize) {
            if (key) {
                if (auto opened = platform::crypto::aesGcmOpen(*key, box)) {
                    json = *opened;
                    haveJson = true;
                }
            }
        }
    }
    if (!haveJson && piece.startsWith('{') && piece.endsWith('}')) {
        json = piece;
        haveJson = true;
    }
    if (!haveJson)
        return std::nullopt;

    const std::optional<nlohmann::json> bounded = Util::parseJsonBounded(json);
    if (!bounded) {
        Telemetry::shared().oops("read()", "JSON Parsing Error");
        return std::nullopt;
    }
    const nlohmann::json& parsed = *bounded;
    if (!parsed.is_object())
        return std::nullopt;
    Record record;
    for (const auto& [k, v] : parsed.items()) {
        if (!v.is_string())
            return std::nullopt;
        record[QString::fromStdString(k)] = QString::fromStdString(v.get<std::string>());
    }
    auto name = record.find(QStringLiteral("filename"));
    if (name != record.end() && !GrabData::isSafeFileName(name->second)) {
        Telemetry::shared().oops("read()", "Record refused: its file name is not a plain name in the library folder");
        return std::nullopt;
    }
    *carry = false;
    return record;
}

// Every failure returns before records and carriedLines are touched, so the last good read stays
// in memory, with readSucceeded_ false. A missing file counts as success and leaves them unchanged
// too.
void DataLayer::read()
{
    if (platform::files::check(url_, false) == platform::files::Refusal::Missing) {
        readSucceeded_ = true;
        return;
    }
    if (key_.isEmpty()) {
        // Without the key nothing can be opened, and a rewrite would lose every line.
        Telemetry::shared().oops("read()", "No key for the record file");
        readSucceeded_ = false;
        return;
    }
    Stopwatch::start(QStringLiteral("Read File"));
    // Only the library's own regular file is read: a FIFO in its place would stall the reader,
    // and a symlink would lead the records (and their rewrite) out of the folder.
    const std::unique_ptr<QFile> file = platform::files::openRegular(url_, false);
    if (!file) {
        Telemetry::shared().oops("read()", "JSON Parsing Error");
        readSucceeded_ = false;
        return;
    }
    const QByteArray text = file->readAll();
    if (file->error() != QFileDevice::NoError) {
        Telemetry::shared().oops("read()", "JSON Parsing Error");
        readSucceeded_ = false;
        return;
    }
    file->close();
    Stopwatch::print(QStringLiteral("Read File"));

    Stopwatch::start(QStringLiteral("Split File"));
    const QList<QByteArray> pieces = text.split('\n');
    Stopwatch::print(QStringLiteral("Split File"));

    records.clear();
    carriedLines.clear();
    readSucceeded_ = true;
    Stopwatch::start(QStringLiteral("Decode JSON"));
    const auto key = Crypti::deriveKey(key_);
    // Lines open independently: large files are opened in a few slices at once, and the
    // slices joined in file order.
    struct Slice {
        std::vector<Record> records;
        std::vector<QByteArray> carried;
    };
    const qsizetype count = pieces.size();
    // Below 2000 lines one worker does it all; from there on the number is held between 1 and 4,
    // as idealThreadCount may not know the number of cores.
    const int workers = count < 2000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    std::vector<Slice> slices(static_cast<size_t>(workers));
    auto openSlice = [&](int w) {
        // Multiplying before dividing makes neighbouring slices meet without gap or overlap: 2001
        // lines and 4 workers give the bounds 0, 500, 1000, 1500 and 2001.
        const qsizetype begin = count * w / workers, end = count * (w + 1) / workers;
        Slice& slice = slices[static_cast<size_t>(w)];
        slice.records.reserve(static_cast<size_t>(end - begin));
        for (qsizetype i = begin; i < end; ++i) {
            const QByteArray& piece = pieces[i];
            if (piece.isEmpty())
                continue;
            bool carry = false;
            if (auto record = openLine(piece, key, &carry))
                slice.records.push_back(std::move(*record));
            else if (carry)
                slice.carried.push_back(piece);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(openSlice, w);
    // The calling thread takes slice 0 itself. Each worker writes only its own Slice and merely
    // reads pieces and key, so these need no lock; the joins must come before the slices are
    // merged.
    openSlice(0);
    for (auto& t : threads)
        t.join();
    for (Slice& slice : slices) {
        std::move(slice.records.begin(), slice.records.end(), std::back_inserter(records));
        std::move(slice.carried.begin(), slice.carried.end(), std::back_inserter(carriedLines));
    }
    Stopwatch::print(QStringLiteral("Decode JSON"));
}
