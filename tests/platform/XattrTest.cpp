/*
 * Checks that reading an attribute of a FIFO nobody writes to comes back with an error, by running
 * the read on a second thread that the test can time and, if need be, release.
 */
#include "platform/xattr/Xattr.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Xattr, AFifoIsAskedWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("Photo.png");
    const QByteArray path = QFile::encodeName(fifo);
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);

    // The async policy forces a real thread; a deferred call would never become ready in
    // wait_for().
    auto asked = std::async(std::launch::async, [&] {
        QString error;
        const bool found = platform::xattr::read(fifo, "user.com.apple.metadata:kMDItemIsScreenCapture", &error).has_value();
        return std::make_pair(found, error);
    });
    const bool returned = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // A reader blocked in open() gets its end of file, so that the test ends.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no reader is there, so there may be no
        // descriptor to close.
        if (fd >= 0)
            ::close(fd);
    }
    const auto [found, error] = asked.get();
    EXPECT_TRUE(returned);
    // Linux allows user attributes only on regular files and folders, so a FIFO must give an error
    // and no value.
    EXPECT_FALSE(found);
    EXPECT_FALSE(error.isEmpty());
}
