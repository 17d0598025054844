// Quitting the real program on the X server: from the tray menu with a capture in the editor,
// and by a termination signal while the start card or a capture shows, with a tray host running,
// and while the keyring waits on a prompt nobody answers (also when the X server goes away then,
// and with the program answering meanwhile); every road out with a pin open; the tray icon's
// done state; and the tray icon staying in the tray through a capture.
#include "foundation/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TempHome.h"
#include "support/XTestConnection.h"
#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <nlohmann/json.hpp>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<QProcess> startProgram(const QStringList& arguments, const QString& busAddress = {},
                                       const QString& display = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    if (!busAddress.isEmpty())
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationDirPath() + "/glimra", arguments);
    return p;
}

template <typename F>
bool waitUntil(F done, int ms = 15000)
{
    return QTest::qWaitFor(done, ms);
}

// What the tests look for on the X server: the mapped windows of one process, in root coordinates.
class Desk : public XTestConnection {
public:
    struct Window {
        quint32 id;
        QRect frame;
    };

    std::vector<Window> windowsOf(qint64 pid)
    {
        std::vector<Window> out;
        collect(root(), pid, out);
        return out;
    }

    bool trayManagerRunning()
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = r && r->owner != XCB_NONE;
        std::free(r);
        return owned;
    }

    void click(QPoint at)
    {
        fake(XCB_MOTION_NOTIFY, 0, at.x(), at.y());
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }

    // Whether clicks on the window reach it: an empty input shape lets them through.
    bool takesInput(quint32 window)
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr);
        const bool takes = !r || r->rectangles_len > 0;
        std::free(r);
        return takes;
    }

    // The colour the screen shows at a point of the root window.
    QRgb pixelAt(QPoint at)
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u), nullptr);
        QRgb rgb = 0;
        if (r && xcb_get_image_data_length(r) >= 4)
            rgb = *reinterpret_cast<const quint32*>(xcb_get_image_data(r)) & 0xffffff;
        std::free(r);
        return rgb;
    }

    void key(quint32 keysym)
    {
        const quint8 code = keycode(keysym);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* c = connection();
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    void collect(xcb_window_t window, qint64 pid, std::vector<Window>& out)
    {
        xcb_connection_t* c = connection();
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i) {
            const xcb_window_t child = children[i];
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            auto* property = xcb_get_property_reply(
                c, xcb_get_property(c, 0, child, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = property && xcb_get_property_value_length(property) == 4 &&
                              *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid);
            std::free(property);
            if (ours) {
                auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
                auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, child, root(), 0, 0), nullptr);
                if (geometry && place)
                    out.push_back({child, QRect(place->dst_x, place->dst_y, geometry->width, geometry->height)});
                std::free(geometry);
                std::free(place);
            }
            collect(child, pid, out);
        }
        std::free(tree);
    }
};

std::optional<Desk::Window> windowOf(Desk& desk, qint64 pid, const std::function<bool(const QRect&)>& fits)
{
    for (const Desk::Window& w : desk.windowsOf(pid))
        if (fits(w.frame))
            return w;
    return std::nullopt;
}

bool isEditorSized(const QRect& r)
{
    return r.width() >= 400 && r.height() >= 200;
}

bool isTrayMenu(const QRect& r)
{
    return r.height() > 200 && r.width() < 400;
}

// How many "quit" events the program stored at its end.
int storedQuits(const TempHome& home)
{
    QFile defaults(home.defaultsFile());
    if (!defaults.open(QIODevice::ReadOnly))
        return -1;
    const auto stored = nlohmann::json::parse(defaults.readAll().toStdString(), nullptr, false);
    int quits = 0;
    if (stored.is_object() && stored.contains("GATelemetry"))
        for (const auto& e : stored["GATelemetry"])
            quits += e.value("type", "") == "quit";
    return quits;
}

