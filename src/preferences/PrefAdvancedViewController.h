#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;

// The Advanced pane: recognition language and line breaks, editor window options, Esc, usage
// reporting, the tray icon and intro, notifications and whether links may run commands.
class PrefAdvancedViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefAdvancedViewController(QWidget* parent = nullptr);

    QComboBox* ddlPrimaryOCR = nullptr;
    QCheckBox* cbRemoveBreaksOCR = nullptr;
    QCheckBox* cbAlwaysOnTop = nullptr;
    QCheckBox* cbReverseScroll = nullptr;
    QCheckBox* cbReverseAutoscroll = nullptr;
    QCheckBox* cbLargerWindow = nullptr;
    QCheckBox* cbEscCopy = nullptr;
    QCheckBox* cbEscSave = nullptr;
    QCheckBox* cbTelemetry = nullptr;
    QCheckBox* cbHideMenubar = nullptr;
    QCheckBox* cbHideSplash = nullptr;
    QComboBox* ddlNotificationType = nullptr;
    QCheckBox* cbDeeplinks = nullptr;
    QPushButton* btnHelpReverseAutoscroll = nullptr;
    QPushButton* btnHelpLargerWindow = nullptr;

    // The recognition languages with the names shown for them, in table order.
    static const std::vector<std::pair<QString, QString>>& ocrLanguageNames();
    static QString displayName(const QString& code);

    // Fills the language list from the recogniser's languages (given, or asked for).
    void fillOCRLanguages(const QStringList& supported);
    void fillOCRLanguages();
    void refresh();
    void updatePrimaryOCR();
    void updateRemoveBreaksOCR();
    void updateAlwaysOnTop();
    void updateHideMenubar();
    void updateHideSplash();
    void updateReverseScroll();
    void updateReverseAutoscroll();
    void helpReverseAutoscroll();
    void updateLargerWindow();
    void helpLargerWindow();
    void updateEscCopy();
    void updateEscSave();
    void updateNotificationType();
    void updateDeeplinks();
    void updateTelemetry();

protected:
    void showEvent(QShowEvent* event) override;
};
