/*
 * Ties stored shortcut choices to key grabs, handlers and menu texts. Each name owns an entry
 * whose id goes to the backend with the grab and comes back on release, which is how fire finds
 * the handlers. An entry does not hold the combination in force: getShortcut works it out from the
 * user defaults and the declared default, so a change must be stored before regrab and
 * updateActions run. A combination is grabbed only once its name has a handler.
 */
#include "platform/hotkeys/KeyboardShortcuts.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/XcbHotkeyBackend.h"
#include "platform/keys/KeyCodes.h"

#include <QAction>
#include <QGuiApplication>

namespace platform {

namespace {

std::unique_ptr<KeyboardShortcuts>& slot()
{
    static std::unique_ptr<KeyboardShortcuts> s;
    return s;
}

std::function<std::unique_ptr<HotkeyBackend>()>& backendFactory()
{
    static std::function<std::unique_ptr<HotkeyBackend>()> f;
    return f;
}

QString storageKey(const QString& name)
{
    return QLatin1String(KeyboardShortcuts::kPrefix) + name;
}

} // namespace

KeyboardShortcuts& KeyboardShortcuts::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new KeyboardShortcuts());
    return *s;
}

// Destroys the instance along with its entries and backend. The factory stays installed, so the
// next shared() builds a fresh instance through it.
void KeyboardShortcuts::resetShared()
{
    slot().reset();
}

void KeyboardShortcuts::setBackendFactory(std::function<std::unique_ptr<HotkeyBackend>()> factory)
{
    backendFactory() = std::move(factory);
}

KeyboardShortcuts::KeyboardShortcuts()
{
    // The backend may be null, for example without a display. Storing, texts and menu items still
    // work then; regrab simply returns.
    backend_ = backendFactory() ? backendFactory()() : XcbHotkeyBackend::create();
    if (backend_)
        backend_->released = [this](int id) { fire(id); };
}

void KeyboardShortcuts::declare(const Name& name)
{
    if (auto it = entries_.find(name.name); it != entries_.end()) {
        // A name first met without its default (a menu item bound before the shortcuts were
        // declared) takes the default now.
        if (!it->second.defaultShortcut && name.defaultShortcut) {
            it->second.defaultShortcut = name.defaultShortcut;
            if (!it->second.handlers.empty())
                regrab(it->second, name.name);
            updateActions(it->second, name.name);
        }
        return;
    }
    // Ids start at 1 and are not reused, so an id from the backend points to one entry at most.
    Entry& entry = entries_[name.name];
    entry.id = nextId_++;
    entry.defaultShortcut = name.defaultShortcut;
}

// The order is the user's stored choice, then the declared default. A stored object that lacks a
// whole-number field or names a key without a keysym counts as no choice and gives the default,
// while any other stored value that is not an object means cleared.
std::optional<Shortcut> KeyboardShortcuts::getShortcut(const QString& name) const
{
    auto it = entries_.find(name);
    const std::optional<Shortcut> fallback = it != entries_.end() ? it->second.defaultShortcut : std::nullopt;
    const auto stored = UserDefaults::standard().object(storageKey(name));
    if (!stored)
        return fallback;
    // A cleared shortcut is kept as false, so that it also overrides a default.
    if (!stored->is_object())
        return std::nullopt;
    const auto code = stored->find("keyCode");
    const auto mods = stored->find("modifiers");
    if (code == stored->end() || mods == stored->end() || !code->is_number_integer() || !mods->is_number_integer())
        return fallback;
    // Bits outside the four known modifiers are dropped, so that equal combinations compare equal:
    // 0x120100 becomes 0x120000, Command and Shift.
    Shortcut s{code->get<int>(), static_cast<quint32>(mods->get<qint64>()) & Shortcut::kAll};
    if (keys::toKeysym(s.keyCode) == 0)
        return fallback;
    return s;
}

void KeyboardShortcuts::setShortcut(const QString& name, std::optional<Shortcut> shortcut)
{
    // Ensures the entry exists with an id of its own; entries_[name] alone would create one with
    // id 0. For a known name this changes nothing, as no default is passed.
    declare({name, std::nullopt});
    if (shortcut)
        UserDefaults::standard().set(storageKey(name),
                                     {{"keyCode", shortcut->keyCode}, {"modifiers", qint64(shortcut->modifiers)}});
    else
        UserDefaults::standard().set(storageKey(name), false);
    Entry& entry = entries_[name];
    if (!entry.handlers.empty())
        regrab(entry, name);
    // Runs after this name has let go of its old combination, which another name may have been
    // waiting for.
    retrySharedCombinations();
    updateActions(entry, name);
    emit shortcutChanged(name);
}

void KeyboardShortcuts::resetToDefault(const QString& name)
{
    declare({name, std::nullopt});
    UserDefaults::standard().remove(storageKey(name));
    Entry& entry = entries_[name];
    if (!entry.handlers.empty())
        regrab(entry, name);
    retrySharedCombinations();
    updateActions(entry, name);
    emit shortcutChanged(name);
}