// A tray host for the test's life, as on a desktop with a panel.
struct TrayHost {
    QProcess process;
    bool ready = false;
    explicit TrayHost(Desk& desk)
    {
        process.start("/usr/bin/trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                                          "120", "--heighttype", "pixel", "--height", "28"});
        ready = process.waitForStarted(10000) && waitUntil([&] { return desk.trayManagerRunning(); });
    }
    ~TrayHost()
    {
        process.kill();
        process.waitForFinished();
    }
};

// A session bus of its own whose keyring (started on demand, in the temporary home) has no login
// keyring yet: the program's first write waits on the "new keyring" prompt, which nobody answers.
struct UnansweredKeyring {
    QProcess bus;
    QString address;
    // The prompt shows on the given display (the test's own when none is given).
    explicit UnansweredKeyring(const QString& prompterDisplay = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Else the keyring started on this bus would join the unlocked one of the test session.
        for (const char* name : {"GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(name);
        if (!prompterDisplay.isEmpty())
            env.insert("DISPLAY", prompterDisplay);
        bus.setProcessEnvironment(env);
        bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (bus.waitForStarted(10000) && waitUntil([&] { return bus.canReadLine(); }, 10000))
            address = QString::fromUtf8(bus.readLine()).trimmed();
    }
    ~UnansweredKeyring()
    {
        // The keyring and the prompter were started by this bus: they go with it, by their ids.
        if (QDBusConnection c = connection(); !address.isEmpty() && c.isConnected()) {
            for (const char* name :
                 {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter", "org.freedesktop.secrets"}) {
                const auto pid = c.interface()->servicePid(name);
                if (pid.isValid() && pid.value() > 1)
                    ::kill(pid_t(pid.value()), SIGTERM);
            }
            QDBusConnection::disconnectFromBus("unanswered-keyring");
        }
        bus.terminate();
        if (!bus.waitForFinished(5000)) {
            bus.kill();
            bus.waitForFinished();
        }
    }
    QDBusConnection connection() { return QDBusConnection::connectToBus(address, "unanswered-keyring"); }
    bool prompting()
    {
        QDBusConnection c = connection();
        return c.isConnected()
            && (c.interface()->isServiceRegistered("org.gnome.keyring.SystemPrompter").value()
                || c.interface()->isServiceRegistered("org.gnome.keyring.PrivatePrompter").value());
    }
};

QString savePicture(const TempHome& home)
{
    const QString picture = home.path() + "/capture.png";
    QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 140, 200));
    return image.save(picture) ? picture : QString();
}

// Starts the program on a capture; icon is its tray icon once both it and the editor show.
std::unique_ptr<QProcess> startWithCapture(Desk& desk, const TempHome& home, std::optional<Desk::Window>& icon)
{
    auto p = startProgram({savePicture(home)});
    icon.reset();
    if (!p->waitForStarted(10000))
        return p;
    const qint64 pid = p->processId();
    auto isIcon = [](const QRect& r) { return r.width() <= 64 && r.height() <= 64 && r.width() > 1; };
    std::optional<Desk::Window> found;
    if (waitUntil([&] {
            found = windowOf(desk, pid, isIcon);
            return found && windowOf(desk, pid, isEditorSized);
        }))
        icon = found;
    return p;
}

void stop(QProcess& p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
}

// Opens the tray menu from its icon and chooses "Quit"; false when the menu did not open within
// the time.
bool chooseQuitInTheTrayMenu(Desk& desk, const Desk::Window& icon, qint64 pid, int ms = 15000)
{
    desk.click(icon.frame.center());
    if (!waitUntil([&] { return windowOf(desk, pid, isTrayMenu).has_value(); }, ms))
        return false;
    // "Quit" is the menu's last item: Up from no selection lands on it.
    desk.key(0xff52); // Up
    desk.key(0xff0d); // Return
    return true;
}

void expectEndedByItsQuit(QProcess& p, const TempHome& home)
{
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }))
        << "the program is still running";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(storedQuits(home), 1) << "the quit handling ran once";
}

} // namespace

