/*
 * Lends out Tesseract engines and keeps returned ones idle, so that a later request of the same
 * kind skips loading language data. A lease takes a matching idle engine or sets up a new one, and
 * gives it back when it is destroyed or assigned over. One lock guards the idle list, and another
 * serialises the setting up and ending of engines. Closing the cache is final: engines returned
 * afterwards are ended at once.
 */
#include "platform/vision/engine/TesseractEngines.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace platform::vision {

namespace {

struct IdleEngine {
    EngineKind kind;
    tesseract::TessBaseAPI* api;
};

// The idle engines, most recently used last. The cache is never destroyed, so that a lease
// ending late in the program's exit still finds its lock; once closed it keeps no engine.
struct Cache {
    std::mutex lock;
    std::vector<IdleEngine> idle;
    bool closed = false;
};

void endEngine(tesseract::TessBaseAPI* api)
{
    std::lock_guard setup(engineSetupLock());
    api->End();
    delete api;
}

void endEngines(const std::vector<IdleEngine>& engines)
{
    for (const IdleEngine& e : engines)
        endEngine(e.api);
}

Cache& cache()
{
    static Cache* const c = new Cache;
    return *c;
}

void releaseIdle(bool close)
{
    std::vector<IdleEngine> ending;
    {
        std::lock_guard guard(cache().lock);
        cache().closed = cache().closed || close;
        // The engines are moved out under the cache lock but ended after it is released, so taking
        // or returning a lease need not wait for slow endings.
        ending.swap(cache().idle);
    }
    endEngines(ending);
}

tesseract::TessBaseAPI* setUp(const EngineKind& kind, QString* error)
{
    // Held through the whole load, so a thread that needs another new engine waits here, while one
    // that finds an idle engine does not.
    std::lock_guard setup(engineSetupLock());
    auto* api = new tesseract::TessBaseAPI();
    std::vector<std::string> configNames, varNames, varValues;
    if (kind.level == RecognitionLevel::Fast) {
        // No word lists and no second pass over inverted lines.
        varNames = {"load_system_dawg", "load_freq_dawg"};
        varValues = {"0", "0"};
    }
    // The word-list settings go in through Init because they decide what it loads; setting them
    // afterwards would be too late.
    if (api->Init(kind.dataPath.isEmpty() ? nullptr : kind.dataPath.constData(), kind.languages.constData(),
                  tesseract::OEM_LSTM_ONLY, nullptr, 0, &varNames, &varValues, false)
        != 0) {
        api->End();
        delete api;
        if (error)
            *error = QStringLiteral("cannot load the language packs ") + QString::fromLatin1(kind.languages);
        return nullptr;
    }
    if (kind.level == RecognitionLevel::Fast)
        api->SetVariable("tessedit_do_invert", "0");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

} // namespace

std::mutex& engineSetupLock()
{
    static std::mutex m;
    return m;
}

EngineLease::EngineLease(EngineKind kind, tesseract::TessBaseAPI* api)
    : kind_(std::move(kind))
    , api_(api)
{
}

EngineLease EngineLease::take(const EngineKind& kind, QString* error)
{
    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        // Searched from the back, so the most recently returned engine of the kind is reused
        // first.
        for (auto it = c.idle.rbegin(); it != c.idle.rend(); ++it) {
            if (it->kind == kind) {
                tesseract::TessBaseAPI* api = it->api;
                // A reverse iterator's base() lies one element past it, so stepping on once first
                // makes erase hit the matched entry.
                c.idle.erase(std::next(it).base());
                return EngineLease(kind, api);
            }
        }
    }
    tesseract::TessBaseAPI* api = setUp(kind, error);
    return api ? EngineLease(kind, api) : EngineLease();
}

EngineLease::EngineLease(EngineLease&& other) noexcept
    : kind_(std::move(other.kind_))
    , api_(std::exchange(other.api_, nullptr))
{
}

EngineLease& EngineLease::operator=(EngineLease&& other) noexcept
{
    if (this != &other) {
        // Must come before kind_ is overwritten, since the old engine is filed under the old kind.
        giveBack();
        kind_ = std::move(other.kind_);
        api_ = std::exchange(other.api_, nullptr);
    }
    return *this;
}

EngineLease::~EngineLease()
{
    giveBack();
}

void EngineLease::giveBack()
{
    // Emptying api_ first makes a second call, or one on a moved-from lease, do nothing.
    tesseract::TessBaseAPI* api = std::exchange(api_, nullptr);
    if (!api)
        return;
    // The picture and what was read of it go; the loaded language data stays.
    api->Clear();
    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        // The limit holds for each kind separately, so many engines of one kind do not push out
        // another's.
        const auto ofKind = std::count_if(c.idle.begin(), c.idle.end(),
                                          [this](const IdleEngine& e) { return e.kind == kind_; });
        if (!c.closed && ofKind < kMostIdleEnginesOfAKind) {
            c.idle.push_back({kind_, api});
            return;
        }
    }
    // Reached when the cache is closed or full for this kind, with the cache lock already
    // released.
    endEngine(api);
}

void releaseIdleEngines()
{
    releaseIdle(false);
}

void closeEngineCache()
{
    releaseIdle(true);
}

std::size_t idleEngineCount()
{
    std::lock_guard guard(cache().lock);
    return cache().idle.size();
}

} // namespace platform::vision
