#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

// Homes for what the benchmarks run: nothing a benchmark starts sends anything off the machine.
// The program's services (usage reports, update checks, announcements) point at a closed
// loopback port, as they do in the tests, and the peers' own update checks are off.
namespace benchhome {

// Where the program's services point in every home a benchmark makes.
constexpr const char* kClosedService = "http://127.0.0.1:9/";

// Writes the program's defaults with its services closed into a configuration folder
// ($XDG_CONFIG_HOME) that has none yet; the settings a benchmark stores go in beside them.
void closeServices(const QString& configHome);

// Turns the peers' update checks off in a configuration folder (a peer started with a fresh
// home asks its project's site for a newer version).
void closePeerUpdateChecks(const QString& configHome);

// A fresh home for this process while it lives: the XDG folders in a temporary folder, the
// program's services closed, and the shared settings, usage events and defaults read anew
// both ways.
class Home {
public:
    Home();
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    QString path() const { return dir_.path(); }
    QString configHome() const { return dir_.path() + "/config"; }

private:
    QTemporaryDir dir_;
    std::map<QByteArray, QByteArray> saved_;
};

// The environment of a program started with a fresh home in folder root ("HOME=…" entries):
// the given environment with HOME and the XDG folders replaced, and the platform set.
std::vector<std::string> freshHomeEnvironment(char** environment, const std::string& root, const char* platform);

} // namespace benchhome
