#include "platform/capturetool/CaptureTool.h"

#include "foundation/Telemetry.h"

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
            if (e == QProcess::FailedToStart) {
                Telemetry::shared().oops(QStringLiteral("CaptureTool.launch"),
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

namespace FileAttributes {

std::optional<QByteArray> read(const QString& path, const QString& name, QString* error)
{
    const QByteArray attr = name.toUtf8();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    std::optional<QByteArray> out;
    for (int attempt = 0; attempt < 3 && !out; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, attr.constData(), nullptr, 0);
        if (size < 0 || size > 1 << 20) {
            if (error)
                *error = size < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("too large");
            break;
        }
        QByteArray buf(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::fgetxattr(fd, attr.constData(), buf.data(), size_t(size));
        if (got >= 0) {
            buf.truncate(got);
            out = buf;
        } else if (errno != ERANGE) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
    }
    ::close(fd);
    return out;
}

bool writeFd(int fd, const QString& name, const QByteArray& value, QString* error)
{
    if (::fsetxattr(fd, name.toUtf8().constData(), value.constData(), size_t(value.size()), 0) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool write(const QString& path, const QString& name, const QByteArray& value, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = writeFd(fd, name, value, error);
    ::close(fd);
    return ok;
}

} // namespace FileAttributes

} // namespace platform
