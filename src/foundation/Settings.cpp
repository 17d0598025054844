/*
 * Serves the program's plain settings from the user defaults through a cache. Getters generated
 * from the GLIMRA_SETTINGS table end in get(), which looks in cache_, then in the defaults, and
 * stores the default value when the key is new. Most setters end in setValue(), which runs the
 * key's side effect, updates cache and storage together, and sends the telemetry event chosen for
 * that setter. getterLock guards the cache, while side effects have a mutex of their own. The
 * default folder and resetAll() work on the storage directly.
 */
#include "foundation/Settings.h"

#include "foundation/Clock.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <memory>

namespace {

std::unique_ptr<Settings>& sharedSlot()
{
    static std::unique_ptr<Settings> slot;
    return slot;
}

std::mutex& sideEffectMutex()
{
    static std::mutex m;
    return m;
}

// Kept outside the instance, so registered effects survive resetShared().
std::map<QString, Settings::SideEffect>& sideEffects()
{
    static std::map<QString, Settings::SideEffect> effects;
    return effects;
}

// Digits 0 to 9, then A to Z: 35 gives "Z" and 36 gives "10".
QString base36(quint64 n)
{
    return QString::number(n, 36).toUpper();
}

// Leaves exactly one slash at the joint: "root//" and "/page" give "root/page". An empty path
// gives the root with a slash at its end.
QString joinUrl(QString root, QString path)
{
    while (root.endsWith('/'))
        root.chop(1);
    while (path.startsWith('/'))
        path.remove(0, 1);
    return root + "/" + path;
}

} // namespace

Settings& Settings::shared()
{
    static std::once_flag once;
    static std::mutex m;
    std::lock_guard lock(m);
    auto& slot = sharedSlot();
    // Tested at each call, not just once per process, because resetShared() can empty the slot and
    // the next caller then needs a new instance.
    if (!slot)
        slot.reset(new Settings());
    (void)once;
    return *slot;
}

// References from earlier shared() calls dangle afterwards, so no one may still be using one.
void Settings::resetShared()
{
    sharedSlot().reset();
}

Settings::Settings() = default;

platform::UserDefaults& Settings::storage()
{
    return platform::UserDefaults::standard();
}

// The first read of an absent key also writes its default to the storage. From then on the stored
// value counts, so changing a default in the program does not reach an installation that has
// already read that key.
template <typename T> T Settings::get(const QString& key, const T& defaultValue)
{
    // Held over the whole lookup, so that of two simultaneous first readers one writes its default
    // and the other gets that same value.
    std::lock_guard lock(getterLock);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        auto& defaults = storage();
        if (!defaults.contains(key)) {
            // The defaults take standard strings, so a QString is converted; the branch is chosen
            // at compile time for each T.
            if constexpr (std::is_same_v<T, QString>)
                defaults.set(key, defaultValue.toStdString());
            else
                defaults.set(key, defaultValue);
        }
        if constexpr (std::is_same_v<T, QString>) {
            auto text = defaults.string(key);
            // A stored value that cannot be read as text gives the default and is not cached, so
            // the next call looks again.
            if (!text)
                return defaultValue;
            it = cache_.emplace(key, text->toStdString()).first;
        } else if constexpr (std::is_same_v<T, bool>) {
            it = cache_.emplace(key, defaults.boolean(key)).first;
        } else {
            it = cache_.emplace(key, defaults.integer(key)).first;
        }
    }
    // The type is checked once more, because setValue() caches whatever type it was given; a
    // mismatch gives the default.
    const Value& cached = it->second;
    if constexpr (std::is_same_v<T, QString>)
        return cached.is_string() ? QString::fromStdString(cached.get<std::string>()) : defaultValue;
    else if constexpr (std::is_same_v<T, bool>)
        return cached.is_boolean() ? cached.get<bool>() : defaultValue;
    else
        return cached.is_number_integer() ? cached.get<qint64>() : defaultValue;
}

QString Settings::getString(const QString& key, const QString& defaultValue)
{
    return get<QString>(key, defaultValue);
}

qint64 Settings::getInt(const QString& key, qint64 defaultValue)
{
    return get<qint64>(key, defaultValue);
}

bool Settings::getBool(const QString& key, bool defaultValue)
{
    return get<bool>(key, defaultValue);
}

// Saves a text without sending any event.
void Settings::store(const QString& value, const QString& key)
{
    setValue(key, value.toStdString(), Event::No);
}

