#pragma once

#include "platform/vision/VisionEngine.h"

#include <QByteArray>

#include <cstddef>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

namespace platform::vision {

// Tesseract keeps some parameters (the debug file among them) in globals that every engine
// instance shares, and Init, SetVariable and End write them without a lock of their own: two
// recognitions starting at once raced on them. Engines are set up and ended one at a time;
// recognition itself runs in parallel.
std::mutex& engineSetupLock();

// What an engine is set up for: its language data, languages and level.
struct EngineKind {
    QByteArray dataPath;  // the tessdata folder; empty: the engine's own default
    QByteArray languages; // "eng", "deu+eng", …
    RecognitionLevel level = RecognitionLevel::Accurate;
    bool operator==(const EngineKind&) const = default;
};

// An engine of one kind for one recognition: an idle one of that kind when there is one (setting
// one up takes a good part of a second), else a new one. It goes back to the idle ones, cleared
// of its picture, when the lease ends.
class EngineLease {
public:
    EngineLease() = default;
    // An empty lease, with the reason in *error, when the engine cannot be set up.
    static EngineLease take(const EngineKind& kind, QString* error);
    EngineLease(EngineLease&& other) noexcept;
    EngineLease& operator=(EngineLease&& other) noexcept;
    EngineLease(const EngineLease&) = delete;
    EngineLease& operator=(const EngineLease&) = delete;
    ~EngineLease();

    explicit operator bool() const { return api_ != nullptr; }
    tesseract::TessBaseAPI* operator->() const { return api_; }
    tesseract::TessBaseAPI& operator*() const { return *api_; }

private:
    EngineLease(EngineKind kind, tesseract::TessBaseAPI* api);
    void giveBack();

    EngineKind kind_;
    tesseract::TessBaseAPI* api_ = nullptr;
};

// The most engines of one kind kept idle: as many as one recognition uses at once.
inline constexpr int kMostIdleEnginesOfAKind = 4;

// Ends every idle engine, to give back their memory; engines out on a lease work on and end
// when their lease does, or become idle again.
void releaseIdleEngines();
std::size_t idleEngineCount();
// Ends the idle engines, and from now on every engine when its lease ends: for the program's
// shutdown, while the engine's own shared data (word lists kept for all engines, which go with
// the engine library's globals at exit) is still there to give them back to.
void closeEngineCache();

} // namespace platform::vision