TEST(QuitOnX11, ATerminationSignalEndsTheProgramWithTheStartCardOrACaptureOpen)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    for (bool capture : {false, true}) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(capture ? "capture " : "start card ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            TempHome home;
            QStringList arguments;
            if (capture)
                arguments << savePicture(home);
            auto p = startProgram(arguments);
            ASSERT_TRUE(p->waitForStarted(10000));
            ASSERT_TRUE(waitUntil([&] { return windowOf(desk, p->processId(), isEditorSized).has_value(); }))
                << "the editor did not show";
            ::kill(pid_t(p->processId()), signal);
            expectEndedByItsQuit(*p, home);
            stop(*p);
        }
    }
}

TEST(QuitOnX11, TheTrayMenusQuitEndsTheProgramWithACaptureOpen)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        TempHome home;
        std::optional<Desk::Window> icon;
        auto p = startWithCapture(desk, home, icon);
        ASSERT_TRUE(icon) << "the editor with the capture and the tray icon did not both show";
        const qint64 pid = p->processId();

        ASSERT_TRUE(chooseQuitInTheTrayMenu(desk, *icon, pid)) << "the tray menu did not open";
        expectEndedByItsQuit(*p, home);
        stop(*p);
    }
}

// A capture puts the program's windows away for its grab; the tray icon lives in the panel and
// stays there, so its menu still opens after the capture (and quits).
TEST(QuitOnX11, TheTrayIconStaysInTheTrayThroughACapture)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    TempHome home;
    std::optional<Desk::Window> icon;
    auto p = startWithCapture(desk, home, icon);
    ASSERT_TRUE(icon) << "the editor with the capture and the tray icon did not both show";
    const qint64 pid = p->processId();
    const std::optional<Desk::Window> editor = windowOf(desk, pid, isEditorSized);
    ASSERT_TRUE(editor);
    const QPoint middle = editor->frame.center();
    ASSERT_TRUE(waitUntil([&] { return desk.pixelAt(middle) == 0x1e8cc8; })) << "the capture did not show";

    // "Capture Screen" is the menu's second item.
    desk.click(icon->frame.center());
    ASSERT_TRUE(waitUntil([&] { return windowOf(desk, pid, isTrayMenu).has_value(); })) << "the tray menu did not open";
    desk.key(0xff54); // Down
    desk.key(0xff54);
    desk.key(0xff0d); // Return
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = windowOf(desk, pid, isEditorSized);
        return shown && desk.pixelAt(shown->frame.center()) != 0x1e8cc8;
    })) << "the screen's capture did not come up in the editor";

    std::optional<Desk::Window> after;
    EXPECT_TRUE(waitUntil([&] {
        after.reset();
        for (const Desk::Window& w : desk.windowsOf(pid))
            if (w.id == icon->id)
                after = w;
        return after.has_value();
    }, 5000)) << "the tray icon left the tray with the capture";
    if (after) {
        // A click in the moment the editor comes back in front can go to the change of the active
        // window; the icon answers the clicks after it.
        bool opened = false;
        for (int click = 0; click < 10 && !opened; ++click)
            opened = chooseQuitInTheTrayMenu(desk, *after, pid, 1000);
        ASSERT_TRUE(opened) << "the tray menu did not open after the capture";
        expectEndedByItsQuit(*p, home);
    }
    stop(*p);
}

TEST(QuitOnX11, QuitEndsTheProgramWhileTheKeyringWaitsOnAPrompt)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    TempHome home;
    UnansweredKeyring keyring;
    ASSERT_FALSE(keyring.address.isEmpty()) << "no private session bus";
    auto p = startProgram({}, keyring.address);
    ASSERT_TRUE(p->waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return windowOf(desk, p->processId(), isEditorSized).has_value(); }))
        << "the editor did not show";
    ASSERT_TRUE(waitUntil([&] { return keyring.prompting(); })) << "the keyring never asked for a new keyring";
    ::kill(pid_t(p->processId()), SIGTERM);
    const bool ended = waitUntil([&] { return p->state() == QProcess::NotRunning; }, 10000);
    stop(*p);
    ASSERT_TRUE(ended) << "the program waited for the keyring";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_EQ(storedQuits(home), 1) << "the quit handling ran once";
}

