#pragma once

#include <QObject>

#include <array>
#include <functional>

// Watches the keyboard and the pointer buttons of the whole desktop while a scrolling capture
// runs, whichever window has the focus: it reads what is held every 25 ms and reports each key or
// button that went down since the last look. Keys already held when it starts do not count.
class InputWatch : public QObject {
    Q_OBJECT
public:
    struct Press {
        bool escape = false; // the key was Escape
        bool key = false;    // a key (any key)
        bool button = false; // a pointer button (left, middle or right)
    };
    using Handler = std::function<void(const Press&)>;

    explicit InputWatch(Handler onPress, QObject* parent = nullptr);
    ~InputWatch() override;
    void stop();

private:
    void look();
    void schedule();

    Handler onPress_;
    std::array<quint8, 32> keys_ {};
    quint32 buttons_ = 0;
    bool escape_ = false;
    bool primed_ = false;
    bool running_ = true;
};
