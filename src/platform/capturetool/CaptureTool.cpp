/*
 * Runs the capture program as a child process and passes its output to the caller's handlers,
 * behind one process-wide tool that can be replaced. launch connects the signals, starts the
 * process and returns; the handlers are called later from those signals. The installed tool is
 * shared state guarded by toolLock and is created on first use.
 */
#include "platform/capturetool/CaptureTool.h"

#include "platform/hooks/Hooks.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

class ProcessCaptureTool final : public CaptureTool {
public:
    void launch(const QStringList& arguments, Handlers h) override
    {
        auto* proc = new QProcess(qApp);
        proc->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OS_ACTIVITY_DT_MODE"), QStringLiteral("YES"));
        proc->setProcessEnvironment(env);
        auto handlers = std::make_shared<Handlers>(std::move(h));
        // Drains the last output first, so the order is data, endOfOutput, exited. deleteLater is
        // used because this runs inside one of the process's own signals.
        auto finish = [proc, handlers] {
            const QByteArray rest = proc->readAll();
            if (!rest.isEmpty() && handlers->data)
                handlers->data(rest);
            if (handlers->endOfOutput)
                handlers->endOfOutput();
            if (handlers->exited)
                handlers->exited();
            proc->deleteLater();
        };
        QObject::connect(proc, &QProcess::readyRead, proc, [proc, handlers] {
            const QByteArray chunk = proc->readAll();
            if (!chunk.isEmpty() && handlers->data)
                handlers->data(chunk);
        });
        QObject::connect(proc, &QProcess::finished, proc, finish);
        QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, finish](QProcess::ProcessError e) {
            // Qt sends no finished signal when the start fails, so finish is called here. A crash
            // does send it, and calling finish for that as well would run the handlers twice.
            if (e == QProcess::FailedToStart) {
                hooks::reportError(QStringLiteral("CaptureTool.launch"),
                                   QStringLiteral("Can't start ") + proc->program() + ": " + proc->errorString());
                finish();
            }
        });
        proc->start(path(), arguments, QIODevice::ReadOnly);
    }
};

std::mutex toolLock;
std::shared_ptr<CaptureTool> installedTool;

} // namespace

QString CaptureTool::path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/glimra-screencapture");
}

QString CaptureTool::rectAttribute()
{
    return QStringLiteral("user.com.apple.metadata:kMDItemScreenCaptureGlobalRect");
}

CaptureTool& captureTool()
{
    // The lock spans the test and the creation, so two threads cannot each make a tool.
    std::lock_guard guard(toolLock);
    if (!installedTool)
        installedTool = std::make_shared<ProcessCaptureTool>();
    return *installedTool;
}

void setCaptureTool(std::shared_ptr<CaptureTool> tool)
{
    std::lock_guard guard(toolLock);
    installedTool = std::move(tool);
}


} // namespace platform
