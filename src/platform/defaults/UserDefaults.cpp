/*
 * Keeps a domain's settings in memory as one JSON object and saves them to disk in the background.
 * The constructor loads the file and starts a writer thread; reads and changes work on the object
 * in memory under mutex_. A change raises generation_ and wakes the writer, which waits briefly
 * and then saves a snapshot through synchronize(), so callers of set() don't wait for the disk.
 * Saves are serialized by writeMutex_, which is taken before mutex_ and held during the file
 * write, while mutex_ is not.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/files/KeptFiles.h"
#include "platform/json/BoundedJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>

namespace platform {

namespace {

// Being a function-local static, the slot is made on first call. Both uses hold standardMutex()
// while touching it.
std::unique_ptr<UserDefaults>& standardSlot()
{
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}

QString configRoot()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty variable counts as unset.
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/glimra";
}

void printErrorLine(const QString& place, const QString& message)
{
    const QString rule(41, QChar(0x2014));
    // The temporary UTF-8 arrays live until the end of the full statement, so their pointers stay
    // valid throughout the printf call.
    std::printf("%s\nOOPS %s\n%s\n%s\n", rule.toUtf8().constData(), message.toUtf8().constData(),
                place.toUtf8().constData(), rule.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

UserDefaults::UserDefaults(QString domain)
    : domain_(std::move(domain))
    , path_(configRoot() + "/" + domain_ + ".json")
{
    // Loading comes before the thread starts, which is why load() can fill the members without
    // taking mutex_.
    load();
    writer_ = std::thread([this] { writerLoop(); });
}

// The writer leaves its loop without saving what is pending, so the last save is made here, once
// the thread has been joined.
UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    synchronize();
}

// The lock keeps two first callers from building two stores. The reference handed out is good
// until resetStandard() destroys the store.
UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(standardMutex());
    auto& slot = standardSlot();
    if (!slot)
        slot = std::make_unique<UserDefaults>(bundleIdentifier());
    return *slot;
}

// Destroying the store joins its writer and saves pending changes; the next standard() call then
// reads the file anew.
void UserDefaults::resetStandard()
{
    std::lock_guard lock(standardMutex());
    standardSlot().reset();
}

QString UserDefaults::bundleIdentifier()
{
    return QStringLiteral("cc.varnok.glimra");
}

void UserDefaults::load()
{
    // The file is read only when it is a regular file of a size settings can have: a FIFO put
    // in its place would stall the program, a huge one would be held and written back whole.
    files::Refusal why = files::Refusal::None;
    const std::optional<QByteArray> bytes = files::readRegular(path_, kMaxFileBytes, &why);
    // No file yet is the normal first run: the store starts empty and no error is recorded.
    if (why == files::Refusal::Missing)
        return;
    QString reason;
    if (bytes) {
        if (std::optional<Value> parsed = parseFile(*bytes, &reason)) {
            values_ = std::move(*parsed);
            return;
        }
    } else if (why == files::Refusal::TooLarge) {
        // The limit of 4 * 1024 * 1024 bytes is shown as "larger than 4 MB".
        reason = QStringLiteral("larger than %1 MB").arg(kMaxFileBytes / (1024 * 1024));
    } else {
        reason = QStringLiteral("Cannot read: ") + files::describe(why);
    }
    // A file that can't be used is kept for inspection, and the store starts empty; where it
    // can't be moved aside, nothing is written over it this run.
    const QString aside = path_ + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(path_, aside)) {
        setAside_ = "Settings file was damaged (" + reason + ") and moved to " + aside;
    } else {
        // Makes writeNow() return early for the life of this store. Changes still work in memory.
        keepOff_ = true;
        setAside_ = "Settings file can't be used (" + reason + ") and stays as it is; settings are not saved this run";
    }
    loadErrors_.push_back(setAside_);
    printErrorLine("UserDefaults.load()", loadErrors_.back());
}

// Unlike takeLoadErrors(), this leaves the text in place, so it can be asked for repeatedly.
std::optional<QString> UserDefaults::setAside() const
{
    std::lock_guard lock(mutex_);
    return setAside_.isEmpty() ? std::nullopt : std::optional<QString>(setAside_);
}

std::optional<UserDefaults::Value> UserDefaults::parseFile(const QByteArray& bytes, QString* error)
{
    std::optional<Value> parsed = platform::parseJsonBounded(bytes, error);
    // The store looks up keys on the top-level value, so valid JSON such as [1, 2] is refused as
    // well.
    if (parsed && !parsed->is_object()) {
        if (error)
            *error = QStringLiteral("not a dictionary");
        return std::nullopt;
    }
    return parsed;
}

std::vector<QString> UserDefaults::takeLoadErrors()
{
    std::lock_guard lock(mutex_);
    // Hands the list over and leaves an empty one, so each message is delivered once.
    return std::exchange(loadErrors_, {});
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key.toStdString());
}

std::optional<UserDefaults::Value> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.find(key.toStdString());
    if (it == values_.end())
        return std::nullopt;
    // Returns a copy, which lets callers convert it after the lock is released while other threads
    // change the store.
    return *it;
}

void UserDefaults::set(const QString& key, Value value)
{
    {
        std::lock_guard lock(mutex_);
        values_[key.toStdString()] = std::move(value);
        // Counted even when the new value equals the old one, so such a call also leads to a
        // write.
        ++generation_;
    }
    wake_.notify_all();
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key changes nothing, so it neither raises the generation nor wakes
        // the writer.
        if (values_.erase(key.toStdString()) == 0)
            return;
        ++generation_;
    }
    wake_.notify_all();
}

std::optional<QString> UserDefaults::stringOf(const Value& v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number_unsigned())
        return QString::number(v.get<quint64>());
    // Uses the fewest digits that read back as the same double, so 0.1 gives "0.1" and not a long
    // tail.
    if (v.is_number_float())
        return QString::number(v.get<double>(), 'g', QLocale::FloatingPointShortest);
    // A boolean becomes a digit, not a word, so true reads as "1".
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

qint64 UserDefaults::integerOf(const Value& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_unsigned())
        return static_cast<qint64>(v.get<quint64>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Converting a double outside the qint64 range is undefined in C++. The bound lies just
        // under 2^63 (about 9.223e18); values beyond it, infinities and NaN give 0.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return 0;
        return static_cast<qint64>(d);
    }
    if (v.is_string()) {
        // A numeric text reads as its value (leading blanks and a fraction allowed).
        const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
        bool ok = false;
        // Whole numbers are tried first because a double loses exactness above 2^53. " 3.7 " fails
        // here, parses as a double below and is cut to 3.
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(d);
    }
    return 0;
}

// Numbers and texts follow different rules: the number 0.5 is true, but the text "0.5" is false,
// since after its leading zero comes a point.
bool UserDefaults::booleanOf(const Value& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string()) {
        // As a defaults system reads a text: blanks, a sign and leading zeros are skipped, then
        // "Y", "T" (either case) or a digit 1-9 means true.
        const std::string s = v.get<std::string>();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // With "-007" the sign and both zeros are skipped and the 7 gives true; "000" runs out of
        // characters and gives false.
        while (i < s.size() && s[i] == '0')
            ++i;
        if (i >= s.size())
            return false;
        const char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    auto v = object(key);
    return v ? stringOf(*v) : std::nullopt;
}

qint64 UserDefaults::integer(const QString& key) const
{
    auto v = object(key);
    return v ? integerOf(*v) : 0;
}

bool UserDefaults::boolean(const QString& key) const
{
    auto v = object(key);
    return v ? booleanOf(*v) : false;
}

double UserDefaults::real(const QString& key) const
{
    auto v = object(key);
    if (!v)
        return 0;
    if (v->is_number())
        return v->get<double>();
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    if (v->is_string()) {
        bool ok = false;
        // Text that is not a number as a whole, such as "12px", gives 0 and not its leading
        // digits.
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

// A plain string is not taken for data: the value must have the one-key form that dataValue()
// builds.
std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    auto v = object(key);
    if (!v || !isData(*v))
        return std::nullopt;
    return QByteArray::fromBase64(QByteArray::fromStdString((*v)["$data"].get<std::string>()));
}

UserDefaults::Value UserDefaults::dataValue(const QByteArray& bytes)
{
    return Value{{"$data", bytes.toBase64().toStdString()}};
}

UserDefaults::Value UserDefaults::dateValue(const QDateTime& time)
{
    // Dividing by 1000.0 keeps the milliseconds: 1500 ms are stored as 1.5.
    return Value{{"$date", time.toMSecsSinceEpoch() / 1000.0}};
}

bool UserDefaults::isData(const Value& v)
{
    // Exactly one key is required, so an ordinary dictionary that happens to hold "$data" among
    // others is not mistaken for data. contains() must come before the lookup, because a const
    // JSON object may not be indexed by a missing key.
    return v.is_object() && v.size() == 1 && v.contains("$data") && v["$data"].is_string();
}

bool UserDefaults::isDate(const Value& v)
{
    return v.is_object() && v.size() == 1 && v.contains("$date") && v["$date"].is_number();
}

// Empties the values and saves the empty dictionary on the calling thread. mutex_ is released
// first because synchronize() locks it again.
void UserDefaults::removePersistentDomain()
{
    {
        std::lock_guard lock(mutex_);
        values_ = Value::object();
        ++generation_;
    }
    synchronize();
}

// May be called from any thread, the writer's included. Holding writeMutex_ from snapshot to
// finished write keeps an older snapshot from landing on top of a newer one.
void UserDefaults::synchronize()
{
    std::lock_guard writing(writeMutex_);
    Value snapshot;
    quint64 generation;
    {
        std::lock_guard lock(mutex_);
        // Equal numbers mean that nothing has changed since the last save, so the file is left
        // alone.
        if (generation_ == written_)
            return;
        snapshot = values_;
        generation = generation_;
    }
    writeNow(snapshot);
    std::lock_guard lock(mutex_);
    // Records the generation of the snapshot, not the current one. If a set() raises 5 to 6 during
    // the write, written_ becomes 5 and the writer sees that work remains.
    written_ = std::max(written_, generation);
}

void UserDefaults::writerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The predicate is tested before sleeping, so a change made while the thread was busy
        // saving is noticed although its wake-up came too early.
        wake_.wait(lock, [this] { return stopping_ || generation_ != written_; });
        if (stopping_)
            break;
        // Let a burst of changes settle into one write.
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
        // synchronize() takes mutex_ itself, and a std::mutex can't be locked twice by one thread.
        lock.unlock();
        synchronize();
        lock.lock();
    }
}

void UserDefaults::writeNow(const Value& snapshot)
{
    // Read without mutex_: the flag is set in load(), before the writer thread exists.
    if (keepOff_)
        return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Indents by one tab per level.
    const std::string text = snapshot.dump(1, '\t');
    // A new file takes the name: a symlink put there is replaced, and its target left alone.
    QString error;
    if (!files::replace(path_, QByteArray::fromStdString(text), 0600, &error))
        printErrorLine("UserDefaults.synchronize()", error);
}

} // namespace platform
