#pragma once

#include "foundation/SettingsKeys.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace platform { class UserDefaults; }

// The one persistent settings store: every preference and bit of bookkeeping is one key in the
// user defaults, read with its default at the place of use and written through a typed setter.
class Settings {
public:
    using Value = nlohmann::json;

    static Settings& shared();
    // Drops the shared instance so that the next use starts afresh (tests).
    static void resetShared();

    QString getString(const QString& key, const QString& defaultValue);
    qint64 getInt(const QString& key, qint64 defaultValue);
    bool getBool(const QString& key, bool defaultValue);

    // A plain text write: cache and user defaults, no event.
    void store(const QString& value, const QString& key);

#define GLIMRA_SETTING_DECL_STR(name) QString name();
#define GLIMRA_SETTING_DECL_BOOL(name) bool name();
#define GLIMRA_SETTING_DECL_FLAG(name) bool name();
#define GLIMRA_SETTING_DECL_INT(name) qint64 name();
#define X(name, type, def, event) GLIMRA_SETTING_DECL_##type(name)
    GLIMRA_SETTINGS(X)
#undef X

    void setActiveAppVersion(qint64 v);
    void setAfterGrabCopy(bool v);
    void setAfterGrabSave(bool v);
    void setAfterGrabShow(bool v);
    void setAllowTelemetry(bool v);
    void setAltZoomDirection(bool v);
    void setAlwaysOnTop(bool v);
    void setAreaCaptureMode(const QString& v);
    void setAreaCustomGrabber(bool v);
    void setBdrConfig(const QString& v);
    void setCaptureCursor(const QString& v);
    void setCmdQAction(const QString& v);
    void setColorFormat(const QString& v);
    void setContrastType(const QString& v);
    void setCopyOnEsc(bool v);
    void setCustomBackdropColor(const QString& v);
    void setCustomDrawingColor(const QString& v);
    void setCustomGradFrom(const QString& v);
    void setCustomGradTo(const QString& v);
    void setCustomHighlighterColor(const QString& v);
    void setDefaultColor(const QString& v);
    void setDefaultFolder(const QString& v);
    void setDownscaleOnSave(bool v);
    void setEverHidMainWindow(bool v);
    void setEverScrollingCapture(bool v);
    void setEverVisitedHotkeys(bool v);
    void setLatestBuild(qint64 v);
    void setLatestVersionCode(qint64 v);
    void setLatestVersionPackageUrl(const QString& v);
    void setLibEnabled(bool v);
    void setLibLayout(const QString& v);
    void setLibLimit(qint64 v);
    void setLibPopoveerSize(const QString& v);
    void setLocalEventCounter(qint64 v);
    void setNotificationType(const QString& v);
    void setOcrRemoveBreaks(bool v);
    void setPreferLargeWindow(bool v);
    void setPrimaryOCRLang(const QString& v);
    void setRealPixels(bool v);
    void setSaveFormat(const QString& v);
    void setSaveOnEsc(bool v);
    void setScrollingCustomGrabber(bool v);
    void setScrollingManualEnabled(bool v);
    void setScrollingMax(qint64 v);
    void setScrollingReverseAutoscroll(bool v);
    void setScrollingSpeed(qint64 v);
    void setShowIntro(bool v);
    void setShowMenubarIcon(bool v);
    void setSnappingMode(qint64 v);
    void setThumbnailClosing(const QString& v);
    void setUploadMode(const QString& v);
    void setUploadS3Bucket(const QString& v);
    void setUploadS3Endpoint(const QString& v);
    void setUploadS3Prefix(const QString& v);
    void setUploadS3PresignExpiration(qint64 v);
    void setUploadS3PublicUrl(const QString& v);
    void setUploadS3Region(const QString& v);
    void setUploadS3SharingMode(const QString& v);
    void setWindowShadow(const QString& v);
    void setWindowSolidColor(const QString& v);

    // The newest version's page: the web-service root followed by "newversion.html".
    QString latestVersionURL();
    void setLatestVersionURL(const QString& v);

    // A web-service address: the configured root joined with a path such as "/api/upload.php".
    QString webServiceURL(const QString& path);
    QString telemetryURL(const QString& path);

    // The installation identifier, made on first read and kept.
    QString uid();
    void setUid(const QString& v);
    static QString makeUid();

    // The own-service upload token, kept in the encrypted settings.
    QString token();
    void setToken(const QString& v);

    // The default folder, kept as a bookmark under "defaultFolderBookmark".
    std::optional<QString> defaultFolderURL();
    void setDefaultFolderURL(const std::optional<QString>& folder);

    // Removes the whole user-defaults domain, keeping the token, "uid" and "localEventCounter".
    void resetAll();

    // Effects that other parts of the program register for a key's setter ("showMenubarIcon",
    // "libLimit"); they run before the value is stored.
    using SideEffect = std::function<void(const Value& newValue)>;
    static void setSideEffect(const QString& key, SideEffect effect);

    platform::UserDefaults& storage();

private:
    Settings();
    enum class Event { Yes, Collapsing, NoProps, No };
    void setValue(const QString& key, Value stored, Event event);
    template <typename T> T get(const QString& key, const T& defaultValue);

    std::map<QString, Value> cache_;
    std::mutex getterLock;
};