TEST(QuitOnX11, TheDoneStateThrowsConfettiOverTheTrayIconThatClicksGoThrough)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    TempHome home;
    std::optional<Desk::Window> icon;
    auto p = startWithCapture(desk, home, icon);
    ASSERT_TRUE(icon) << "the editor with the capture and the tray icon did not both show";
    const qint64 pid = p->processId();

    // Escape copies the capture and hides the editor: the done state.
    desk.key(0xff1b);
    const QRect around = icon->frame.adjusted(-20, -20, 20, 20);
    std::optional<Desk::Window> confetti;
    ASSERT_TRUE(waitUntil([&] {
        confetti = windowOf(desk, pid, [&](const QRect& r) { return r == around; });
        return confetti.has_value();
    })) << "no confetti over the tray icon";
    EXPECT_FALSE(desk.takesInput(confetti->id)) << "the confetti catches clicks";
    EXPECT_TRUE(waitUntil([&] { return !windowOf(desk, pid, [&](const QRect& r) { return r == around; }); }))
        << "the confetti stayed";
    ::kill(pid_t(pid), SIGTERM);
    expectEndedByItsQuit(*p, home);
    stop(*p);
}

namespace {

// An X server of the test's own, which it can take away.
struct OwnXServer {
    QProcess process;
    QString display;
    OwnXServer()
    {
        process.start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (process.waitForStarted(10000) && waitUntil([&] { return process.canReadLine(); }, 10000))
            display = ":" + QString::fromUtf8(process.readLine()).trimmed();
    }
    ~OwnXServer() { stop(process); }
};

} // namespace

// The display goes away (the session ends) while the keyring waits on a prompt: the program
// ends, and does not wait for the keyring.
TEST(QuitOnX11, TheProgramEndsWhenItsDisplayGoesAwayWhileTheKeyringWaitsOnAPrompt)
{
    TempHome home;
    UnansweredKeyring keyring;
    ASSERT_FALSE(keyring.address.isEmpty()) << "no private session bus";
    OwnXServer x;
    ASSERT_FALSE(x.display.isEmpty()) << "no X server of the test's own";
    auto p = startProgram({}, keyring.address, x.display);
    ASSERT_TRUE(p->waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return keyring.prompting(); })) << "the keyring never asked for a new keyring";
    x.process.kill();
    x.process.waitForFinished();
    const bool ended = waitUntil([&] { return p->state() == QProcess::NotRunning; }, 10000);
    stop(*p);
    EXPECT_TRUE(ended) << "the program waited for the keyring after its display went away";
}

// With the library on, the first start asks the keyring for the library's key as well; while the
// keyring's prompt waits, the tray icon, its menu, the editor and the hotkeys answer.
TEST(QuitOnX11, TheProgramAnswersWhileTheKeyringWaitsOnAPrompt)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    TempHome home;
    const QString folder = home.path() + "/Screenshots";
    QDir().mkpath(folder);
    Settings::shared().setDefaultFolderURL(folder);
    Settings::shared().setLibEnabled(true);
    platform::UserDefaults::standard().synchronize();
    // The prompt (which takes the keyboard) shows on a display of its own.
    OwnXServer prompterScreen;
    ASSERT_FALSE(prompterScreen.display.isEmpty()) << "no X server of the test's own";
    UnansweredKeyring keyring(prompterScreen.display);
    ASSERT_FALSE(keyring.address.isEmpty()) << "no private session bus";
    auto p = startProgram({savePicture(home)}, keyring.address);
    ASSERT_TRUE(p->waitForStarted(10000));
    const qint64 pid = p->processId();
    auto isIcon = [](const QRect& r) { return r.width() <= 64 && r.height() <= 64 && r.width() > 1; };
    std::optional<Desk::Window> icon;
    EXPECT_TRUE(waitUntil([&] {
        icon = windowOf(desk, pid, isIcon);
        return icon && windowOf(desk, pid, isEditorSized) && keyring.prompting();
    })) << "the tray icon and the editor did not show while the keyring asked";
    if (icon) {
        auto isMenu = [](const QRect& r) { return r.height() > 200 && r.width() < 400; };
        desk.click(icon->frame.center());
        EXPECT_TRUE(waitUntil([&] { return windowOf(desk, pid, isMenu).has_value(); })) << "the tray menu did not open";
        desk.key(0xff1b); // Escape closes the menu
        EXPECT_TRUE(waitUntil([&] { return !windowOf(desk, pid, isMenu); }));
        // Escape in the editor copies the capture and hides the editor.
        desk.key(0xff1b);
        EXPECT_TRUE(waitUntil([&] { return !windowOf(desk, pid, isEditorSized); })) << "the editor did not answer";
        // The screen capture's hotkey brings a capture up again.
        XTestKeyboard keyboard;
        keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
        EXPECT_TRUE(waitUntil([&] { return windowOf(desk, pid, isEditorSized).has_value(); }))
            << "the hotkey did not answer";
    }
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = waitUntil([&] { return p->state() == QProcess::NotRunning; }, 10000);
    stop(*p);
    EXPECT_TRUE(ended);
}

