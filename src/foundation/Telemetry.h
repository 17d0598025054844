#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The usage-event service and the program-wide error line.
class Telemetry {
public:
    using Value = nlohmann::json;
    using Event = nlohmann::json; // an object
    using Completion = std::function<void(std::optional<QString> error)>;

    static Telemetry& shared();
    // Drops the shared instance (tests); the next use creates it afresh.
    static void resetShared();

    void setPreset(const QString& type, const Value& data);
    void trackCollapsing(const QString& type, Value data);
    void newSession();
    void track(const QString& type, Value data = Value::object());
    void trackUnlessLast(const QString& lastType, const QString& type, Value data = Value::object());
    void oops(const QString& place, const QString& message);
    void restore();
    void dumpQueue();
    bool switchDumping();
    void flush(bool force);
    bool isInApplicationsFolder() const;

    // Writes the whole queue under "GATelemetry" (taken under the lock).
    void storeQueue();

    // Fields other parts read.
    QString uid() const { return uid_; }
    qint64 vc() const { return vc_; }
    std::vector<Event> events();
    QString sid();
    QString lid() const { return lid_; }
    Value commonData() const { return commonData_; }

    static qint64 versionCode(const QString& shortVersion, const QString& build);
    static QString base36(quint64 n);

    // What the events read from other parts of the program: the editor's zoom and
    // device-pixel ratio, and whether the update checker follows beta versions.
    static void setViewSource(std::function<double()> zoom, std::function<double()> dpr);
    static void setBetaSource(std::function<bool()> beta);

    // The transport: POST of the batch as compact sorted-key JSON. Results arrive on the
    // main thread after the call has returned; any reply that is not 2xx is a failure.
    static void postJSON(const QString& url, const std::vector<Event>& payload, Completion whenReady);

private:
    Telemetry();
    // True while t is the shared instance of that generation (not a later one at the same address).
    static bool isShared(const Telemetry* t, quint64 generation);
    void trackLocked(const QString& type, Value data);
    void flushLocked(bool force);
    void sendCompletion(std::optional<QString> error, std::vector<Event> batch);
    void writeQueueLocked();

    std::vector<Event> events_;
    QString uid_;
    QString sid_ = "0";
    QString lid_ = "0";
    qint64 vc_ = 0;
    Value commonData_ = Value::object();
    double lastFail_; // seconds since 1970
    size_t psize_ = 36;
    std::map<QString, Value> presets_;
    std::mutex lock_;
    bool flushingInProgress_ = false;
    quint64 generation_;
};
