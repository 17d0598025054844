// The library's key in the desktop keyring (gnome-keyring) when the login keyring is locked: the
// user dismisses the first unlock prompt and answers the second. The program has a session bus
// of its own, with its own keyring daemon and a scripted prompter (the keyring's own test
// prompter), so that locking the keyring touches no other test. A process talks to one session
// bus for its life: this program holds this one test.
#include "app/Hosts.h"
#include "foundation/Crypti.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "library/DataLayer.h"
#include "library/ScreenLib.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <dlfcn.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const char kPassword[] = "login-password";
const char kSchema[] = "cc.varnok.glimra.Secret";

// The keyring's scripted prompter: each prompt takes the next expected answer.
struct Prompter {
    const char* (*start)() = nullptr;
    void (*stop)() = nullptr;
    void (*expectPasswordOk)(const char*, const char*, ...) = nullptr;
    void (*expectPasswordCancel)() = nullptr;
    int (*isExpecting)() = nullptr;
    bool ok = false;
    Prompter()
    {
        void* lib = dlopen("libgcr-base-3.so.1", RTLD_NOW);
        if (!lib)
            return;
        start = reinterpret_cast<decltype(start)>(dlsym(lib, "gcr_mock_prompter_start"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(lib, "gcr_mock_prompter_stop"));
        expectPasswordOk = reinterpret_cast<decltype(expectPasswordOk)>(dlsym(lib, "gcr_mock_prompter_expect_password_ok"));
        expectPasswordCancel =
            reinterpret_cast<decltype(expectPasswordCancel)>(dlsym(lib, "gcr_mock_prompter_expect_password_cancel"));
        isExpecting = reinterpret_cast<decltype(isExpecting)>(dlsym(lib, "gcr_mock_prompter_is_expecting"));
        ok = start && stop && expectPasswordOk && expectPasswordCancel && isExpecting;
    }
};

void stopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
}

class LoginKeyring : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prompter.ok) << "the keyring's test prompter (libgcr-base-3) is missing";
        const QString root = home.path() + "/keyring";
        QDir().mkpath(root + "/data");
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
            env.remove(name);
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        bus.setProcessEnvironment(env);
        bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000)) << "no session bus";
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // This program's own keyring calls and the prompter go to this bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("GNOME_KEYRING_TEST_PROMPTER", QString::fromUtf8(prompter.start()));
    }

    void TearDown() override
    {
        stopProcess(daemon);
        if (prompter.ok)
            prompter.stop();
        QDBusConnection::disconnectFromBus("login-keyring");
        stopProcess(bus);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    QDBusConnection connection() { return QDBusConnection::connectToBus(address, "login-keyring"); }

    // The keyring daemon, with the login keyring unlocked by the password or left locked.
    void startDaemon(bool unlocked)
    {
        stopProcess(daemon);
        daemon.setProcessEnvironment(env);
        QStringList arguments{"--foreground", "--components=secrets"};
        if (unlocked)
            arguments << "--unlock";
        daemon.start("/usr/bin/gnome-keyring-daemon", arguments);
        ASSERT_TRUE(daemon.waitForStarted(10000));
        if (unlocked)
            daemon.write(kPassword);
        daemon.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return connection().interface()->isServiceRegistered("org.freedesktop.secrets").value(); }, 10000))
            << "the keyring daemon did not start";
    }

    // secret-tool on this bus: stores the text under the key, or reads it back.
    QString secretTool(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start("/usr/bin/secret-tool", arguments);
        tool.write(input);
        tool.closeWriteChannel();
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    void store(const QString& key, const QString& value)
    {
        secretTool({"store", "--label=Glimra: " + key, "xdg:schema", kSchema, "key", key}, value.toUtf8());
    }
    QString lookup(const QString& key) { return secretTool({"lookup", "xdg:schema", kSchema, "key", key}); }

    void lockLogin()
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                           "org.freedesktop.Secret.Service", "Lock");
        call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
        const QDBusMessage reply = connection().call(call, QDBus::Block, 20000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    std::shared_ptr<ScreenLib> loadLibrary()
    {
        std::shared_ptr<ScreenLib> lib = ScreenLib::open(folder);
        lib->load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lib->loaded(); }, 30000));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return lib;
    }

    // A start of the program with the keyring locked: the first prompt is dismissed, and the
    // library has no key and says so; opening the library again brings the second prompt, which
    // is answered, and every record is read.
    void startsWithTheKeyringLocked(const QString& key, const QString& salt)
    {
        TempHome::restartServices();
        ScreenLib::resetShared();
        Crypti::setSalt(QString());
        platform::Keychain::setBackend(std::make_shared<platform::SecretServiceKeychain>());
        Settings::shared().setDefaultFolderURL(folder);
        Settings::shared().setLibEnabled(true);
        QStringList alerts;
        Secrets::setAlertHook([&](const QString& title, const QString&) { alerts << title; });
        prompter.expectPasswordCancel();
        prompter.expectPasswordOk(kPassword, nullptr);

        std::shared_ptr<ScreenLib> lib = loadLibrary();
        EXPECT_TRUE(lib->keyMissing());
        EXPECT_TRUE(lib->recordsSnapshot().empty());
        EXPECT_EQ(alerts, QStringList{Secrets::kTitleLibraryLocked});
        EXPECT_TRUE(prompter.isExpecting()) << "the second prompt came already";

        lib = loadLibrary();
        EXPECT_FALSE(prompter.isExpecting());
        EXPECT_EQ(lib->recordsSnapshot().size(), 4u);
        EXPECT_EQ(lookup("Glimra-provisioned-libraryKey"), key) << "the library's key was replaced";
        EXPECT_EQ(lookup("Glimra-provisioned-cryptiSalt"), salt);
        Crypti::setSalt(salt);
        DataLayer reader(folder, key);
        reader.read();
        EXPECT_EQ(reader.records.size(), 4u) << "the record file cannot be read with the kept key";
        Secrets::setAlertHook({});
        ScreenLib::resetShared();
    }

    TempHome home;
    Prompter prompter;
    QProcessEnvironment env;
    QProcess bus;
    QProcess daemon;
    QString address;
    QString folder;
};

} // namespace

TEST_F(LoginKeyring, ALockedLoginKeyringKeepsTheLibrarysKeyThroughADismissedPrompt)
{
    // An earlier run kept the key and the salt and sealed four records with them.
    startDaemon(true);
    const QString key = "KeptLibraryKey0123456789abcdefg";
    const QString salt = "KeptSalt01234567";
    store("Glimra-provisioned-libraryKey", key);
    store("Glimra-provisioned-cryptiSalt", salt);
    ASSERT_EQ(lookup("Glimra-provisioned-libraryKey"), key);
    folder = home.path() + "/Screenshots";
    QDir().mkpath(folder);
    Crypti::setSalt(salt);
    {
        DataLayer data(folder, key);
        QByteArray text;
        for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
            text += data.encodeRec({{"filename", name}, {"ts", "1"}}).toLatin1();
        QFile file(folder + "/imagelib.gldb");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The login keyring read from disk while locked: its items are hidden from searches.
    startDaemon(false);
    {
        SCOPED_TRACE("locked at the daemon's start");
        startsWithTheKeyringLocked(key, salt);
    }
    // The same keyring locked again while the daemon runs: its items show as locked.
    lockLogin();
    {
        SCOPED_TRACE("locked over the bus");
        startsWithTheKeyringLocked(key, salt);
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    TempHome processHome;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    installHosts();
    return RUN_ALL_TESTS();
}
