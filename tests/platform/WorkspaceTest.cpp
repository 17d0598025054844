/*
 * Exercises three helpers against real files and sockets: a user-only folder, a claim to be the
 * one running copy, and an autostart entry. A TempHome is built first in each test, because the
 * expected runtime and config paths come from it. The instance tests make one object primary and
 * then act as its client in the same process, so they must keep the event loop turning while they
 * wait. The login tests share a static program path, which they set before writing an entry and
 * empty again at the end.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/LoginItem.h"
#include "platform/workspace/PrivateFolder.h"
#include "platform/workspace/SingleInstance.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Uses lstat so that a link reports itself and not its target. The struct starts zeroed, so a path
// that can't be read gives 0, which matches no expected mode. The mask drops the file type: 040700
// becomes 0700.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A file that can't be opened gives an empty array, so it reads the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PrivateFolder, IsMadeUserOnlyAndTightensAnExistingOne)
{
    TempHome home;
    const QString path = privateFolder("glimra");
    EXPECT_EQ(path, home.runtimeDir() + "/glimra");
    EXPECT_EQ(modeOf(path), 0700u);

    ::chmod(QFile::encodeName(path).constData(), 0755);
    // The folder already exists with looser rights here; the call must accept it, return the same
    // path and bring 0755 back to 0700.
    EXPECT_EQ(privateFolder("glimra"), path);
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST(PrivateFolder, RefusesALinkInItsPlace)
{
    TempHome home;
    QDir().mkpath(home.path() + "/elsewhere");
    // The link leads to a real folder, so a check that follows links would find nothing odd.
    // Without the link the refusal below would prove nothing, hence the ASSERT.
    ASSERT_EQ(::symlink(QFile::encodeName(home.path() + "/elsewhere").constData(),
                        QFile::encodeName(home.runtimeDir() + "/glimra").constData()),
              0);
    QString error;
    // Failure is an empty path, with the reason written through the optional pointer.
    EXPECT_TRUE(privateFolder("glimra", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PrivateFolder, FallsBackWhenTheRuntimeFolderIsShared)
{
    TempHome home;
    ::chmod(QFile::encodeName(home.runtimeDir()).constData(), 0777);
    // The fallback lies under the system's temporary folder, which other runs may share, so the
    // process id keeps this run's folder apart.
    const QString name = QStringLiteral("glimra-test-%1").arg(::getpid());
    const QString path = privateFolder(name);
    // For user 1000 and process 4242 this expects "glimra-1000/glimra-test-4242" below the
    // temporary folder.
    EXPECT_EQ(path, QDir::tempPath() + QStringLiteral("/glimra-%1/%2").arg(::getuid()).arg(name));
    EXPECT_EQ(modeOf(path), 0700u);
    // The parent has to be private too: whoever can write to it could rename or replace the folder
    // inside.
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
    QDir(path).removeRecursively();
}

TEST(SingleInstance, SecondClaimInTheSameHomeIsSecondary)
{
    TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary) << first.lastError().toStdString();
    // The first object is still in scope, so its claim is held while this one asks.
    SingleInstance second;
    EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
    // A copy that is not the second one has nobody to hand over to.
    SingleInstance none;
    EXPECT_FALSE(none.handOver({"glimra://show"}, 10));
}

TEST(SingleInstance, OversizedOrMalformedHandOversAreDropped)
{
    TempHome home;
    SingleInstance primary;
    ASSERT_EQ(primary.claim(), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::requestReceived);

    // Each message breaks a different length field: a frame announcing 2147483647 bytes, a 4-byte
    // body whose count is 4294967295, and an 8-byte body whose one string claims 1048575 bytes
    // although none follow its length.
    for (const QByteArray& message : {QByteArray::fromHex("7fffffff"), QByteArray::fromHex("00000004ffffffff"), QByteArray::fromHex("0000000800000001000fffff")}) {
        QLocalSocket client;
        client.connectToServer(primary.socketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(message);
        client.flush();
        // The drop shows as the server closing the connection. Waiting for it also makes sure the
        // message was dealt with before the signal count is read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
    }
    EXPECT_EQ(received.count(), 0);

    // The server still takes a good hand-over afterwards.
    const QByteArray body = QByteArray::fromHex("00000001") + QByteArray::fromHex("0000000d") + "glimra://show";
    // Lengths are four bytes, high byte first. 0x15 is 21: 4 for the count, 4 for the string's
    // length and 13 for its characters; the frame length doesn't count itself.
    const QByteArray framed = QByteArray::fromHex("00000015");
    QLocalSocket client;
    client.connectToServer(primary.socketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(framed + body);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000)) << "received.count()";
    EXPECT_EQ(received.at(0).at(0).toString(), "glimra://show");
}

TEST(SingleInstance, ASocketThatGoesIsMadeAgain)
{
    TempHome home;
    SingleInstance primary;
    ASSERT_EQ(primary.claim(), SingleInstance::Role::Primary);
    QSignalSpy received(&primary, &SingleInstance::requestReceived);
    // As when the server closed on running out of descriptors, or a cleaner took the file.
    ASSERT_TRUE(QFile::remove(primary.socketPath()));
    // The path alone is not enough, since a client also needs a listening server behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(primary.socketPath()) && primary.isListening(); }, 5000));
    QLocalSocket client;
    client.connectToServer(primary.socketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(SingleInstance::encode({"glimra://show"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toByteArray(), "glimra://show");
}

TEST(SingleInstance, ALockLeftByADeadCopyIsTakenOver)
{
    TempHome home;
    const QString folder = privateFolder("glimra");
    // A lock file naming a process that does not exist, and its stale socket.
    QFile lock(folder + "/instance.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lines are a process id, a program name and a host. The host is this machine's, because
    // an id can only be judged against the processes of the machine it came from.
    lock.write("999999\nglimra\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Closing writes out the buffered text, so claim() finds the whole lock file.
    lock.close();
    SingleInstance instance;
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary) << instance.lastError().toStdString();
}

TEST(LoginItem, WritesQuotedEntryAndRemovesIt)
{
    TempHome home;
    LoginItem::setProgramPath("/opt/my \"apps\"/glimra");
    EXPECT_FALSE(LoginItem::isEnabled());
    ASSERT_TRUE(LoginItem::setEnabled(true));
    EXPECT_EQ(LoginItem::entryPath(), home.configDir() + "/autostart/glimra.desktop");
    EXPECT_TRUE(LoginItem::isEnabled());
    // The path is one quoted argument, and the file's own string escapes apply on top of the quoting.
    const struct {
        const char* path;
        // Quoting puts a backslash before a quote, dollar, backtick or backslash, and the file's
        // escaping then doubles each backslash. So one backslash in the path ends up as four, and
        // a quote gets two before it. A percent sign is doubled because a single one starts a
        // field code.
        const char* exec;
    } cases[] = {
        {"/opt/my \"apps\"/glimra", R"(Exec="/opt/my \\"apps\\"/glimra")"},
        {"/opt/100% sure/glimra", R"(Exec="/opt/100%% sure/glimra")"},
        {"/opt/a\\b/$HOME/`x`/glimra", R"(Exec="/opt/a\\\\b/\\$HOME/\\`x\\`/glimra")"},
    };
    for (const auto& c : cases) {
        LoginItem::setProgramPath(c.path);
        // The entry is already enabled on each round, so this also shows that enabling again
        // rewrites it with the current path.
        ASSERT_TRUE(LoginItem::setEnabled(true));
        // The added newline makes the match run to the end of the line, so nothing may follow the
        // quoted path.
        EXPECT_TRUE(readFile(LoginItem::entryPath()).contains(QByteArray(c.exec) + "\n"))
            << c.path << "\n" << readFile(LoginItem::entryPath()).toStdString();
    }
    ASSERT_TRUE(LoginItem::setEnabled(false));
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_FALSE(LoginItem::isEnabled());
    LoginItem::setProgramPath(QString());
}

TEST(LoginItem, MigrationRewritesAnOldEntryOnceAndKeepsASwitchedOffOne)
{
    TempHome home;
    // Opening a file for writing doesn't create its folder, so the folder is made first.
    QDir().mkpath(home.configDir() + "/autostart");
    auto write = [](const QByteArray& text) {
        QFile f(LoginItem::entryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("[Desktop Entry]\nType=Application\nExec=/old/place/glimra\n");
    LoginItem::setProgramPath("/new/place/glimra");
    LoginItem::migrateIfNeeded();
    EXPECT_TRUE(readFile(LoginItem::entryPath()).contains("Exec=\"/new/place/glimra\""));

    // Only once per installation.
    LoginItem::setProgramPath("/third/place/glimra");
    LoginItem::migrateIfNeeded();
    EXPECT_FALSE(readFile(LoginItem::entryPath()).contains("third"));

    // Clearing the mark lets migration run again, so what protects the next entry is its Hidden
    // line and not the once-only rule.
    UserDefaults::standard().remove("loginItemMigrated");
    write("[Desktop Entry]\nExec=/old/glimra\nHidden=true\n");
    LoginItem::migrateIfNeeded();
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_TRUE(readFile(LoginItem::entryPath()).contains("/old/glimra"));
    LoginItem::setProgramPath(QString());
}
