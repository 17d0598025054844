#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace platform {

// A key combination as the program describes it: a virtual key code and the modifier bits
// (Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000).
struct Shortcut {
    int keyCode = 0;
    quint32 modifiers = 0;
    bool operator==(const Shortcut&) const = default;

    static constexpr quint32 kShift = 0x20000;
    static constexpr quint32 kControl = 0x40000;
    static constexpr quint32 kOption = 0x80000;
    static constexpr quint32 kCommand = 0x100000;
    static constexpr quint32 kAll = kShift | kControl | kOption | kCommand;
};

// Where the system-wide key grabs happen. The X11 one grabs on the root window; tests may put
// in a fake.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    // Grabs the combination; false with a reason when the system refuses (taken by another program).
    virtual bool grab(int id, const Shortcut& shortcut, QString* reason) = 0;
    virtual void ungrab(int id) = 0;
    // Called with the id of a grabbed combination each time it is released.
    std::function<void(int id)> released;
};

// Named system-wide shortcuts with defaults, handlers run when a shortcut is released, the
// user's choices kept in the user defaults under "KeyboardShortcuts_" plus the name, display
// texts, and menu items whose key equivalent follows a name.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPrefix = "KeyboardShortcuts_";

    struct Name {
        QString name;
        std::optional<Shortcut> defaultShortcut;
    };

    static KeyboardShortcuts& shared();
    // Drops the shared instance and its grabs (tests).
    static void resetShared();
    // Chooses the backend before first use: nullptr means the X11 backend on the current display
    // (or none without one).
    static void setBackendFactory(std::function<std::unique_ptr<HotkeyBackend>()> factory);

    // Makes the name known with its default; later calls for the same name keep the first.
    void declare(const Name& name);
    std::optional<Shortcut> getShortcut(const QString& name) const;
    // Records the user's choice (none clears the shortcut, also over a default).
    void setShortcut(const QString& name, std::optional<Shortcut> shortcut);
    void resetToDefault(const QString& name);

    // The handlers of a name run in the order they were added.
    void onKeyUp(const QString& name, std::function<void()> handler);

    // Display text of the name's current shortcut ("" without one).
    QString displayText(const QString& name) const;
    static QString displayText(const Shortcut& shortcut);
    static QKeySequence keySequence(const Shortcut& shortcut);
    static std::optional<Shortcut> fromKeySequence(const QKeySequence& sequence);

    // Keeps the action's shortcut text equal to the name's shortcut.
    void bindMenuItem(QAction* action, const QString& name);

    // The reason the name's shortcut could not be grabbed ("" when it is active or has none).
    QString conflict(const QString& name) const;
    bool hasBackend() const { return backend_ != nullptr; }

signals:
    void shortcutChanged(const QString& name);
    void conflictFound(const QString& name, const QString& reason);

private:
    KeyboardShortcuts();
    struct Entry {
        int id = 0;
        std::optional<Shortcut> defaultShortcut;
        std::vector<std::function<void()>> handlers;
        std::vector<QPointer<QAction>> actions;
        bool grabbed = false;
        QString conflict;
        // The conflict is with another name of ours, so a later change of that name may free it.
        bool sharesCombination = false;
    };
    void regrab(Entry& entry, const QString& name);
    void retrySharedCombinations();
    void updateActions(Entry& entry, const QString& name);
    void fire(int id);

    std::map<QString, Entry> entries_;
    int nextId_ = 1;
    std::unique_ptr<HotkeyBackend> backend_;
};

} // namespace platform
