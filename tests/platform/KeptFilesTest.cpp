/*
 * Checks how files are opened, read and replaced when something unexpected stands at the path. One
 * test fills a folder with a picture, links, a FIFO and a socket, and expects a definite refusal
 * reason for whatever is not a regular file, without waiting on it. The other puts a link where a
 * kept file or folder belongs and expects the link's target to stay as it was. The helpers work
 * through plain QFile, so the expected contents don't depend on the code being tested.
 */
#include "platform/files/KeptFiles.h"
#include "platform/imageio/ImageFile.h"
#include "support/FifoTrap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// An unreadable file comes back as empty bytes, the same as an empty one, so callers compare with
// text that is not empty.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// It returns void because ASSERT_TRUE needs that; a failure leaves only this helper, not the test
// that called it. The file closes on return, so the bytes are written out before the caller looks.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Every road that reads a picture from a path goes through here: whatever stands at the path,
// the reader never waits on it.
TEST(KeptFiles, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.PNG");
    QImage image(7, 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture, "PNG"));
    FifoTrap fifo(dir.filePath("fifo.png"));
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(QFile::link(picture, dir.filePath("link.png")));
    // Following this link ends at the FIFO, so the expected reason is NotRegular and not Link.
    ASSERT_TRUE(QFile::link(dir.filePath("fifo.png"), dir.filePath("fifo-link.png")));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.filePath("socket.png"));
    // The structure was zeroed and one byte is held back, so the path stays null-terminated.
    std::strncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    struct Case {
        const char* name;
        bool follow;
        files::Refusal why;
    } cases[] = {
        {"picture.PNG", true, files::Refusal::None},   {"link.png", true, files::Refusal::None},
        {"link.png", false, files::Refusal::Link},     {"fifo.png", true, files::Refusal::NotRegular},
        {"fifo-link.png", true, files::Refusal::NotRegular}, {"socket.png", true, files::Refusal::NotRegular},
        {"missing.png", true, files::Refusal::Missing}, {".", true, files::Refusal::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.follow ? "" : " (links not followed)"));
        // It starts with a reason no case expects, so the call has to set it on success as well,
        // to None.
        files::Refusal why = files::Refusal::Unreadable;
        const auto file = imageio::openImageFile(dir.filePath(c.name), c.follow, &why);
        EXPECT_EQ(why, c.why);
        // A file is handed out exactly when the reason is None.
        EXPECT_EQ(bool(file), c.why == files::Refusal::None);
        if (file)
            EXPECT_EQ(file->reader().read().size(), QSize(7, 5)) << "the format comes from the name or the content";
    }
    EXPECT_FALSE(fifo.sprung()) << "a reader waited on the FIFO";
    ::close(server);

    files::Refusal why = files::Refusal::None;
    // Ten bytes is less than any PNG needs, its signature and header chunk alone being longer, so
    // the size limit must refuse it.
    EXPECT_FALSE(files::readRegular(picture, 10, &why));
    EXPECT_EQ(why, files::Refusal::TooLarge);
    EXPECT_EQ(files::readRegular(picture, 1 << 20)->size(), QFileInfo(picture).size());
}

TEST(KeptFiles, AKeptFileIsReplacedNeverWrittenThroughALink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("someone-elses.json");
    const QString kept = dir.filePath("kept.json");
    put(target, "theirs");
    // The mode is set outright, so the check further down doesn't depend on the umask. If the
    // replacement changed permissions through the link, 0600 would land here and the read bit for
    // others would go.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, kept));

    // An update (an append) through the link is refused; a replacement replaces the link.
    QString error;
    EXPECT_FALSE(files::openForUpdate(kept, &error));
    EXPECT_TRUE(error.contains("symlink")) << error.toStdString();
    ASSERT_TRUE(files::replace(kept, "ours", 0600, &error)) << error.toStdString();
    EXPECT_EQ(contents(target), "theirs");
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    EXPECT_EQ(contents(kept), "ours");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Hidden files are counted too, so a leftover whose name starts with a dot would show. The two
    // expected are the target and the kept file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";

    // A folder of the program's own that is a link is refused; one that is not is made.
    const QString linked = dir.filePath("updates");
    // The link leads to a real, usable folder, so it can only be refused for being a link.
    ASSERT_TRUE(QFile::link(dir.path(), linked));
    EXPECT_FALSE(files::makeKeptFolder(linked, &error));
    EXPECT_TRUE(files::makeKeptFolder(dir.filePath("made/inner"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("made/inner")).isDir());
}
