#include "platform/vision/VisionEngine.h"

#include "platform/hooks/Hooks.h"
#include "platform/modules/Module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace platform::vision {

namespace {

using RecognizeFn = TextResult (*)(const QImage&, const TextRequest&, const QStringList&, const QString&);
using ReadQrFn = std::vector<QString> (*)(const QImage&);
using IdleEnginesFn = std::size_t (*)();
using ReleaseIdleFn = void (*)();
using ShutDownFn = void (*)();

struct Module {
    RecognizeFn recognize = nullptr;
    ReadQrFn readQr = nullptr;
    IdleEnginesFn idleEngines = nullptr;
    ReleaseIdleFn releaseIdle = nullptr;
    ShutDownFn shutDown = nullptr;
    QString error;

    bool complete() const { return recognize && readQr && idleEngines && releaseIdle && shutDown; }
    void find(void* handle)
    {
        recognize = reinterpret_cast<RecognizeFn>(dlsym(handle, "glimra_vision_recognize_text"));
        readQr = reinterpret_cast<ReadQrFn>(dlsym(handle, "glimra_vision_read_qr"));
        idleEngines = reinterpret_cast<IdleEnginesFn>(dlsym(handle, "glimra_vision_idle_engines"));
        releaseIdle = reinterpret_cast<ReleaseIdleFn>(dlsym(handle, "glimra_vision_release_idle"));
        shutDown = reinterpret_cast<ShutDownFn>(dlsym(handle, "glimra_vision_shut_down"));
    }
};

// The recognition module: linked into this program already (a small tool or test), or beside
// the executable, or where it is installed; opened once, by its absolute path. The engines it
// keeps are ended as the application object goes, before the engine library's own globals do at
// exit.
const Module& module()
{
    static const Module m = [] {
        Module out;
        out.find(RTLD_DEFAULT);
        if (out.complete()) {
            qAddPostRoutine(out.shutDown);
            return out;
        }
        if (void* handle = openModule(QStringLiteral("glimra-vision.so"), &out.error)) {
            out.find(handle);
            if (out.complete()) {
                qAddPostRoutine(out.shutDown);
                return out;
            }
            out.error = QStringLiteral("the recognition module lacks its entry points");
        }
        const QString why = out.error;
        out = Module();
        out.error = why;
        if (out.error.isEmpty())
            out.error = QStringLiteral("the recognition module is not installed");
        return out;
    }();
    return m;
}

std::atomic<quint64>& recognitionsDone()
{
    static std::atomic<quint64> n{0};
    return n;
}

// The module keeps the engines of a recognition set up for the next one; a minute after the
// last recognition it lets them go, so that an idle program does not hold their memory. The
// timer runs on the main queue, where the program's clock schedules; the engines are ended on
// the work queue, since ending one waits for any engine being set up at the time.
void releaseIdleEnginesLater(const Module& m)
{
    const quint64 mine = ++recognitionsDone();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto arm = [mine, release = m.releaseIdle] {
        platform::hooks::schedule(kIdleEngineSeconds, nullptr, [mine, release] {
            // A later recognition has a minute of its own; one still running keeps the
            // engines it has out, and they come back idle for its own minute.
            if (recognitionsDone().load() == mine)
                QThreadPool::globalInstance()->start([mine, release] {
                    if (recognitionsDone().load() == mine)
                        release();
                });
        });
    };
    if (QThread::currentThread() == app->thread())
        arm();
    else
        QMetaObject::invokeMethod(app, arm, Qt::QueuedConnection);
}

// Tesseract for text, ZXing for QR codes; Linux offers no subject-segmentation model.
class LinuxVisionEngine final : public VisionEngine {
public:
    TextResult recognizeText(const QImage& image, const TextRequest& request) override
    {
        TextResult result;
        const QString dir = tessdataDir();
        const QStringList installed = installedTesseractPacks();
        QStringList packs;
        for (const QString& code : request.languages) {
            const QString pack = tesseractLanguage(code);
            if (!pack.isEmpty() && installed.contains(pack) && !packs.contains(pack))
                packs << pack;
        }
        if (packs.isEmpty())
            packs << QStringLiteral("eng");
        if (!installed.contains(QStringLiteral("eng")) && packs == QStringList{QStringLiteral("eng")}) {
            result.error = QStringLiteral("the English language pack is not installed");
            return result;
        }
        const Module& m = module();
        if (!m.recognize) {
            result.error = m.error;
            return result;
        }
        TextResult read = m.recognize(image, request, packs, dir);
        releaseIdleEnginesLater(m);
        return read;
    }
    std::vector<QString> readQRCodes(const QImage& image) override
    {
        const Module& m = module();
        return m.readQr ? m.readQr(image) : std::vector<QString>{};
    }
    MaskResult foregroundMask(const QImage&) override { return {}; }
};

std::mutex& engineLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<VisionEngine>& current()
{
    static std::shared_ptr<VisionEngine> e;
    return e;
}

struct CodeToPack {
    const char* code;
    const char* pack;
};

// The recogniser's languages in its order, with their packs.
constexpr CodeToPack kLanguages[] = {
    {"en-US", "eng"}, {"fr-FR", "fra"}, {"it-IT", "ita"}, {"de-DE", "deu"},
    {"es-ES", "spa"}, {"pt-BR", "por"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
    {"yue-Hans", "chi_sim"}, {"yue-Hant", "chi_tra"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"},
    {"ru-RU", "rus"}, {"uk-UA", "ukr"}, {"th-TH", "tha"}, {"vi-VT", "vie"},
};

} // namespace

QString tessdataDir()
{
    QStringList candidates;
    const QString env = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!env.isEmpty())
        candidates << env << env + QStringLiteral("/tessdata");
    candidates << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
               << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
               << QStringLiteral("/usr/share/tessdata");
    for (const QString& dir : candidates)
        if (!QDir(dir).entryList({QStringLiteral("*.traineddata")}, QDir::Files).isEmpty())
            return dir;
    return {};
}

QStringList installedTesseractPacks()
{
    const QString dir = tessdataDir();
    if (dir.isEmpty())
        return {};
    QStringList packs;
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*.traineddata")}, QDir::Files))
        packs << QFileInfo(f).completeBaseName();
    return packs;
}

VisionEngine& engine()
{
    std::lock_guard guard(engineLock());
    if (!current())
        current() = std::make_shared<LinuxVisionEngine>();
    return *current();
}

std::size_t idleTextEngines()
{
    const Module& m = module();
    return m.idleEngines ? m.idleEngines() : 0;
}

void setEngine(std::shared_ptr<VisionEngine> e)
{
    std::lock_guard guard(engineLock());
    current() = std::move(e);
}

QString tesseractLanguage(const QString& code)
{
    for (const auto& l : kLanguages)
        if (code == QLatin1String(l.code))
            return QString::fromLatin1(l.pack);
    // A code of another region of a known language ("de-AT", "pt-PT", "vi-VN").
    const QString base = code.section(QLatin1Char('-'), 0, 0);
    if (base == QLatin1String("zh") || base == QLatin1String("yue"))
        return code.contains(QLatin1String("Hant")) ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
    for (const auto& l : kLanguages)
        if (!base.isEmpty() && QString::fromLatin1(l.code).section(QLatin1Char('-'), 0, 0) == base)
            return QString::fromLatin1(l.pack);
    return {};
}

QStringList supportedLanguages()
{
    const QStringList installed = installedTesseractPacks();
    QStringList out;
    for (const auto& l : kLanguages)
        if (installed.contains(QString::fromLatin1(l.pack)))
            out << QString::fromLatin1(l.code);
    return out;
}

} // namespace platform::vision
