// What other programs on the desktop can hand the running program through later starts and its
// socket, and the files it keeps: none of it may freeze it, switch it off or lose settings.
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/SingleInstance.h"
#include "support/FifoTrap.h"
#include "support/ProgramCopy.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString socketOf(const TempHome& home)
{
    return home.runtimeDir() + "/glimra/instance.sock";
}

// A running copy, ready once it listens for later starts.
std::unique_ptr<ProgramCopy> running(const TempHome& home, std::function<void()> setup = {})
{
    auto copy = std::make_unique<ProgramCopy>(QStringList(), QDir::currentPath(), std::move(setup));
    const QString socket = socketOf(home);
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 30000))
        ADD_FAILURE() << "the running copy did not listen: " << copy->process->readAll().toStdString();
    return copy;
}

// A later start that hands a link over, and whether the running copy took it in time.
bool handsOver(ProgramCopy& first, const QString& link, const QByteArray& seen)
{
    const qsizetype before = first.output.count(seen);
    ProgramCopy second({link});
    if (!second.succeeded()) {
        ADD_FAILURE() << "the later start: " << second.output.toStdString();
        return false;
    }
    return QTest::qWaitFor(
        [&] {
            first.output += first.process->readAll();
            return first.output.count(seen) > before;
        },
        20000);
}

int eventsOfType(const nlohmann::json& events, const std::string& type)
{
    int n = 0;
    for (const auto& e : events)
        n += e.value("type", "") == type;
    return n;
}

} // namespace

TEST(HostileStarts, AFifoHandedOverFreezesNothing)
{
    TempHome home;
    auto first = running(home);
    FifoTrap fifo(home.path() + "/x.png", std::chrono::seconds(30));
    ASSERT_TRUE(fifo.made());

    ProgramCopy second({home.path() + "/x.png"});
    ASSERT_TRUE(second.succeeded()) << second.output.toStdString();
    // The running copy still answers: a copy stuck opening the FIFO would take the next link but
    // never answer it.
    EXPECT_TRUE(handsOver(*first, "glimra://show", "URL-open event: show")) << first->output.toStdString();
    EXPECT_FALSE(fifo.sprung());
    EXPECT_TRUE(first->quit()) << first->output.toStdString();
    EXPECT_EQ(eventsOfType(ProgramCopy::storedEvents(home.defaultsFile()), "openImage"), 0);
}

TEST(HostileStarts, AFloodOfHalfMessagesLeavesLaterStartsWorking)
{
    TempHome home;
    // The running copy gets few descriptors, as it would once a flood has taken the rest.
    auto first = running(home, [] {
        const rlimit few{192, 192};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    const rlimit more{std::min<rlim_t>(mine.rlim_max, 4096), mine.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &more);

    // Each connection announces a message of 100 bytes and sends 10 of them, then waits.
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    const QByteArray half = QByteArray::fromHex("00000064") + QByteArray(10, 'x');
    for (int i = 0; i < 400; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketOf(home));
        flood.push_back(std::move(socket));
    }
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (auto& s : flood) {
                if (s->state() == QLocalSocket::ConnectingState)
                    return false;
                if (s->state() == QLocalSocket::ConnectedState && s->property("sent").isNull()) {
                    s->write(half);
                    s->setProperty("sent", true);
                }
            }
            return true;
        },
        10000));
    // The running copy has taken in what came: it holds no more than a few connections, or it
    // was switched off by them.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto open = std::count_if(flood.begin(), flood.end(), [](const auto& s) {
                return s->state() == QLocalSocket::ConnectedState;
            });
            return open <= platform::SingleInstance::kMaxConnections || !QFile::exists(socketOf(home));
        },
        10000));

    EXPECT_TRUE(handsOver(*first, "glimra://show", "URL-open event: show")) << first->output.toStdString();
    flood.clear();
    EXPECT_TRUE(handsOver(*first, "glimra://show", "URL-open event: show")) << first->output.toStdString();
    EXPECT_TRUE(QFile::exists(socketOf(home)));
    EXPECT_TRUE(first->quit()) << first->output.toStdString();
}

