#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <map>
#include <string>

// Counts the paint events every widget of the program receives while it lives, so that a test can
// tell a quiet program from one that draws while nothing changes.
class PaintCounter : public QObject {
public:
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int total() const { return total_; }
    void reset()
    {
        total_ = 0;
        counts_.clear();
    }
    // The widgets that painted: "Class#name xN", one a line.
    std::string report() const
    {
        std::string out;
        for (const auto& [who, n] : counts_)
            out += who + " x" + std::to_string(n) + "\n";
        return out;
    }

    // Lets the event loop run until nothing was painted for quietMs (the windows have drawn
    // what they show), or until deadlineMs; true when it got quiet.
    bool settle(int quietMs = 500, int deadlineMs = 10000)
    {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        int seen = total_;
        while (total.elapsed() < deadlineMs) {
            QTest::qWait(20);
            if (total_ != seen) {
                seen = total_;
                quiet.restart();
            } else if (quiet.elapsed() >= quietMs) {
                return true;
            }
        }
        return false;
    }

    // The paints of an idle stretch of ms milliseconds.
    int idlePaints(int ms)
    {
        reset();
        QTest::qWait(ms);
        return total_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++total_;
            const QString name = watched->objectName();
            ++counts_[std::string(watched->metaObject()->className()) + (name.isEmpty() ? "" : "#" + name.toStdString())];
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int total_ = 0;
    std::map<std::string, int> counts_;
};
