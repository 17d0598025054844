// Launch to tray icon: the program started as a user starts it, with a fresh home, against the
// same road for flameshot (when installed) in the same run, launches alternating. Neither asks
// the network for anything: the homes keep the program's services and the peer's update check
// closed. Needs an X display with a tray host (scripts/bench starts one, with an unlocked
// keyring); skipped otherwise. The program is the glimra executable beside this benchmark, or
// $GLIMRA_BIN.

#include "BenchHome.h"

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
#include <cstring>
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

// Counts the docked tray icons: viewable windows that carry the XEmbed information a tray icon
// gives its host (the host owns the tray selection with a window of its own elsewhere).
class TrayWatch {
public:
    TrayWatch()
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        selection_ = atom("_NET_SYSTEM_TRAY_S0");
        xembedInfo_ = atom("_XEMBED_INFO");
    }
    ~TrayWatch()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    bool hostPresent()
    {
        if (!selection_)
            return false;
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const bool present = r && r->owner;
        std::free(r);
        return present;
    }
    int dockedIcons() { return count(root_); }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    // Icons below w, which is viewable (or the root).
    int count(xcb_window_t w)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attrs;
        std::vector<xcb_get_property_cookie_t> props;
        for (int i = 0; i < n; ++i) {
            attrs.push_back(xcb_get_window_attributes(c_, kids[i]));
            props.push_back(xcb_get_property(c_, 0, kids[i], xembedInfo_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        }
        int icons = 0;
        std::vector<xcb_window_t> descend;
        for (int i = 0; i < n; ++i) {
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, attrs[size_t(i)], nullptr);
            xcb_get_property_reply_t* p = xcb_get_property_reply(c_, props[size_t(i)], nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            // A top-level window with the information is an icon not docked yet.
            if (viewable && p && p->type != XCB_NONE && w != root_)
                ++icons;
            else if (viewable)
                descend.push_back(kids[i]);
            std::free(a);
            std::free(p);
        }
        std::free(tree);
        for (xcb_window_t k : descend)
            icons += count(k);
        return icons;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t selection_ = 0;
    xcb_atom_t xembedInfo_ = 0;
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
    if (!tray.hostPresent()) {
        out.error = QStringLiteral("no tray host on the display");
        return out;
    }
    const int before = tray.dockedIcons();
    QTemporaryDir home;
    std::vector<std::string> env = benchhome::freshHomeEnvironment(environ, home.path().toStdString(), "xcb");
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
        if (tray.dockedIcons() > before) {
            out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            out.error = QString::fromStdString(program) + QStringLiteral(" ended before its icon showed");
            return out;
        }
        // Often enough for a millisecond reading, rarely enough not to slow the server down.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop(pid);
    if (!out.ms)
        out.error = QString::fromStdString(program) + QStringLiteral(" showed no tray icon within 15 s");
    // The next launch starts on an empty tray.
    const Clock::time_point gone = Clock::now();
    while (tray.dockedIcons() > before && Clock::now() - gone < std::chrono::seconds(5))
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
    for (int i = 0; i < 500 && !tray.hostPresent(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!tray.hostPresent()) {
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
