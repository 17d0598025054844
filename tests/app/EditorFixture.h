/*
 * Gives each editor test a clean start: the shared singletons are reset, a real editor window is
 * built, and both are taken down again afterwards. Member order matters, as the private home and
 * the manual clock must be in place before the constructor body resets the singletons and creates
 * the window. Tests then act through the shared AppLogic, call settle to let timers and workers
 * finish, and look up telemetry by event type.
 */
#pragma once

#include "app/AppLogic.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "capture/Capturer.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Handlers.h"
#include "editor/MainWindowController.h"
#include "editor/Ruler.h"
#include "foundation/Animator.h"
#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "platform/workspace/ActivationPolicy.h"
#include "support/CanvasReset.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QThreadPool>

#include <memory>

inline void resetEditorSingletons()
{
    AppLogic::resetShared();
    resetCanvasSingletons();
    Capturer::resetState();
    Animator::reset();
    platform::ActivationPolicy::resetShared();
}

// An image of one colour, in the program's pixel layout.
inline QImage solid(int w, int h, QColor c = QColor(40, 120, 200))
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// A private home, a hand-moved clock and a fresh editor window with its controller.
struct EditorFixture : ::testing::Test {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    std::unique_ptr<MainWindowController> window;

    EditorFixture()
    {
        resetEditorSingletons();
        window = std::make_unique<MainWindowController>();
    }
    ~EditorFixture() override
    {
        // Workers finish first, since a running one could still use the window or a singleton. The
        // window goes next, before the shared objects it works with.
        QThreadPool::globalInstance()->waitForDone();
        window.reset();
        Notifier::resetShared();
        resetEditorSingletons();
    }

    static AppLogic& logic() { return AppLogic::shared(); }
    // Runs what the clock has due and what was queued to the main thread.
    void settle(double seconds = 0.2)
    {
        // The order matters: a timer may start work in the pool, and a worker may queue its result
        // for the main thread. There is one round only, so pool work started by those last events
        // is not waited for.
        clock->advance(seconds);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    static std::vector<Telemetry::Event> events(const std::string& type)
    {
        std::vector<Telemetry::Event> out;
        for (const auto& e : Telemetry::shared().events())
            if (e.value("type", std::string()) == type)
                out.push_back(e);
        return out;
    }
    static std::vector<std::string> oopsMessages()
    {
        std::vector<std::string> out;
        for (const auto& e : events("oops"))
            out.push_back(e.value("message", std::string()));
        return out;
    }
};
