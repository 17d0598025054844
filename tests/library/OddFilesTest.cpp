// Library folders hold more than pictures: FIFOs, sockets, links and pictures taller than a
// decoder allows by default.
#include "LibFixture.h"

#include "platform/defaults/UserDefaults.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>

#include <zlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class OddFiles : public LibFixture {
protected:
    void TearDown() override
    {
        releaseFifos();
        if (socketFd >= 0)
            ::close(socketFd);
        LibFixture::TearDown();
    }

    QString makeFifo(const QString& name)
    {
        const QString path = folder + '/' + name;
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        fifos << path;
        return path;
    }

    void makeSocket(const QString& name)
    {
        const QByteArray path = QFile::encodeName(folder + '/' + name);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socketFd, 0);
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }

    // A reader stuck opening a FIFO gets its end of file, so that a failing test still ends.
    void releaseFifos()
    {
        for (const QString& path : fifos) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }

    // A scan that indexes what it finds; false when it does not end.
    bool scanAndIndex(IndexMachine& machine)
    {
        bool ended = false;
        machine.statusUpdate = [&](qint64, qint64 total, const QString&, bool) { ended = ended || total == 0; };
        machine.scan(true);
        const bool done = waitUntil([&] { return ended && !machine.indexInProgress && !machine.scanInProgress; }, 30000);
        releaseFifos();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return done;
    }

    qint64 queuedByScan(IndexMachine& machine)
    {
        std::optional<qint64> count;
        machine.scan(false, [&](qint64 n, bool) { count = n; });
        EXPECT_TRUE(waitUntil([&] { return count.has_value(); }));
        return count.value_or(-1);
    }

    QStringList fifos;
    int socketFd = -1;
};

} // namespace

TEST_F(OddFiles, ScanPassesOverWhatIsNotAPlainFile)
{
    auto lib = loadedLib();
    writeImage("SCR-20240131-lsti.png");
    // Named as screenshots, they go straight to the analysis; named otherwise, to the
    // attribute check. Both used to wait for a writer at the FIFO's other end.
    makeFifo("SCR-20240131-fifo.png");
    makeFifo("Photo.png");
    makeSocket("SCR-20240131-sock.png");
    ASSERT_EQ(::symlink(QFile::encodeName(folder + "/Photo.png").constData(),
                        QFile::encodeName(folder + "/SCR-20240131-link.png").constData()),
              0);
    QDir().mkpath(folder + "/SCR-20240131-dir.png");

    ASSERT_TRUE(scanAndIndex(*lib->indexMachine()));
    const auto records = lib->recordsSnapshot();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->value("filename"), "SCR-20240131-lsti.png");

    // Nothing is offered again, and the next scans are not refused.
    EXPECT_EQ(queuedByScan(*lib->indexMachine()), 0);
    EXPECT_EQ(queuedByScan(*lib->indexMachine()), 0);
}

TEST_F(OddFiles, AnalysisRefusesAFifoHandedToItDirectly)
{
    auto lib = loadedLib();
    const QString fifo = makeFifo("SCR-20240131-abcd.png");
    StdoutCapture out;
    std::atomic<bool> done {false};
    std::thread indexing([&] {
        lib->indexMachine()->indexFile(fifo, {{"mode", "interactive"}});
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 10000));
    releaseFifos();
    indexing.join();
    EXPECT_TRUE(out.take().contains("Image Reading Error"));
    EXPECT_TRUE(lib->recordsSnapshot().empty());
}

TEST_F(OddFiles, TallScrollingCaptureIsIndexedOnce)
{
    // 1200 x 28000 pixels with alpha decode into 134 MB, past a decoder's default limit.
    QImage tall(1200, 28000, QImage::Format_ARGB32);
    tall.fill(QColor(30, 90, 200));
    {
        QPainter p(&tall);
        for (int y = 0; y < tall.height(); y += 400)
            p.fillRect(0, y, tall.width(), 100, QColor(250, 250, 250));
    }
    const QString path = folder + "/SCR-20240131-tall.png";
    ASSERT_TRUE(tall.save(path, "PNG", 100));
    tall = QImage();

    auto lib = loadedLib();
    ASSERT_TRUE(scanAndIndex(*lib->indexMachine()));
    const auto rec = lib->record("SCR-20240131-tall.png");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->value("width"), "1200");
    EXPECT_EQ(rec->value("height"), "28000");
    EXPECT_FALSE(rec->value("colors").isEmpty());
    EXPECT_EQ(queuedByScan(*lib->indexMachine()), 0);
    EXPECT_EQ(lib->recordsSnapshot().size(), 1u);
}

TEST_F(OddFiles, IndexingASmallPictureLeavesLargePicturesOpenableEverywhere)
{
    // The decoders' allocation limit is one for the whole program: the library's reading of a
    // small picture must not leave a 4K capture (33 MB decoded) unreadable for the editor.
    QImage small(200, 100, QImage::Format_ARGB32);
    small.fill(QColor(200, 40, 40));
    ASSERT_TRUE(small.save(folder + "/SCR-20240131-small.png", "PNG"));
    QTemporaryDir elsewhere;
    const QString large = elsewhere.filePath("large.png");
    QImage big(3840, 2160, QImage::Format_ARGB32);
    big.fill(QColor(20, 120, 40));
    ASSERT_TRUE(big.save(large, "PNG"));

    auto lib = loadedLib();
    ASSERT_TRUE(scanAndIndex(*lib->indexMachine()));
    ASSERT_TRUE(lib->record("SCR-20240131-small.png"));
    const QImage opened(large);
    EXPECT_EQ(opened.size(), QSize(3840, 2160));
}

TEST_F(OddFiles, PictureLargerThanAnyCaptureIsRefusedFromItsHeader)
{
    // A small PNG whose header claims 9000 x 500000 pixels: refused before the decoder would
    // ask for 18 GB.
    QImage small(4, 4, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "PNG"));
    }
    auto putBE = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    ASSERT_EQ(png.mid(12, 4), "IHDR");
    putBE(16, 9000);
    putBE(20, 500000);
    putBE(29, quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
    const QString path = folder + "/SCR-20240131-huge.png";
    writeFile(path, png);

    auto lib = loadedLib();
    StdoutCapture out;
    lib->indexMachine()->indexFile(path, {{"mode", "interactive"}});
    EXPECT_TRUE(out.take().contains("Image Reading Error"));
    EXPECT_TRUE(lib->recordsSnapshot().empty());
}