void Settings::setSideEffect(const QString& key, SideEffect effect)
{
    std::lock_guard lock(sideEffectMutex());
    // An empty function unregisters the key's effect.
    if (effect)
        sideEffects()[key] = std::move(effect);
    else
        sideEffects().erase(key);
}

// The order matters: side effect first, then the telemetry switch's own event, then the store,
// then the event of any other key. The side effect therefore gets the new value as its argument,
// while the getters still return the old one.
void Settings::setValue(const QString& key, Value stored, Event event)
{
    SideEffect effect;
    {
        // Copied under the lock and called after it is released, so an effect may register effects
        // or change other settings without blocking itself.
        std::lock_guard lock(sideEffectMutex());
        auto it = sideEffects().find(key);
        if (it != sideEffects().end())
            effect = it->second;
    }
    if (effect)
        effect(stored);

    const bool telemetrySwitch = key == QLatin1String("allowTelemetry");
    if (telemetrySwitch) {
        // The switch's own event goes out with the events before it while sending is still on.
        Telemetry::shared().track("setting-" + key, {{"setting", stored}});
        if (stored.is_boolean() && !stored.get<bool>())
            Telemetry::shared().flush(true);
    }

    {
        // Cache and storage change under one lock, so a getter on another thread cannot cache the
        // old stored value after this write.
        std::lock_guard lock(getterLock);
        cache_[key] = stored;
        storage().set(key, stored);
    }

    // Its event was sent above; going on would send it twice.
    if (telemetrySwitch)
        return;
    switch (event) {
    case Event::Yes:
        Telemetry::shared().track("setting-" + key, {{"setting", stored}});
        break;
    case Event::Collapsing:
        Telemetry::shared().trackCollapsing("setting-" + key, {{"setting", stored}});
        break;
    // Tells that the setting changed but not to what. setDefaultFolder uses it, so the folder's
    // path stays out of the event.
    case Event::NoProps:
        Telemetry::shared().track("setting-" + key, Value::object());
        break;
    case Event::No:
        break;
    }
}