TEST(QuitOnX11, EveryQuitEndsTheProgramWithAPinOpenAndLetsGoOfItsKeysAndSocket)
{
    Desk desk;
    ASSERT_TRUE(desk.ok());
    TrayHost tray(desk);
    ASSERT_TRUE(tray.ready) << "no tray host (trayer)";
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    enum class Road { TrayMenu, Signal, EditorKey };
    for (Road road : {Road::TrayMenu, Road::Signal, Road::EditorKey}) {
        SCOPED_TRACE(int(road));
        TempHome home;
        // Ctrl+Q in the editor quits without asking.
        Settings::shared().setCmdQAction("quit");
        platform::UserDefaults::standard().synchronize();
        std::optional<Desk::Window> icon;
        auto p = startWithCapture(desk, home, icon);
        ASSERT_TRUE(icon) << "the editor with the capture and the tray icon did not both show";
        const qint64 pid = p->processId();

        // Ctrl+P pins the capture: a window of the picture's size in the editor's place.
        keyboard.chord({XTestKeyboard::kCtrl}, 'p');
        auto isPin = [](const QRect& r) { return r.size() == QSize(640, 400); };
        ASSERT_TRUE(waitUntil([&] { return windowOf(desk, pid, isPin).has_value(); })) << "no pin";
        auto isEditor = [](const QRect& r) { return r.width() > 700 && r.height() >= 400; };
        if (road == Road::EditorKey) {
            // The pin took the editor's place; a second start brings the editor back, with the keys.
            auto second = startProgram({});
            ASSERT_TRUE(second->waitForFinished(15000));
            ASSERT_TRUE(waitUntil([&] { return windowOf(desk, pid, isEditor).has_value(); }))
                << "the editor did not come back";
            QTest::qWait(800);
        }

        switch (road) {
        case Road::TrayMenu:
            ASSERT_TRUE(chooseQuitInTheTrayMenu(desk, *icon, pid)) << "the tray menu did not open";
            break;
        case Road::Signal:
            ::kill(pid_t(pid), SIGTERM);
            break;
        case Road::EditorKey:
            keyboard.chord({XTestKeyboard::kCtrl}, 'q');
            break;
        }
        expectEndedByItsQuit(*p, home);
        stop(*p);

        // Its global shortcuts are free for others, and the next start is the running copy.
        {
            XTestKeyboard probe; // its grab ends with its connection
            EXPECT_TRUE(probe.grab({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1')) << "Shift+Ctrl+1 is still taken";
        }
        auto next = startProgram({});
        ASSERT_TRUE(next->waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return windowOf(desk, next->processId(), isEditorSized).has_value(); }))
            << "the next start did not become the running copy";
        ::kill(pid_t(next->processId()), SIGTERM);
        EXPECT_TRUE(waitUntil([&] { return next->state() == QProcess::NotRunning; }));
        stop(*next);
    }
}