TEST(HostileStarts, AFileNameThatIsNotUtf8OpensThroughAStart)
{
    TempHome home;
    const QByteArray name = QFile::encodeName(home.path()) + "/shot-\xff\xfe.png";
    QImage picture(37, 21, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    {
        QFile file;
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_TRUE(picture.save(&file, "PNG"));
    }
    auto first = running(home);
    // The start gets the name's own bytes, as a shell passes them.
    ProgramCopy second({"-c", R"sh(exec "$0" "$(printf "$1/shot-\377\376.png")")sh", ProgramCopy::program(), home.path()},
                       home.path(), {}, "/bin/sh");
    ASSERT_TRUE(second.succeeded()) << second.output.toStdString();
    ASSERT_TRUE(handsOver(*first, "glimra://show", "URL-open event: show"));
    ASSERT_TRUE(first->quit()) << first->output.toStdString();
    bool opened = false;
    for (const auto& e : ProgramCopy::storedEvents(home.defaultsFile()))
        opened |= e.value("type", "") == "openImage" && e.value("width", 0) == 37 && e.value("height", 0) == 21;
    EXPECT_TRUE(opened) << ProgramCopy::storedEvents(home.defaultsFile()).dump();
    ::unlink(name.constData());
}

namespace {

// Root reads every file whatever its mode: the copy is started without that power, so that a
// file of mode 000 is as unreadable to it as to anyone else.
void withoutReadingEverything()
{
    if (::geteuid() == 0) {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList setAside(const TempHome& home)
{
    return QDir(home.configDir() + "/glimra").entryList({"*.corrupt-*"}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(HostileStarts, ASettingsFileThatCantBeUsedIsSetAsideWhole)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool unreadable;
        const char* said;
    } cases[] = {
        {"unreadable", R"({"colorFormat": "RGB", "telemetryRoot": "http://127.0.0.1:9/", "webServiceRoot": "http://127.0.0.1:9/"})",
         true, "Cannot read"},
        {"oversized",
         R"({"telemetryRoot": "http://127.0.0.1:9/", "webServiceRoot": "http://127.0.0.1:9/", "pad": ")"
             + QByteArray(5 * 1024 * 1024, 'x') + "\"}",
         false, "larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        QFile file(home.defaultsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        if (c.unreadable) {
            ASSERT_EQ(::chmod(QFile::encodeName(home.defaultsFile()).constData(), 0), 0);
        }

        auto first = running(home, c.unreadable ? withoutReadingEverything : std::function<void()>());
        EXPECT_TRUE(first->says(c.said)) << first->output.toStdString();
        ASSERT_TRUE(first->quit()) << first->output.toStdString();

        // What the file held is all there, under another name; the new file is the program's own.
        const QStringList aside = setAside(home);
        ASSERT_EQ(aside.size(), 1) << first->output.toStdString();
        const QString kept = home.configDir() + "/glimra/" + aside[0];
        ::chmod(QFile::encodeName(kept).constData(), 0600);
        EXPECT_EQ(readAll(kept), c.text);
        EXPECT_LT(QFileInfo(home.defaultsFile()).size(), 1024 * 1024);
        EXPECT_TRUE(readAll(home.defaultsFile()).contains("GATelemetry"));
    }
}

TEST(HostileStarts, ASymlinkInPlaceOfTheSettingsFileIsNeverWrittenThrough)
{
    TempHome home;
    const QString elsewhere = home.path() + "/elsewhere.json";
    const QByteArray text = R"({"colorFormat": "RGB", "telemetryRoot": "http://127.0.0.1:9/", "webServiceRoot": "http://127.0.0.1:9/"})";
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(text);
    target.close();
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
    QFile::remove(home.defaultsFile());
    ASSERT_TRUE(QFile::link(elsewhere, home.defaultsFile()));

    auto first = running(home);
    ASSERT_TRUE(first->quit()) << first->output.toStdString();

    EXPECT_EQ(readAll(elsewhere), text) << "the link's target is left as it was";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The settings, read through the link, are kept in a file of the program's own.
    EXPECT_FALSE(QFileInfo(home.defaultsFile()).isSymLink());
    const auto stored = nlohmann::json::parse(readAll(home.defaultsFile()).toStdString(), nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("colorFormat", ""), "RGB");
    EXPECT_TRUE(stored.contains("GATelemetry"));
}
