#pragma once

#include "foundation/Crypti.h"
#include "foundation/Settings.h"
#include "library/IndexMachine.h"
#include "library/LibTextRecognizer.h"
#include "library/ScreenLib.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <ostream>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A recogniser that answers from a function of the image, so tests choose every outcome.
class FakeRecognizer : public LibTextRecognizer {
public:
    std::function<Outcome(const QImage&)> answer = [](const QImage&) { return Outcome{Outcome::Kind::Lines, {}, {}}; };
    int calls = 0;
    QStringList lastLanguages;
    double lastMinimumHeight = 0;

    Outcome recognize(const QImage& image, const QStringList& languages, double minimumTextHeight, double) override
    {
        ++calls;
        lastLanguages = languages;
        lastMinimumHeight = minimumTextHeight;
        return answer(image);
    }

    static Outcome lines(QStringList l) { return {Outcome::Kind::Lines, std::move(l), {}}; }
};

// Waits for background work by running the event loop until the condition holds.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return true;
}

// Everything a library test needs: a private home, the salt, a library folder that is the
// default folder, the library switched on and a fake recogniser.
class LibFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Crypti::setSalt(QStringLiteral("SaltForLibTests"));
        folder = home.path() + "/Screenshots";
        QDir().mkpath(folder);
        Settings::shared().setDefaultFolderURL(folder);
        Settings::shared().setLibEnabled(true);
        recognizer = std::make_shared<FakeRecognizer>();
        LibTextRecognizer::install(recognizer);
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        LibTextRecognizer::install(nullptr);
        ScreenLib::resetShared();
    }

    std::shared_ptr<ScreenLib> loadedLib()
    {
        auto lib = ScreenLib::create(folder);
        lib->load();
        EXPECT_TRUE(waitUntil([&] { return lib->loaded(); }));
        QCoreApplication::processEvents();
        return lib;
    }

    QString recordFile() const { return folder + "/imagelib.gldb"; }

    QString writeImage(const QString& name, QSize size = {40, 30}, QColor color = QColor(200, 40, 40))
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        const QString path = folder + '/' + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QByteArray readFile(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    TempHome home;
    QString folder;
    std::shared_ptr<FakeRecognizer> recognizer;
};

// Standard output of a stretch of test, for diagnostic and error lines.
class StdoutCapture {
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (!taken_)
            ::testing::internal::GetCapturedStdout();
    }
    QString take()
    {
        taken_ = true;
        return QString::fromStdString(::testing::internal::GetCapturedStdout());
    }

private:
    bool taken_ = false;
};
