#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <memory>

// A copy of the program on the test's home, drawing off screen and grabbing no keys.
struct ProgramCopy {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    static QString program() { return QCoreApplication::applicationDirPath() + "/glimra"; }

    // `setup` runs in the child before the program starts (limits, capabilities).
    explicit ProgramCopy(const QStringList& arguments, const QString& workingDirectory = QDir::currentPath(),
                         std::function<void()> setup = {}, const QString& executable = program())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workingDirectory);
        process->setProcessChannelMode(QProcess::MergedChannels);
        if (setup)
            process->setChildProcessModifier(setup);
        process->start(executable, arguments);
    }
    ~ProgramCopy()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // Whether it ended within the time (the event loop runs meanwhile, for copies it talks to).
    bool ended(int timeoutMs = 20000)
    {
        const bool done = QTest::qWaitFor([this] { return process->state() == QProcess::NotRunning; }, timeoutMs);
        output += process->readAll();
        return done;
    }
    bool succeeded(int timeoutMs = 20000) { return ended(timeoutMs) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0; }
    // Whether its output shows the text within the time.
    bool says(const QByteArray& text, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                output += process->readAll();
                return output.contains(text);
            },
            timeoutMs);
    }
    // Quits as the desktop asks a program to, and whether it ended well.
    bool quit()
    {
        // A copy that ended has no process id any more, and 0 would name the test's own group.
        if (const qint64 pid = process->processId(); pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        return succeeded();
    }

    // The usage events a copy stored in the defaults file at quit.
    static nlohmann::json storedEvents(const QString& defaultsFile)
    {
        QFile defaults(defaultsFile);
        if (!defaults.open(QIODevice::ReadOnly))
            return nlohmann::json::array();
        const auto stored = nlohmann::json::parse(defaults.readAll().toStdString(), nullptr, false);
        return stored.is_object() && stored.contains("GATelemetry") ? stored["GATelemetry"] : nlohmann::json::array();
    }
};
