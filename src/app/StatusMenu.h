#pragma once

#include "app/ConfettiWindow.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

// The tray icon: its normal, done and progress states, the capture menu it opens, the shorter
// menu of the library window, and the library popover that replaces the menu when the library
// is on. One shared instance, created at first use.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    static StatusMenu& shared();
    static void resetShared();

    QPointer<QAction> item4;
    QPointer<QAction> itemAutostart;
    QPointer<QAction> itemGoToUploads;
    QPointer<QAction> itemNewVersion;
    QPointer<QAction> itemScrollingManual;
    QSystemTrayIcon* statusBarIcon = nullptr;
    QPointer<QWidget> libPopover;
    QPointer<QWidget> libController;
    int progressStep = 1;
    // The confetti of the done state, while it shows.
    QPointer<ConfettiWindow> lconfetti;

    void createStatusItem();
    void flashDone();
    void animateProgress();
    // A burst of confetti round the tray icon (none while the icon is not shown).
    void showConfetti();
    // Ends the progress animation without the done state.
    void stopProgress();
    void buildMenu();
    // The short menu of the library window's "more" button; the caller owns it.
    QMenu* buildShortMenu(QWidget* parent = nullptr);
    void attachLibraryPopover();
    // Opens the library popover at the tray icon (or at the pointer when the tray gives no place).
    void showPopover();
    void showPopover(const QString& method);
    void togglePopover();
    bool popoverShown() const;
    void closePopover();
    // Transient (the default): a click outside the popover closes it. Otherwise the click goes
    // on to the window under it and the popover stays.
    void setPopoverTransient(bool transient);
    bool popoverTransient() const { return popoverTransient_; }
    void launchAtStartup();
    // A full-screen capture 3 s from now.
    void grabDelayed();

    // The full menu built last (also when there is no tray to attach it to).
    QMenu* menu() const { return menu_.get(); }
    // A hidden widget at the tray icon's place (or at the pointer), for the popovers that anchor
    // at the status button; none without a tray icon.
    QWidget* buttonAnchor();
    // Whether a click on the tray icon opens the popover (true) or the menu.
    bool popoverAttached() const { return popoverAttached_; }
    // Name of the image the tray icon shows now.
    QString iconName() const { return iconName_; }

    // Where the library view comes from; until one is set the popover has no content.
    static void setLibraryViewFactory(std::function<QWidget*()> factory);

    // The menu actions.
    void quit();
    void gotoUploads();
    void gotoTwitter();
    void gotoBug();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StatusMenu();
    void placePopover();
    ~StatusMenu() override;
    friend struct std::default_delete<StatusMenu>;
    void setIcon(const QString& name);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    QRect anchorRect() const;
    QString siteQuery() const;
    void addCommonTail(QMenu* menu, bool alwaysReportBug);

    std::unique_ptr<QMenu> menu_;
    QPointer<QWidget> anchor_;
    bool popoverAttached_ = false;
    bool popoverTransient_ = true;
    QRect popoverAnchor_;
    QString iconName_;
    quint64 statusGeneration_ = 0;
};
