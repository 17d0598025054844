/*
 * Queues usage events as JSON objects and stamps them with session, version, time and a running
 * number kept in Settings. shared() builds the instance, restores the stored queue and then
 * records load errors. The tracking calls, oops included, end in trackLocked, which merges
 * presets, adds the stamps, appends the event and at intervals calls flushLocked. lock_ guards the
 * queue, the presets and the session id, while sourceMutex guards the process-wide zoom, dpr and
 * beta callbacks.
 */
#include "foundation/Telemetry.h"

#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hooks/Hooks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <sys/utsname.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kEpochOffsetMs = 1576800000000LL;
constexpr double kReferenceDate = 978307200.0; // 2001-01-01 00:00:00 UTC

std::unique_ptr<Telemetry>& sharedSlot()
{
    static std::unique_ptr<Telemetry> slot;
    return slot;
}

std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}

struct Sources {
    std::function<double()> zoom;
    std::function<double()> dpr;
    std::function<bool()> beta;
};

Sources& sources()
{
    static Sources s;
    return s;
}

void printLine(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

qint64 integerOrZero(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Returns a null string when "type" is missing or not text; trackUnlessLast depends on telling
// that apart from an empty type.
QString typeOf(const Telemetry::Event& e)
{
    auto it = e.find("type");
    if (it == e.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

Telemetry& Telemetry::shared()
{
    static std::mutex m;
    std::lock_guard lock(m);
    auto& slot = sharedSlot();
    if (!slot) {
        slot.reset(new Telemetry());
        // The restore has to come before any tracking, since it replaces the whole queue.
        slot->restore();
        for (const QString& error : platform::UserDefaults::standard().takeLoadErrors())
            slot->track("oops", {{"function", "UserDefaults.load()"}, {"message", error.toStdString()}});
    }
    return *slot;
}

bool Telemetry::isShared(const Telemetry* t, quint64 generation)
{
    // The address is compared first, so a stale pointer is never dereferenced. The generation then
    // catches a newer instance that was built at the same address.
    return t && sharedSlot().get() == t && t->generation_ == generation;
}

void Telemetry::resetShared()
{
    sharedSlot().reset();
}

void Telemetry::setViewSource(std::function<double()> zoom, std::function<double()> dpr)
{
    std::lock_guard lock(sourceMutex());
    sources().zoom = std::move(zoom);
    sources().dpr = std::move(dpr);
}

void Telemetry::setBetaSource(std::function<bool()> beta)
{
    std::lock_guard lock(sourceMutex());
    sources().beta = std::move(beta);
}

QString Telemetry::base36(quint64 n)
{
    return QString::number(n, 36).toUpper();
}

qint64 Telemetry::versionCode(const QString& shortVersion, const QString& build)
{
    const QStringList parts = shortVersion.split('.', Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return 0;
    // Each part gets its own decimal places: "1.2.3" with build "145" gives 1000000 + 20000 + 300
    // + 45 = 1020345. Only the last two digits of the build count, and a part that is not a number
    // counts as 0.
    return integerOrZero(parts[0]) * 1000000 + integerOrZero(parts[1]) * 10000 + integerOrZero(parts[2]) * 100
        + integerOrZero(build) % 100;
}

Telemetry::Telemetry()
    : lastFail_(kReferenceDate)
{
    static std::atomic<quint64> generations{0};
    generation_ = ++generations;
    Settings& settings = Settings::shared();
    if (settings.uid().isEmpty())
        settings.setUid(Settings::makeUid());
    uid_ = settings.uid();

    const qint64 seconds = static_cast<qint64>(Clock::nowMs() / 1000.0) - kEpochOffsetMs / 1000;
    // The clamp keeps a clock set before the offset from wrapping to a huge unsigned number.
    lid_ = base36(static_cast<quint64>(std::max<qint64>(seconds, 0)));

    const QString shortVersion = QStringLiteral(GLIMRA_VERSION);
    const QString build = QStringLiteral(GLIMRA_BUILD);
    // Splitting on non-digits drops suffixes, and the padding guarantees the three parts read
    // below: "6.8.0-45-generic" gives "6.8.0", and a bare "6.8" also gives "6.8.0".
    QStringList os = QSysInfo::kernelVersion().split(QRegularExpression("[^0-9]+"), Qt::SkipEmptyParts);
    while (os.size() < 3)
        os << "0";
    struct utsname names {};
    const QString cpu = ::uname(&names) == 0 ? QString::fromLocal8Bit(names.machine) : QString();
    const QDateTime now = QDateTime::currentDateTime();
    commonData_ = Value::object();
    commonData_["os"] = (os[0] + "." + os[1] + "." + os[2]).toStdString();
    commonData_["appv"] = shortVersion.isEmpty() ? "0" : shortVersion.toStdString();
    commonData_["build"] = build.isEmpty() ? "0" : build.toStdString();
    commonData_["ln"] = QLocale::system().name().toStdString();
    commonData_["loc"] = QString::fromUtf8(QTimeZone::systemTimeZoneId()).toStdString();
    commonData_["tz"] = static_cast<qint64>(now.offsetFromUtc() / 60);
    commonData_["appdir"] = isInApplicationsFolder();
    commonData_["cpu"] = cpu.toStdString();

    vc_ = versionCode(shortVersion, build);
    newSession();
}

bool Telemetry::isInApplicationsFolder() const
{
    // Installed programs live under the system's and the user's program folders.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (exe.isEmpty())
        return false;
    // The trailing slashes keep a folder such as "/optional" from matching "/opt/". Symbolic links
    // are already resolved in the canonical path, so a link in one of these folders does not count
    // by itself.
    const QStringList roots = {"/usr/", "/opt/", QDir::homePath() + "/.local/"};
    for (const QString& root : roots) {
        if (exe.startsWith(root))
            return true;
    }
    return false;
}

// Takes no lock itself; trackLocked calls it with lock_ held, and the constructor calls it before
// the instance is shared.
void Telemetry::newSession()
{
    const qint64 ms = Clock::nowMsRounded() - kEpochOffsetMs;
    const quint64 r = QRandomGenerator::system()->bounded(1u, 1000u);
    // The random part runs from 1 to 999, so it fills the three decimal places freed by the
    // multiplication without reaching the milliseconds.
    sid_ = base36(static_cast<quint64>(std::max<qint64>(ms, 0)) * 1000 + r);
}

QString Telemetry::sid()
{
    std::lock_guard lock(lock_);
    return sid_;
}

std::vector<Telemetry::Event> Telemetry::events()
{
    std::lock_guard lock(lock_);
    return events_;
}

void Telemetry::setPreset(const QString& type, const Value& data)
{
    std::lock_guard lock(lock_);
    // Presets for one type accumulate: a later call overwrites equal keys and keeps the others
    // until the next event of that type uses them up.
    Value& preset = presets_[type];
    if (!preset.is_object())
        preset = Value::object();
    if (data.is_object()) {
        for (auto it = data.begin(); it != data.end(); ++it)
            preset[it.key()] = it.value();
    }
}

void Telemetry::track(const QString& type, Value data)
{
    std::lock_guard lock(lock_);
    trackLocked(type, std::move(data));
}

// Expects lock_ to be held by the caller. Preset and launch data fill only missing keys, whereas
// the stamps overwrite whatever the caller passed under the same names.
void Telemetry::trackLocked(const QString& type, Value data)
{
    if (!data.is_object())
        data = Value::object();
    // Checked before the append, so the queue peaks at 1001 events; the next call drops the oldest
    // 100 and leaves 902 after its own event.
    if (events_.size() > 1000)
        events_.erase(events_.begin(), events_.begin() + 100);

    auto preset = presets_.find(type);
    if (preset != presets_.end()) {
        for (auto it = preset->second.begin(); it != preset->second.end(); ++it) {
            if (!data.contains(it.key()))
                data[it.key()] = it.value();
        }
        // A preset serves one event only.
        presets_.erase(preset);
    }

    data["type"] = type.toStdString();
    // The order matters: "show" opens its session before the id is stamped, while "hide" still
    // carries the old id, and events after it get "0" until the next "show".
    if (type == QLatin1String("show"))
        newSession();
    data["sid"] = sid_.toStdString();
    if (type == QLatin1String("hide"))
        sid_ = "0";

    const qint64 ms = Clock::nowMsRounded();
    const qint64 r = QRandomGenerator::system()->bounded(1, 10000);
    double zoom = 1.0, dpr = 1.0;
    bool beta = false;
    {
        // The callbacks run with sourceMutex held, so they must not call setViewSource or
        // setBetaSource.
        std::lock_guard sourcesLock(sourceMutex());
        if (sources().zoom)
            zoom = sources().zoom();
        if (sources().dpr)
            dpr = sources().dpr();
        if (sources().beta)
            beta = sources().beta();
    }
    Settings& settings = Settings::shared();
    const qint64 counter = settings.localEventCounter();
    // The random part stays between 1 and 9999, within the four decimal places that the
    // multiplication frees, so ids still sort by millisecond.
    data["evtid"] = (ms - kEpochOffsetMs) * 10000 + r;
    data["ts"] = ms;
    data["vc"] = vc_;
    data["uid"] = uid_.toStdString();
    data["dev"] = false;
    data["zoom"] = zoom;
    data["dpr"] = dpr;
    data["lec"] = counter;
    data["lid"] = lid_.toStdString();
    data["beta"] = beta;

    if (type == QLatin1String("launch")) {
        for (auto it = commonData_.begin(); it != commonData_.end(); ++it) {
            if (!data.contains(it.key()))
                data[it.key()] = it.value();
        }
    }

    events_.push_back(std::move(data));
    // The event carries the number from before this step; after 9999999 the counter starts again
    // at 0.
    settings.setLocalEventCounter((counter + 1) % 10000000);

    // While the queue is not emptied, this triggers once per psize_ events rather than on each
    // one: with a psize_ of 10, at 10, 20 and 30.
    if (events_.size() >= psize_ && events_.size() % psize_ == 0)
        flushLocked(false);
}

// Folds a repeat by removing the newest event and tracking a new one with a higher "rep", so the
// merged event has the latest data and time. Only the newest event is considered; one of another
// type in between starts a fresh count at 1.
void Telemetry::trackCollapsing(const QString& type, Value data)
{
    if (!data.is_object())
        data = Value::object();
    qint64 count = 1;
    {
        std::lock_guard lock(lock_);
        if (!events_.empty() && typeOf(events_.back()) == type) {
            const Event& newest = events_.back();
            const Value* newMethod = nullptr;
            auto preset = presets_.find(type);
            if (preset != presets_.end() && preset->second.contains("method"))
                newMethod = &preset->second["method"];
            else if (data.contains("method"))
                newMethod = &data["method"];
            const Value* oldMethod = newest.contains("method") ? &newest["method"] : nullptr;

            bool repeats;
            // A method missing on either side counts as a repeat. Two texts must be equal, two
            // non-text values count as equal whatever they hold, and a mix does not fold.
            if (!newMethod || !oldMethod)
                repeats = true;
            else if (newMethod->is_string() && oldMethod->is_string())
                repeats = *newMethod == *oldMethod;
            else
                repeats = !newMethod->is_string() && !oldMethod->is_string();

            if (repeats) {
                // "rep" is read before pop_back, which destroys the event that newest and
                // oldMethod refer to.
                qint64 previous = 0;
                if (newest.contains("rep"))
                    previous = newest["rep"].is_number_integer() ? newest["rep"].get<qint64>() : 1;
                events_.pop_back();
                Settings& settings = Settings::shared();
                // Stepping back lets the replacement take the removed event's number: if that was
                // 7, the counter goes from 8 to 7 and track uses 7 again.
                settings.setLocalEventCounter(settings.localEventCounter() - 1);
                count = previous + 1;
            }
        }
    }
    data["rep"] = count;
    // Called after the block has released lock_, because track takes it itself.
    track(type, std::move(data));
}

void Telemetry::trackUnlessLast(const QString& lastType, const QString& type, Value data)
{
    QString newest;
    {
        std::lock_guard lock(lock_);
        // An empty queue records nothing, although no last type stands in the way.
        if (events_.empty())
            return;
        newest = typeOf(events_.back());
    }
    // A null string compares equal to an empty one in Qt, so the null test lets an event follow a
    // newest one without a text type even when lastType is empty.
    if (newest != lastType || newest.isNull())
        track(type, std::move(data));
}

void Telemetry::oops(const QString& place, const QString& message)
{
    const QString rule(41, QChar(0x2014));
    printLine(rule + "\nOOPS " + message + "\n" + place + "\n" + rule);
    {
        std::lock_guard lock(lock_);
        // Recording stops once the last five events are all "oops", but at least six must be
        // queued: in a queue of nothing else, the sixth is still stored and the seventh is only
        // printed.
        if (events_.size() >= 6) {
            bool flood = true;
            for (size_t i = events_.size() - 5; i < events_.size(); ++i)
                flood = flood && typeOf(events_[i]) == QLatin1String("oops");
            if (flood) {
                printLine("OOPSES: Five in a row, stop flooding GA");
                return;
            }
        }
    }
    track("oops", {{"function", place.toStdString()}, {"message", message.toStdString()}});
}

void Telemetry::dumpQueue()
{
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < events_.size(); ++i)
        printLine(QString::number(i) + " " + typeOf(events_[i]) + " " + QString::fromStdString(events_[i].dump()));
}

void Telemetry::restore()
{
    auto stored = platform::UserDefaults::standard().object(QStringLiteral("GATelemetry"));
    if (!stored || !stored->is_array())
        return;
    // One entry that is not an object rejects the whole stored queue, since the other methods look
    // up keys in each event.
    for (const auto& e : *stored) {
        if (!e.is_object())
            return;
    }
    std::lock_guard lock(lock_);
    events_.assign(stored->begin(), stored->end());
}

namespace {

// What goes wrong in the platform layer is reported as the program's own errors are.
const bool platformErrorsReported = [] {
    // Runs during static initialisation but only installs the handler; shared() is called when an
    // error arrives, so the report goes to the instance current at that time.
    platform::hooks::setErrorLine([](const QString& place, const QString& message) { Telemetry::shared().oops(place, message); });
    return true;
}();

} // namespace
