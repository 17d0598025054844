#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

// The Upload pane: the upload mode, the own service's token and an S3 account, with the
// connection test. Credentials go to the encrypted store only and are shown masked.
class PrefUploadViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefUploadViewController(QWidget* parent = nullptr);

    // Presigned-link lifetimes in slider order: seconds and label.
    const std::vector<std::pair<qint64, QString>> expOptions;

    QComboBox* ddlUploadMode = nullptr;
    QLineEdit* tvS3Access = nullptr;
    QLineEdit* tvS3Secret = nullptr;
    QLineEdit* tvS3Bucket = nullptr;
    QRadioButton* radioS3HaveRegion = nullptr;
    QRadioButton* radioS3HaveEndpoint = nullptr;
    QLineEdit* tvS3Region = nullptr;
    QLineEdit* tvS3Endpoint = nullptr;
    QLineEdit* tvS3Prefix = nullptr;
    QComboBox* ddlS3SharingMode = nullptr;
    QSlider* sliderS3Expiration = nullptr;
    QLabel* labelExpiration = nullptr;
    QLineEdit* tvS3PublicURL = nullptr;
    QPushButton* btnS3Test = nullptr;
    QProgressBar* spinnerS3Test = nullptr;
    QLabel* labelS3Test = nullptr;
    QLineEdit* tvCloudToken = nullptr;
    QGroupBox* boxS3 = nullptr;
    QGroupBox* boxCloud = nullptr;
    QWidget* viewDisabled = nullptr;
    QWidget* viewS3Region = nullptr;
    QWidget* viewS3Endpoint = nullptr;
    QWidget* viewS3Expiration = nullptr;
    QWidget* viewS3PublicURL = nullptr;

    void loadSettings();
    void updateModeViews();
    void changeUploadMode();
    void editS3Access();
    void editS3Secret();
    void editS3Bucket();
    void pickS3RegionOrEndpoint();
    void editS3Region();
    void editS3Endpoint();
    void editS3Prefix();
    void changeS3Sharing();
    void changeS3Expiration(double value);
    void editS3PublicURL();
    void clickS3Test();
    void showS3TestResult(bool success, const QString& message);
    void clickGetToken();
    void clickLearnMore();
    void editCloudToken();
    void fitWindowToContent();

    // Trimmed; "https://" put in front of a text without a scheme; one trailing "/" added or
    // removed. Empty for blanks.
    static QString normalizeURL(const QString& text, bool trailingSlash);
    // The endpoint as stored and used: host[:port][/path], without "https://". A plain HTTP
    // address is kept (with its scheme) only for this machine; any other scheme is refused (none).
    static std::optional<QString> endpointSetting(const QString& typed);
    // The colour of a test outcome for a light or dark look.
    static QColor resultColor(bool success, bool dark);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void resetTestDisplay();
    void storeSecretField(QLineEdit* field, const QString& key);
};