void KeyboardShortcuts::onKeyUp(const QString& name, std::function<void()> handler)
{
    declare({name, std::nullopt});
    Entry& entry = entries_[name];
    entry.handlers.push_back(std::move(handler));
    // The first handler brings the grab about. While the grab is missing, each further handler
    // tries again.
    if (!entry.grabbed)
        regrab(entry, name);
}

// Brings the grab in line with getShortcut: the old grab and conflict are dropped first, then the
// combination is compared with the other grabbed names, and only then is the backend asked. The
// conflict text is set before conflictFound goes out, so a listener that calls conflict() reads
// the new reason.
void KeyboardShortcuts::regrab(Entry& entry, const QString& name)
{
    if (!backend_)
        return;
    if (entry.grabbed)
        backend_->ungrab(entry.id);
    entry.grabbed = false;
    entry.conflict.clear();
    entry.sharesCombination = false;
    const auto shortcut = getShortcut(name);
    if (!shortcut)
        return;
    // One key grab answers one name: a second grab of the same combination would take it over
    // silently, and releasing either would leave the other dead.
    for (const auto& [otherName, other] : entries_) {
        if (&other != &entry && other.grabbed && getShortcut(otherName) == shortcut) {
            entry.conflict = QStringLiteral("The shortcut is already used for \"%1\"").arg(otherName);
            entry.sharesCombination = true;
            emit conflictFound(name, entry.conflict);
            return;
        }
    }
    QString reason;
    if (backend_->grab(entry.id, *shortcut, &reason)) {
        entry.grabbed = true;
    } else {
        entry.conflict = reason.isEmpty() ? QStringLiteral("The shortcut is taken") : reason;
        emit conflictFound(name, entry.conflict);
    }
}

// Takes up names held back by another name of ours. If A and B both want one combination and A
// holds it, moving A elsewhere lets B grab it here. Names refused by the backend are not retried.
void KeyboardShortcuts::retrySharedCombinations()
{
    for (auto& [name, entry] : entries_)
        if (entry.sharesCombination && !entry.handlers.empty())
            regrab(entry, name);
}

void KeyboardShortcuts::fire(int id)
{
    for (auto& [name, entry] : entries_) {
        if (entry.id != id)
            continue;
        // Handlers may register further shortcuts; run a copy.
        const auto handlers = entry.handlers;
        for (const auto& handler : handlers)
            handler();
        return;
    }
}

QString KeyboardShortcuts::conflict(const QString& name) const
{
    auto it = entries_.find(name);
    return it == entries_.end() ? QString() : it->second.conflict;
}

QString KeyboardShortcuts::displayText(const QString& name) const
{
    const auto s = getShortcut(name);
    return s ? displayText(*s) : QString();
}

// Gives an empty sequence for a key Qt has no name for. Modifiers that belong to the Qt key itself
// are joined with those of the shortcut.
QKeySequence KeyboardShortcuts::keySequence(const Shortcut& shortcut)
{
    const QKeyCombination key = keys::toQtKey(shortcut.keyCode);
    if (key.key() == Qt::Key_unknown)
        return QKeySequence();
    const Qt::KeyboardModifiers mods = keys::toQt(keys::Modifiers::fromFlags(shortcut.modifiers));
    return QKeySequence(QKeyCombination(mods | key.keyboardModifiers(), key.key()));
}

std::optional<Shortcut> KeyboardShortcuts::fromKeySequence(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return std::nullopt;
    // Only the first combination counts; a sequence of several strokes is cut down to it.
    const QKeyCombination combo = sequence[0];
    const int code = keys::fromQtKey(combo.key(), combo.keyboardModifiers());
    // A key without a keysym could not be grabbed, and getShortcut would turn it down when read
    // back, so it is refused before it is stored.
    if (code == keys::kNoKey || keys::toKeysym(code) == 0)
        return std::nullopt;
    return Shortcut{code, keys::fromQt(combo.keyboardModifiers()).flags() & Shortcut::kAll};
}

QString KeyboardShortcuts::displayText(const Shortcut& shortcut)
{
    return keySequence(shortcut).toString(QKeySequence::NativeText);
}

void KeyboardShortcuts::bindMenuItem(QAction* action, const QString& name)
{
    if (!action)
        return;
    declare({name, std::nullopt});
    Entry& entry = entries_[name];
    entry.actions.emplace_back(action);
    // The item only shows the combination: the system-wide grab is what answers it.
    action->setShortcutContext(Qt::WidgetShortcut);
    const auto s = getShortcut(name);
    action->setShortcut(s ? keySequence(*s) : QKeySequence());
}

void KeyboardShortcuts::updateActions(Entry& entry, const QString& name)
{
    const auto s = getShortcut(name);
    // Actions belong to others and may have been deleted since they were bound; their pointers are
    // null by then and must go before the loop uses them.
    std::erase_if(entry.actions, [](const QPointer<QAction>& a) { return a.isNull(); });
    for (auto& action : entry.actions)
        action->setShortcut(s ? keySequence(*s) : QKeySequence());
}

} // namespace platform
