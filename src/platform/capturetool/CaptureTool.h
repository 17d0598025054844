#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The capture tool: our own program (glimra-screencapture) lets the user pick an area or a
// window and writes it as a PNG with its global rectangle in a file attribute. It is started by
// absolute path, next to the running program, with an argument list and no shell.
class CaptureTool {
public:
    struct Handlers {
        // A piece of the tool's standard output and error, joined into one stream.
        std::function<void(const QByteArray& chunk)> data;
        // The tool's output has ended (an empty read).
        std::function<void()> endOfOutput;
        // The tool has exited; every piece of its output and the end of it came before.
        std::function<void()> exited;
    };

    virtual ~CaptureTool() = default;
    // Starts the tool and returns at once; the handlers run on the main thread. A tool that
    // cannot be started ends its output and exits at once.
    virtual void launch(const QStringList& arguments, Handlers handlers) = 0;

    // Where the tool lives: glimra-screencapture next to the running program.
    static QString path();
    // The name of the attribute that holds a capture's global rectangle.
    static QString rectAttribute();
};

CaptureTool& captureTool();
// Installs a tool (tests); nullptr returns to the real one.
void setCaptureTool(std::shared_ptr<CaptureTool> tool);


} // namespace platform