// Typed getters, one per key of the table.
#define GLIMRA_GET_STR(name, def) \
    QString Settings::name() { return getString(QStringLiteral(#name), QStringLiteral(def)); }
#define GLIMRA_GET_BOOL(name, def) \
    bool Settings::name() { return getBool(QStringLiteral(#name), def); }
#define GLIMRA_GET_INT(name, def) \
    qint64 Settings::name() { return getInt(QStringLiteral(#name), def); }
// A flag is kept as an integer and only 1 reads as true. Its setter must therefore be
// GLIMRA_SET_FLAG, which writes 1 or 0; a stored boolean would not pass the integer check in
// get().
#define GLIMRA_GET_FLAG(name, def) \
    bool Settings::name() { return getInt(QStringLiteral(#name), def) == 1; }
// Pastes the row's type onto the macro name, so it has to be STR, BOOL, INT or FLAG. The row's
// name becomes both the method and the key. The event column is ignored here: setters are listed
// by hand below, each repeating its key and naming its event.
#define X(name, type, def, event) GLIMRA_GET_##type(name, def)
GLIMRA_SETTINGS(X)
#undef X

#define GLIMRA_SET(Name, key, Type, event) \
    void Settings::set##Name(Type v) { setValue(QStringLiteral(key), Value(v), Event::event); }
#define GLIMRA_SET_STR(Name, key, event) \
    void Settings::set##Name(const QString& v) { setValue(QStringLiteral(key), v.toStdString(), Event::event); }
#define GLIMRA_SET_FLAG(Name, key) \
    void Settings::set##Name(bool v) { setValue(QStringLiteral(key), Value(qint64(v ? 1 : 0)), Event::Yes); }

GLIMRA_SET(ActiveAppVersion, "activeAppVersion", qint64, No)
GLIMRA_SET(AfterGrabCopy, "afterGrabCopy", bool, Yes)
GLIMRA_SET(AfterGrabSave, "afterGrabSave", bool, Yes)
GLIMRA_SET(AfterGrabShow, "afterGrabShow", bool, Yes)
GLIMRA_SET(AllowTelemetry, "allowTelemetry", bool, Yes)
GLIMRA_SET(AltZoomDirection, "altZoomDirection", bool, Yes)
GLIMRA_SET(AlwaysOnTop, "alwaysOnTop", bool, Yes)
GLIMRA_SET_STR(AreaCaptureMode, "areaCaptureMode", Yes)
GLIMRA_SET(AreaCustomGrabber, "areaCustomGrabber", bool, Yes)
GLIMRA_SET_STR(BdrConfig, "bdrConfig", No)
GLIMRA_SET_STR(CaptureCursor, "captureCursor", Yes)
GLIMRA_SET_STR(CmdQAction, "cmdQAction", Yes)
GLIMRA_SET_STR(ColorFormat, "colorFormat", Yes)
GLIMRA_SET_STR(ContrastType, "contrastType", Yes)
GLIMRA_SET(CopyOnEsc, "copyOnEsc", bool, Yes)
GLIMRA_SET_STR(CustomBackdropColor, "customBackdropColor", No)
GLIMRA_SET_STR(CustomDrawingColor, "customDrawingColor", No)
GLIMRA_SET_STR(CustomGradFrom, "customGradFrom", No)
GLIMRA_SET_STR(CustomGradTo, "customGradTo", No)
GLIMRA_SET_STR(CustomHighlighterColor, "customHighlighterColor", No)
GLIMRA_SET_STR(DefaultColor, "defaultColor", No)
GLIMRA_SET_STR(DefaultFolder, "defaultFolder", NoProps)
GLIMRA_SET(DownscaleOnSave, "downscaleOnSave", bool, Yes)
GLIMRA_SET(EverHidMainWindow, "everHidMainWindow", bool, No)
GLIMRA_SET(EverScrollingCapture, "everScrollingCapture", bool, No)
GLIMRA_SET(EverVisitedHotkeys, "everVisitedHotkeys", bool, No)
GLIMRA_SET(LatestBuild, "latestBuild", qint64, No)
GLIMRA_SET(LatestVersionCode, "latestVersionCode", qint64, No)
GLIMRA_SET_STR(LatestVersionPackageUrl, "latestVersionPackageUrl", No)
GLIMRA_SET_STR(LatestVersionURL, "latestVersionURL", No)
GLIMRA_SET(LibEnabled, "libEnabled", bool, Yes)
GLIMRA_SET_STR(LibLayout, "libLayout", Yes)
GLIMRA_SET(LibLimit, "libLimit", qint64, Yes)
GLIMRA_SET_STR(LibPopoveerSize, "libPopoveerSize", Yes)
GLIMRA_SET(LocalEventCounter, "localEventCounter", qint64, No)
GLIMRA_SET_STR(NotificationType, "notificationType", Yes)
GLIMRA_SET(OcrRemoveBreaks, "ocrRemoveBreaks", bool, Yes)
GLIMRA_SET(PreferLargeWindow, "preferLargeWindow", bool, Yes)
GLIMRA_SET_STR(PrimaryOCRLang, "primaryOCRLang", Yes)
GLIMRA_SET(RealPixels, "realPixels", bool, Yes)
GLIMRA_SET_STR(SaveFormat, "saveFormat", Yes)
GLIMRA_SET(SaveOnEsc, "saveOnEsc", bool, Yes)
GLIMRA_SET(ScrollingCustomGrabber, "scrollingCustomGrabber", bool, Yes)
GLIMRA_SET(ScrollingManualEnabled, "scrollingManualEnabled", bool, Yes)
GLIMRA_SET(ScrollingMax, "scrollingMax", qint64, Yes)
GLIMRA_SET(ScrollingReverseAutoscroll, "scrollingReverseAutoscroll", bool, Yes)
GLIMRA_SET(ScrollingSpeed, "scrollingSpeed", qint64, Yes)
GLIMRA_SET_FLAG(ShowIntro, "showIntro")
GLIMRA_SET_FLAG(ShowMenubarIcon, "showMenubarIcon")
GLIMRA_SET(SnappingMode, "snappingMode", qint64, Yes)
GLIMRA_SET_STR(ThumbnailClosing, "thumbnailClosing", Yes)
GLIMRA_SET_STR(UploadMode, "uploadMode", Yes)
GLIMRA_SET_STR(UploadS3Endpoint, "uploadS3Endpoint", No)
GLIMRA_SET(UploadS3PresignExpiration, "uploadS3PresignExpiration", qint64, No)
GLIMRA_SET_STR(UploadS3PublicUrl, "uploadS3PublicUrl", No)
GLIMRA_SET_STR(UploadS3SharingMode, "uploadS3SharingMode", Yes)
GLIMRA_SET_STR(WindowShadow, "windowShadow", Collapsing)
GLIMRA_SET_STR(WindowSolidColor, "windowSolidColor", Yes)

void Settings::setUploadS3Bucket(const QString& v) { store(v, QStringLiteral("uploadS3Bucket")); }
// Like the bucket above, saved through store(), so the value goes into no event.
void Settings::setUploadS3Prefix(const QString& v) { store(v, QStringLiteral("uploadS3Prefix")); }
void Settings::setUploadS3Region(const QString& v) { store(v, QStringLiteral("uploadS3Region")); }

// Written by hand because its default is built at run time, while the table takes literals. As
// with other keys, the first read stores that default, which is then returned until a setter
// replaces it.
QString Settings::latestVersionURL()
{
    return getString(QStringLiteral("latestVersionURL"), webServiceURL(QStringLiteral("newversion.html")));
}

QString Settings::webServiceURL(const QString& path)
{
    return joinUrl(webServiceRoot(), path);
}

QString Settings::telemetryURL(const QString& path)
{
    return joinUrl(telemetryRoot(), path);
}

// Joins a time part and a random part, both in base 36: 36 ms past the offset with a random 35
// gives "10-Z".
QString Settings::makeUid()
{
    const qint64 ms = static_cast<qint64>(Clock::nowMs()) - 1576800000000LL;
    // The upper bound is exclusive, so r runs from 1 to 1600000 and takes at most four digits
    // ("YAKG").
    const quint32 r = QRandomGenerator::system()->bounded(1u, 1600001u);
    // A clock set before the offset would give a negative number, which the unsigned cast would
    // turn into a huge one; it is held at 0.
    return base36(static_cast<quint64>(std::max<qint64>(ms, 0))) + "-" + base36(r);
}

// makeUid() runs at each call, but its result is kept only when no uid is stored yet; otherwise
// the stored one is returned.
QString Settings::uid()
{
    return getString(QStringLiteral("uid"), makeUid());
}

void Settings::setUid(const QString& v)
{
    store(v, QStringLiteral("uid"));
}

// Returns the folder only while the saved path still leads to the same directory, judged by device
// and inode number. When it does not, the bookmark stays in place, so the same folder is accepted
// again once it is back.
std::optional<QString> Settings::defaultFolderURL()
{
    auto bookmark = storage().object(QStringLiteral("defaultFolderBookmark"));
    if (!bookmark || !bookmark->is_object() || !bookmark->contains("path"))
        return std::nullopt;
    const QString path = QString::fromStdString((*bookmark).value("path", std::string()));
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // A folder that was replaced by another one under the same name makes the bookmark stale.
    if (bookmark->value("dev", quint64(0)) != quint64(st.st_dev) || bookmark->value("ino", quint64(0)) != quint64(st.st_ino))
        return std::nullopt;
    return path;
}

// Passing nothing forgets the folder. A path that is not an existing directory is reported, and
// the earlier bookmark is kept.
void Settings::setDefaultFolderURL(const std::optional<QString>& folder)
{
    if (!folder) {
        storage().remove(QStringLiteral("defaultFolderBookmark"));
        return;
    }
    // Made absolute, so that the saved path does not depend on the working directory of a later
    // run.
    const QString path = QFileInfo(*folder).absoluteFilePath();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Telemetry::shared().oops("defaultFolderURL", "Failed to get bookmarkData: " + path + " is not a folder");
        return;
    }
    // The two numbers let defaultFolderURL() tell this directory from another one created later
    // under the same name.
    storage().set(QStringLiteral("defaultFolderBookmark"),
                  Value{{"path", path.toStdString()}, {"dev", quint64(st.st_dev)}, {"ino", quint64(st.st_ino)}});
}

void Settings::resetAll()
{
    // Read before the wipe, then written back after it, so both values outlive a reset. If there
    // was no uid yet, uid() makes one here and that one is kept.
    const QString keptUid = uid();
    const qint64 counter = getInt(QStringLiteral("localEventCounter"), 0);
    storage().removePersistentDomain();
    // Written straight to the storage, so neither side effects nor events are triggered.
    storage().set(QStringLiteral("localEventCounter"), counter);
    storage().set(QStringLiteral("uid"), keptUid.toStdString());
    storage().synchronize();
}
