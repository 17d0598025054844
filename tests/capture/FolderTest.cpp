/*
 * Checks the private folder for captures: where ensure puts it, its mode and owner, the names of
 * the files, and the removal of old entries. The tests that touch the disk work inside a TempHome.
 * Some also change state shared by the whole process, such as environment variables or the
 * attribute probe, and put it back for the tests that follow.
 */
#include "capture/CaptureFolder.h"
#include "platform/xattr/Xattr.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const QString& path)
{
    // A failed ASSERT_TRUE leaves only this function; the calling test is marked as failed but
    // runs on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(CaptureFolder, IsPrivateToTheUser)
{
    TempHome home;
    QString why;
    const auto folder = CaptureFolder::ensure(&why);
    ASSERT_TRUE(folder) << why.toStdString();
    EXPECT_EQ(*folder, home.runtimeDir() + "/cc.varnok.glimra");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(*folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // A folder opened up to others is closed again.
    ::chmod(QFile::encodeName(*folder).constData(), 0777);
    ASSERT_TRUE(CaptureFolder::ensure());
    ::lstat(QFile::encodeName(*folder).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CaptureFolder, RefusesALinkInItsPlace)
{
    TempHome home;
    const QString elsewhere = home.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    QDir().mkpath(home.runtimeDir());
    // The link points to an existing directory, so following it would succeed; ensure has to
    // refuse the link itself and give a reason.
    ASSERT_TRUE(QFile::link(elsewhere, home.runtimeDir() + "/cc.varnok.glimra"));
    QString why;
    EXPECT_FALSE(CaptureFolder::ensure(&why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(CaptureFolder, FileNamesCountMillisecondsSinceTheEpochOfTheNames)
{
    EXPECT_EQ(CaptureFolder::outputName(1576800000000.0), "SCR-0.png");
    // The offset 36 * 36 + 35.9 = 1331.9 is cut to 1331, which is 10z in base 36; rounding up to
    // 1332 would give 110.
    EXPECT_EQ(CaptureFolder::outputName(1576800000000.0 + 36 * 36 + 35.9), "SCR-10z.png");
}

TEST(CaptureFolder, CleanupRemovesOldEntriesWithoutFollowingLinks)
{
    TempHome home;
    const auto folder = CaptureFolder::ensure();
    ASSERT_TRUE(folder);
    const QString outside = home.path() + "/keep-me.png";
    touch(outside);
    touch(*folder + "/SCR-old.png");
    ASSERT_TRUE(QFile::link(outside, *folder + "/SCR-link.png"));
    QDir().mkpath(*folder + "/sub");
    touch(*folder + "/sub/inner.png");

    // The files carry real modification times, so the manual clock starts at the present and is
    // later moved ahead by one day and one second, instead of ageing the files.
    auto clock = ManualClock::install(Clock::nowMs());
    EXPECT_TRUE(CaptureFolder::cleanup());
    EXPECT_TRUE(QFileInfo::exists(*folder + "/SCR-old.png")) << "younger than a day";

    clock->setNowMs(clock->nowMs() + 86401 * 1000.0);
    EXPECT_TRUE(CaptureFolder::cleanup());
    EXPECT_FALSE(QFileInfo::exists(*folder + "/SCR-old.png"));
    // isSymLink asks about the entry itself, whereas exists follows a link and would also be false
    // if only the target had gone.
    EXPECT_FALSE(QFileInfo(*folder + "/SCR-link.png").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "the link's target stays";
    EXPECT_FALSE(QFileInfo::exists(*folder + "/sub")) << "an old sub-folder goes with what it holds";

    // A folder that was never made is left alone; a file in its place is a failure.
    EXPECT_TRUE(CaptureFolder::cleanup(home.path() + "/no-such-folder"));
    EXPECT_FALSE(CaptureFolder::cleanup(outside));
}

TEST(CaptureFolder, WithoutARuntimeFolderMakesAPrivateOneOfItsOwn)
{
    TempHome home;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    const auto folder = CaptureFolder::ensure();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home.path() + QStringLiteral("/glimra-%1/cc.varnok.glimra").arg(::getuid()));
    struct stat st {};
    ::lstat(QFile::encodeName(home.path() + QStringLiteral("/glimra-%1").arg(::getuid())).constData(), &st);
    // The per-user parent has to be private as well, since a folder for temporary files may be
    // shared between users.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
}

TEST(CaptureFolder, ARuntimeFolderThatTakesNoAttributesIsPassedOver)
{
    TempHome home;
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    platform::xattr::setSupportedProbe([runtime](const QString& folder) { return folder != runtime; });
    const auto folder = CaptureFolder::ensure();
    // Probe and TMPDIR are put back before the assertion, because a failed ASSERT_TRUE leaves the
    // test at once and later tests would inherit them.
    platform::xattr::setSupportedProbe(nullptr);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home.path() + QStringLiteral("/glimra-%1/cc.varnok.glimra").arg(::getuid()));
}
