#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// The user-defaults store: one JSON file per domain under $XDG_CONFIG_HOME/glimra/.
// Values are JSON; data and dates, which JSON lacks, are kept as one-key objects
// {"$data": base64} and {"$date": seconds since 1970}.
class UserDefaults {
public:
    using Value = nlohmann::json;

    explicit UserDefaults(QString domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own domain. Created at first use; resetStandard() drops it (tests).
    static UserDefaults& standard();
    static void resetStandard();
    static QString bundleIdentifier();

    bool contains(const QString& key) const;
    std::optional<Value> object(const QString& key) const;
    void set(const QString& key, Value value);
    void remove(const QString& key);

    // The typed reads, converting as a defaults system does.
    std::optional<QString> string(const QString& key) const;
    qint64 integer(const QString& key) const;
    bool boolean(const QString& key) const;
    double real(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    static Value dataValue(const QByteArray& bytes);
    static Value dateValue(const QDateTime& time);
    static bool isData(const Value& v);
    static bool isDate(const Value& v);

    // Removes every key of the domain and its file.
    void removePersistentDomain();
    // Writes pending changes now; writes otherwise happen shortly after a change.
    void synchronize();

    QString filePath() const { return path_; }
    // The values of a domain file's bytes: nothing, with the reason in *error, for a file that
    // is not a JSON dictionary or nests too deep.
    static std::optional<Value> parseFile(const QByteArray& bytes, QString* error = nullptr);
    // Error texts of the last load (a corrupt file that was moved aside), cleared on read.
    std::vector<QString> takeLoadErrors();
    // What became of a settings file that could not be used, for the user: moved aside, or
    // left as it is with nothing saved this run. Nothing when the file was fine or absent.
    std::optional<QString> setAside() const;
    // The largest settings file read; one far larger than settings grow is set aside.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // String/integer/boolean conversions of a single value, shared with callers that hold values.
    static std::optional<QString> stringOf(const Value& v);
    static qint64 integerOf(const Value& v);
    static bool booleanOf(const Value& v);

private:
    void load();
    void scheduleWrite();
    void writerLoop();
    void writeNow(const Value& snapshot);

    QString domain_;
    QString path_;
    mutable std::mutex mutex_;
    Value values_ = Value::object();
    std::vector<QString> loadErrors_;
    QString setAside_;
    bool keepOff_ = false;
    quint64 generation_ = 0;
    quint64 written_ = 0;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::mutex writeMutex_;
    std::thread writer_;
};

} // namespace platform
