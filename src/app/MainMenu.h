#pragma once

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

// The main menu shown with the editor and preferences windows: its actions, the rule that
// enables its items, and whether an action came from its key equivalent or a click.
class MainMenu : public QObject {
    Q_OBJECT
public:
    explicit MainMenu(QObject* parent = nullptr);
    ~MainMenu() override;

    // The bar, until a window that shows it takes it as its own child.
    QMenuBar* menuBar() const { return bar_; }
    // The item of an action name ("menuSave:", "menuSnap:", ...).
    QAction* action(const QString& name) const;

    QPointer<QAction> miInsert;
    QPointer<QAction> miSnap;
    QPointer<QAction> miSnapSimilar;

    // What the enabling rule looks at.
    struct State {
        bool editorVisible = false;
        bool cropped = false;
        bool clipboardHasImage = false;
        bool canUndo = false;
        bool canRedo = false;
        bool objectActive = false;
        bool imageLoaded = false;
        bool cropToolOn = false;
    };
    static bool validateUserInterfaceItem(const QAction* item, const State& state);
    // The clipboard is asked only when readClipboard is on (it may have to wait for its owner).
    State currentState(bool readClipboard = true) const;
    // Enables every item by the rule, leaving items whose command is not in the program off.
    void validateAll();
    // The same for the items that have a key, whenever a key may fire one: a key follows the
    // editor's state as it is now, not as it was when a menu last opened.
    void validateKeys();

    // The method text of the action running now: keyText when its key equivalent started it.
    QString method(const QString& keyText, const QString& clickText) const;

    void menuSnap();
    void menuSnapSimilar();
    void changeAltZoom();
    void openHelp(const QString& page, const QString& name);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(class QMenu* menu, const QString& title, const QString& name, std::function<void()> run,
                 const QKeySequence& keys = {});

    void validate(bool withClipboard);

    QPointer<QMenuBar> bar_;
    std::map<QString, QAction*> actions_;
    bool byKey_ = false;
    int menusOpen_ = 0;
    QTimer revalidate_;
};
