// Launch to tray icon: the program started as a user starts it, with a fresh home, against the
// same road for flameshot (when installed) in the same run, launches alternating. Needs an X
// display with a tray host (scripts/bench starts one, with an unlocked keyring); skipped
// otherwise. The program is the glimra executable beside this benchmark, or $GLIMRA_BIN.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the viewable windows inside the tray host: one more appears when an icon is docked.
class TrayWatch {
public:
    TrayWatch()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const QByteArray name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return;
        selection_ = atom->atom;
        std::free(atom);
    }
    ~TrayWatch()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    xcb_window_t host()
    {
        if (!selection_)
            return 0;
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const xcb_window_t owner = r ? r->owner : 0;
        std::free(r);
        return owner;
    }
    int viewableInside(xcb_window_t w)
    {
        int count = 0;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < n; ++i)
            cookies.push_back(xcb_get_window_attributes(c_, kids[i]));
        for (int i = 0; i < n; ++i) {
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, cookies[size_t(i)], nullptr);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                count += 1 + viewableInside(kids[i]);
            std::free(a);
        }
        std::free(tree);
        return count;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_atom_t selection_ = 0;
};

struct Launch {
    std::optional<double> ms; // until the icon showed; none when it never did
    QString error;
};

std::string programBeside()
{
    if (const char* bin = std::getenv("GLIMRA_BIN"))
        return bin;
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral("glimra")).toStdString();
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Starts program with a home of its own and waits for one more icon in the tray.
Launch launchToTray(TrayWatch& tray, const std::string& program)
{
    Launch out;
    const xcb_window_t host = tray.host();
    if (!host) {
        out.error = QStringLiteral("no tray host on the display");
        return out;
    }
    const int before = tray.viewableInside(host);
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "cache", "run"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    std::vector<std::string> env;
    const char* replaced[] = {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                              "QT_QPA_PLATFORM="};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(replaced), std::end(replaced),
                         [&](const char* p) { return entry.rfind(p, 0) == 0; }))
            env.push_back(entry);
    }
    const std::string root = home.path().toStdString();
    env.push_back("HOME=" + root);
    env.push_back("XDG_CONFIG_HOME=" + root + "/config");
    env.push_back("XDG_DATA_HOME=" + root + "/data");
    env.push_back("XDG_CACHE_HOME=" + root + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        out.error = QStringLiteral("cannot start ") + QString::fromStdString(program);
        return out;
    }
    while (Clock::now() - start < std::chrono::seconds(15)) {
        if (tray.viewableInside(host) > before) {
            out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            out.error = QString::fromStdString(program) + QStringLiteral(" ended before its icon showed");
            return out;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop(pid);
    if (!out.ms)
        out.error = QString::fromStdString(program) + QStringLiteral(" showed no tray icon within 15 s");
    // The next launch starts on an empty tray.
    const Clock::time_point gone = Clock::now();
    while (tray.viewableInside(host) > before && Clock::now() - gone < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

// Each iteration launches the program and then the peer; the time is the program's, the
// counters the medians of both and their ratio (target: at most 0.7).
static void BM_LaunchToTrayIcon(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display with a tray host ($DISPLAY)");
        return;
    }
    TrayWatch tray;
    // The tray host may still be starting.
    for (int i = 0; i < 500 && !tray.host(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!tray.host()) {
        state.SkipWithError("no tray host on the display (scripts/bench starts trayer)");
        return;
    }
    const std::string program = programBeside();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("no glimra executable beside the benchmark (or $GLIMRA_BIN)");
        return;
    }
    const std::string peer = "/usr/bin/flameshot";
    const bool havePeer = ::access(peer.c_str(), X_OK) == 0;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const Launch a = launchToTray(tray, program);
        if (!a.ms) {
            state.SkipWithError(a.error.toStdString().c_str());
            return;
        }
        ours.push_back(*a.ms);
        state.SetIterationTime(*a.ms / 1000.0);
        if (havePeer) {
            const Launch b = launchToTray(tray, peer);
            if (b.ms)
                theirs.push_back(*b.ms);
        }
    }
    state.counters["glimra_ms"] = median(ours);
    if (!theirs.empty()) {
        state.counters["flameshot_ms"] = median(theirs);
        state.counters["ratio"] = median(ours) / median(theirs);
    }
}
BENCHMARK(BM_LaunchToTrayIcon)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
