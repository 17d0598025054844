#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QList>

#include <functional>
#include <optional>

class QDrag;
class QWidget;

// Drags the current image out of the program as a real file: the picture is written into the
// per-user temporary folder and the drag carries the file's URL, which the receiving program
// copies. The source of every drag is a new FileDraggOut; drops into the program's own windows
// are refused.
class FileDraggOut : public QObject {
    Q_OBJECT
public:
    // What a handle gives the drag: a held picture and name (a pin's), else the rendered image
    // and the template's name.
    struct Hold {
        std::optional<QImage> image;
        std::optional<QString> name;
    };

    // Writes the file and runs the drag from the view. Main thread; returns when the drag has
    // ended.
    static void initiate(QWidget* view, const Hold& hold = {});

    // Drags files that are there already (the library's screenshots) out of the program, in the
    // same way: the files themselves are offered for copying, never to the program's own windows.
    // Main thread; returns when the drag has ended.
    static void dragFiles(QWidget* view, const QList<QUrl>& files);

    // The operations a drag offers: copy to other programs, nothing within this one.
    static Qt::DropActions operationMask(bool withinApplication);

    // The temporary file of a drag: cleans the folder of day-old files, then writes the picture
    // under a free name. None (reported) when there is no picture or it cannot be written.
    static std::optional<QString> writeFile(const Hold& hold);

    // How a prepared drag is run (tests record it instead of starting a real drag).
    using Runner = std::function<void(QDrag& drag, Qt::DropActions offered)>;
    static void setRunner(Runner runner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the drag of the files from the view; returns when it has ended.
    static void run(QWidget* view, const QList<QUrl>& files);
};
