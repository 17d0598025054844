/*
 * Puts recording callbacks into the shared LibHost, so that a popover test can read in calls what
 * the interface asked the application to do. A test makes records with shot() and hands them to
 * open(), which writes them, opens the library and builds the controller; a test with a popover
 * made elsewhere uses writeRecordFile() and sets lib and active itself. After an action, settle()
 * lets background work and its answers finish before shownNames() or the telemetry helpers are
 * read. LibHost and the default locale belong to the whole process, so TearDown() resets both.
 */
#pragma once

#include "LibFixture.h"

#include "foundation/Telemetry.h"
#include "library/GalleryDelegate.h"
#include "library/GalleryView.h"
#include "library/LibHost.h"
#include "library/LibViewController.h"
#include "library/QuickLookWinController.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlButtonHover.h"

#include <QComboBox>
#include <QPushButton>

#include <QLocale>
#include <QStringList>

// A library of recorded screenshots in the default folder, its popover controller, and the
// application's commands replaced by a recording.
class PopoverFixture : public LibFixture {
protected:
    void SetUp() override
    {
        LibFixture::SetUp();
        // Fixes the language and number format, so that texts compared in tests do not depend on
        // the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LibHost& host = LibHost::shared();
        // The callbacks capture this fixture and must be gone before it is, which LibHost::reset()
        // in TearDown() sees to. The success flags are read at each call, so a test can change
        // them after SetUp().
        host.openImage = [this](const QString& f) {
            calls << "openImage " + QFileInfo(f).fileName();
            return openSucceeds;
        };
        host.show = [this] { calls << "show"; };
        host.pinImage = [this](const QString& f) { calls << "pin " + QFileInfo(f).fileName(); };
        host.copyImageFile = [this](const QString& f, std::function<void(bool)> done) {
            calls << "copy " + QFileInfo(f).fileName();
            // The answer comes before copyImageFile() returns, so no waiting is needed.
            done(copySucceeds);
        };
        host.grabScreenshot = [this](const QString& mode, const QString& method) { calls << "grab " + mode + " " + method; };
        host.grabScrolling = [this](int d, const QString& method) { calls << QString("scrolling %1 %2").arg(d).arg(method); };
        host.instantOCR = [this](const QString& m) { calls << "ocr " + m; };
        host.loadFromClipboard = [this](const QString& m) { calls << "clipboard " + m; };
        host.showPreferences = [this](QWidget*) { calls << "preferences"; };
        host.showPopover = [this](QWidget*) { calls << "showPopover"; };
        host.setPopoverTransient = [this](bool t) { calls << QString("transient %1").arg(t); };
        host.shownPopover = [] { return nullptr; };
        host.reveal = [this](const QStringList& paths) { calls << QString("reveal %1").arg(paths.size()); };
        host.openFile = [this](const QString& f) {
            calls << "openFile " + QFileInfo(f).fileName();
            return true;
        };
        host.beep = [this] { calls << "beep"; };
        host.buildShortMenu = [](QWidget*) { return nullptr; };
    }

    void TearDown() override
    {
        // The controller goes while the recording callbacks are still in place, in case it calls
        // one on its way out.
        controller.reset();
        LibHost::reset();
        QLocale::setDefault(QLocale::c());
        LibFixture::TearDown();
    }

    // A record of a picture file in the folder (the file is written too, as a real PNG).
    GrabData::Content shot(const QString& name, qint64 ts, QSize size = {40, 30}, qint64 bytes = 2048,
                           const QString& ocr = "~")
    {
        // The file gets the given pixel size, but the bytes field is taken from the argument and
        // not measured on the file.
        writeImage(name, size);
        return {{"filename", name}, {"ts", QString::number(ts)}, {"width", QString::number(size.width())},
                {"height", QString::number(size.height())}, {"basecolor", "#C82828"}, {"bytes", QString::number(bytes)},
                {"colors", "#C82828"}, {"ocr", ocr}};
    }

    // Opens the shared library on records and the popover on it; waits for the gallery.
    void open(const std::vector<GrabData::Content>& contents)
    {
        writeRecordFile(contents);
        lib = ScreenLib::open(folder);
        controller = std::make_unique<LibViewController>();
        active = controller.get();
        // A failed ASSERT leaves only open(); the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return lib->loaded() && !controller->isLoading; }));
        settle();
    }

    // The record file of the folder, holding the records given (none: no file).
    void writeRecordFile(const std::vector<GrabData::Content>& contents)
    {
        // Sealed with the provisioned key, so that the library opened on the folder can read the
        // lines. encodeRec() ends each with a newline, so joining them gives one record per line.
        DataLayer data(folder, ScreenLib::provisionedKey());
        QByteArray text;
        for (const auto& c : contents)
            text += data.encodeRec(c).toLatin1();
        // An empty list also leaves a record file that is already there untouched.
        if (!contents.empty())
            writeFile(recordFile(), text);
    }

    // Lets queued work (scans, searches, thumbnails) finish and their answers arrive.
    void settle()
    {
        // One round is not enough: an answer delivered by processEvents() can start new work, as
        // when a search result asks for thumbnails. Chains longer than five rounds may still be
        // running afterwards.
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    QStringList eventTypes()
    {
        QStringList out;
        for (const auto& e : Telemetry::shared().events())
            out << QString::fromStdString(e.value("type", std::string()));
        return out;
    }

    std::optional<Telemetry::Event> lastEvent(const QString& type)
    {
        // The local copy keeps the iterators valid while the list is walked from its newest event
        // back.
        const auto events = Telemetry::shared().events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (QString::fromStdString(it->value("type", std::string())) == type)
                return *it;
        return std::nullopt;
    }

    QStringList shownNames()
    {
        // Lists what the gallery holds, in its order, which a search can make shorter than the
        // library. active must be set.
        QStringList out;
        for (const auto& r : active->gallery->records)
            out << QFileInfo(r.fileURL).fileName();
        return out;
    }

    // Declared before controller, so it is destroyed after it.
    std::shared_ptr<ScreenLib> lib;
    std::unique_ptr<LibViewController> controller;
    // The controller the test looks at (the one of the popover when the tray made it).
    LibViewController* active = nullptr;
    // One entry per command in the order of the calls, such as "openImage SCR-2.png".
    QStringList calls;
    bool openSucceeds = true;
    bool copySucceeds = true;
};
