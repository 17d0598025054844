/*
 * Edits where images are uploaded and how their links are shared. Finished edits are stored at
 * once, the keys and the token in Secrets and the rest in Settings, and the connection test reads
 * just what is stored. loadSettings() fills the widgets from both stores; updateModeViews() then
 * shows the rows that the current choices need and fits the window to them. The two run in that
 * order, at construction and at each showing, because the second reads its choices from the
 * widgets.
 */
#include "preferences/PrefUploadViewController.h"

#include "foundation/Notifier.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "output/Exporter.h"
#include "output/S3Lean.h"
#include "platform/workspace/Workspace.h"
#include "preferences/PrefHost.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Puts a label and a field into one row. The fixed label width lines the fields up from row to
// row. Callers hide the returned holder, so the label and its field disappear together.
QWidget* formRow(QWidget* parent, const QString& label, QWidget* field)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(label, holder);
    title->setFixedWidth(120);
    layout->addWidget(title);
    layout->addWidget(field, 1);
    return holder;
}

QLineEdit* field(QWidget* parent, const QString& name, bool secret = false)
{
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    if (secret)
        f->setEchoMode(QLineEdit::Password);
    return f;
}

// Selects the entry whose data equals the identifier; labels play no part, so they can be reworded
// freely. An unknown identifier leaves the selection as it was. Qt does not emit `activated` for
// this, so loading a value does not run the change methods.
void selectByIdentifier(QComboBox* box, const QString& id)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).isValid() && box->itemData(i).toString() == id)
            box->setCurrentIndex(i);
}

// Empty when nothing is selected; the change methods store "none" in that case.
QString selectedIdentifier(const QComboBox* box)
{
    const QVariant data = box->currentIndex() >= 0 ? box->currentData() : QVariant();
    return data.isValid() ? data.toString() : QString();
}

// Lightness runs from 0 to 255, so 128 splits the range in half: a window colour of #202020 has
// lightness 32 and counts as dark.
bool looksDark(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

// A position on the expiry slider is an index into expOptions, so the rows stay in rising order:
// position 3 is 86400 seconds, shown as "24 hrs". The last row is also the fallback for a stored
// duration that the table does not have.
PrefUploadViewController::PrefUploadViewController(QWidget* parent)
    : QWidget(parent)
    , expOptions({{3600, "1 hour"},
                  {21600, "6 hrs"},
                  {43200, "12 hrs"},
                  {86400, "24 hrs"},
                  {172800, "2 days"},
                  {345600, "4 days"},
                  {604800, "7 days"}})
{
    setObjectName(QStringLiteral("upload"));
    // Has to be the first child widget of the pane, because fitWindowToContent() measures the
    // first one it finds.
    auto* content = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(content);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(content);

    ddlUploadMode = new QComboBox(content);
    // The second argument is the identifier that is stored and compared in the code; the first is
    // just the label.
    ddlUploadMode->addItem(QStringLiteral("Off"), QStringLiteral("none"));
    ddlUploadMode->addItem(QStringLiteral("Glimra image service"), QStringLiteral("cloud"));
    ddlUploadMode->addItem(QStringLiteral("S3-compatible storage"), QStringLiteral("s3"));
    connect(ddlUploadMode, &QComboBox::activated, this, &PrefUploadViewController::changeUploadMode);
    layout->addWidget(formRow(content, QStringLiteral("Upload to:"), ddlUploadMode));

    boxCloud = new QGroupBox(QStringLiteral("Glimra image service"), content);
    auto* cloud = new QVBoxLayout(boxCloud);
    tvCloudToken = field(boxCloud, QStringLiteral("token"), true);
    connect(tvCloudToken, &QLineEdit::editingFinished, this, &PrefUploadViewController::editCloudToken);
    cloud->addWidget(formRow(boxCloud, QStringLiteral("Token:"), tvCloudToken));
    auto* getToken = new QPushButton(QStringLiteral("Get a token…"), boxCloud);
    connect(getToken, &QPushButton::clicked, this, &PrefUploadViewController::clickGetToken);
    cloud->addWidget(getToken, 0, Qt::AlignLeft);
    layout->addWidget(boxCloud);

    boxS3 = new QGroupBox(QStringLiteral("S3-compatible storage"), content);
    auto* s3 = new QVBoxLayout(boxS3);
    tvS3Access = field(boxS3, QStringLiteral("s3access"));
    tvS3Secret = field(boxS3, QStringLiteral("s3secret"), true);
    tvS3Bucket = field(boxS3, QStringLiteral("bucket"));
    s3->addWidget(formRow(boxS3, QStringLiteral("Access key ID:"), tvS3Access));
    s3->addWidget(formRow(boxS3, QStringLiteral("Secret key:"), tvS3Secret));
    s3->addWidget(formRow(boxS3, QStringLiteral("Bucket:"), tvS3Bucket));
    radioS3HaveRegion = new QRadioButton(QStringLiteral("Region"), boxS3);
    radioS3HaveEndpoint = new QRadioButton(QStringLiteral("Custom endpoint"), boxS3);
    // Adding both radio buttons to this widget's layout makes them its children. Qt keeps radio
    // buttons with the same parent exclusive, so checking one clears the other.
    auto* choice = new QWidget(boxS3);
    auto* choiceLayout = new QHBoxLayout(choice);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->addWidget(radioS3HaveRegion);
    choiceLayout->addWidget(radioS3HaveEndpoint);
    choiceLayout->addStretch(1);
    s3->addWidget(choice);
    // `clicked` is not emitted by setChecked. That matters here, because the slot erases a stored
    // value and loadSettings() sets these buttons from code.
    connect(radioS3HaveRegion, &QRadioButton::clicked, this, &PrefUploadViewController::pickS3RegionOrEndpoint);
    connect(radioS3HaveEndpoint, &QRadioButton::clicked, this, &PrefUploadViewController::pickS3RegionOrEndpoint);
    tvS3Region = field(boxS3, QStringLiteral("region"));
    tvS3Endpoint = field(boxS3, QStringLiteral("endpoint"));
    tvS3Endpoint->setPlaceholderText(QStringLiteral("s3.example.com"));
    viewS3Region = formRow(boxS3, QStringLiteral("Region:"), tvS3Region);
    viewS3Endpoint = formRow(boxS3, QStringLiteral("Endpoint:"), tvS3Endpoint);
    s3->addWidget(viewS3Region);
    s3->addWidget(viewS3Endpoint);
    tvS3Prefix = field(boxS3, QStringLiteral("prefix"));
    s3->addWidget(formRow(boxS3, QStringLiteral("Folder:"), tvS3Prefix));
    ddlS3SharingMode = new QComboBox(boxS3);
    ddlS3SharingMode->addItem(QStringLiteral("Don't share"), QStringLiteral("none"));
    ddlS3SharingMode->addItem(QStringLiteral("Presigned link"), QStringLiteral("presign"));
    ddlS3SharingMode->addItem(QStringLiteral("Public link"), QStringLiteral("public"));
    connect(ddlS3SharingMode, &QComboBox::activated, this, &PrefUploadViewController::changeS3Sharing);
    s3->addWidget(formRow(boxS3, QStringLiteral("Link:"), ddlS3SharingMode));
    sliderS3Expiration = new QSlider(Qt::Horizontal, boxS3);
    // The range comes from the table, so a row added there gets its slider position without a
    // change here.
    sliderS3Expiration->setRange(0, int(expOptions.size()) - 1);
    sliderS3Expiration->setTickPosition(QSlider::TicksBelow);
    sliderS3Expiration->setTickInterval(1);
    labelExpiration = new QLabel(boxS3);
    auto* expiration = new QWidget(boxS3);
    auto* expirationLayout = new QHBoxLayout(expiration);
    expirationLayout->setContentsMargins(0, 0, 0, 0);
    expirationLayout->addWidget(sliderS3Expiration, 1);
    expirationLayout->addWidget(labelExpiration);
    viewS3Expiration = formRow(boxS3, QStringLiteral("Link expires in:"), expiration);
    s3->addWidget(viewS3Expiration);
    connect(sliderS3Expiration, &QSlider::valueChanged, this, [this](int v) { changeS3Expiration(v); });
    tvS3PublicURL = field(boxS3, QStringLiteral("publicURL"));
    viewS3PublicURL = formRow(boxS3, QStringLiteral("Public URL:"), tvS3PublicURL);
    s3->addWidget(viewS3PublicURL);
    btnS3Test = new QPushButton(QStringLiteral("Test Connection"), boxS3);
    spinnerS3Test = new QProgressBar(boxS3);
    // An empty range makes Qt show a busy indicator instead of a percentage.
    spinnerS3Test->setRange(0, 0);
    spinnerS3Test->setFixedWidth(60);
    labelS3Test = new QLabel(boxS3);
    labelS3Test->setTextFormat(Qt::PlainText);
    auto* test = new QWidget(boxS3);
    auto* testLayout = new QHBoxLayout(test);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->addWidget(btnS3Test);
    testLayout->addWidget(spinnerS3Test);
    testLayout->addWidget(labelS3Test);
    testLayout->addStretch(1);
    s3->addWidget(test);
    connect(btnS3Test, &QPushButton::clicked, this, &PrefUploadViewController::clickS3Test);
    layout->addWidget(boxS3);

    // `editingFinished` comes with Return or the loss of focus, not with setText, so filling the
    // fields from the stores does not write them back.
    connect(tvS3Access, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Access);
    connect(tvS3Secret, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Secret);
    connect(tvS3Bucket, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Bucket);
    connect(tvS3Region, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Region);
    connect(tvS3Endpoint, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Endpoint);
    connect(tvS3Prefix, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3Prefix);
    connect(tvS3PublicURL, &QLineEdit::editingFinished, this, &PrefUploadViewController::editS3PublicURL);

    viewDisabled = new QLabel(QStringLiteral("Uploading is off. Choose where images go above."), content);
    layout->addWidget(viewDisabled);
    auto* learnMore = new QPushButton(QStringLiteral("Learn more about uploading…"), content);
    connect(learnMore, &QPushButton::clicked, this, &PrefUploadViewController::clickLearnMore);
    layout->addWidget(learnMore, 0, Qt::AlignLeft);

    spinnerS3Test->hide();
    labelS3Test->hide();
    loadSettings();
    updateModeViews();
}

// Overwrites what the widgets show with the stored values, including text that has been typed but
// not yet stored. With no stored upload mode or sharing mode, "none" is selected.
void PrefUploadViewController::loadSettings()
{
    Settings& s = Settings::shared();
    selectByIdentifier(ddlUploadMode, s.getString(QStringLiteral("uploadMode"), QStringLiteral("none")));
    Secrets& secrets = Secrets::shared();
    secrets.load();
    tvS3Access->setText(secrets.getString(QStringLiteral("s3access")));
    tvS3Secret->setText(secrets.getString(QStringLiteral("s3secret")));
    tvS3Bucket->setText(s.getString(QStringLiteral("uploadS3Bucket"), QString()));
    tvS3Region->setText(s.getString(QStringLiteral("uploadS3Region"), QString()));
    tvS3Endpoint->setText(s.getString(QStringLiteral("uploadS3Endpoint"), QString()));
    tvS3Prefix->setText(s.getString(QStringLiteral("uploadS3Prefix"), QString()));
    tvS3PublicURL->setText(s.getString(QStringLiteral("uploadS3PublicUrl"), QString()));
    const qint64 expiration = s.getInt(QStringLiteral("uploadS3PresignExpiration"), 604800);
    const auto found = std::find_if(expOptions.begin(), expOptions.end(),
                                    [expiration](const auto& row) { return row.first == expiration; });
    // A stored 86400 gives index 3. A duration outside the table, say 5000, gives the last index,
    // 6.
    const int index = found != expOptions.end() ? int(found - expOptions.begin()) : int(expOptions.size()) - 1;
    {
        // Unblocked, the slider would run changeS3Expiration() and store a value while loading. As
        // that call is suppressed, the label is set by hand below.
        const QSignalBlocker quiet(sliderS3Expiration);
        sliderS3Expiration->setValue(index);
    }
    labelExpiration->setText(expOptions[size_t(index)].second);
    // Replaces a duration the table does not have, so that the setting agrees with what the slider
    // shows.
    if (found == expOptions.end())
        s.setUploadS3PresignExpiration(expOptions.back().first);
    selectByIdentifier(ddlS3SharingMode, s.getString(QStringLiteral("uploadS3SharingMode"), QStringLiteral("none")));
    // A stored endpoint decides the choice: with one, the endpoint button is checked even if a
    // region is stored too; without one, the region button is.
    const bool endpoint = !s.getString(QStringLiteral("uploadS3Endpoint"), QString()).isEmpty();
    radioS3HaveRegion->setChecked(!endpoint);
    radioS3HaveEndpoint->setChecked(endpoint);
    tvCloudToken->setText(secrets.getString(QStringLiteral("token")));
}

void PrefUploadViewController::updateModeViews()
{
    const QString mode = selectedIdentifier(ddlUploadMode);
    boxCloud->setVisible(mode == QLatin1String("cloud"));
    boxS3->setVisible(mode == QLatin1String("s3"));
    // Shown for "none" and also for an empty or unknown mode, so the pane is never left without
    // one of the three.
    viewDisabled->setVisible(mode != QLatin1String("cloud") && mode != QLatin1String("s3"));
    // Exactly one of the two rows is shown, whichever button is checked.
    viewS3Region->setVisible(radioS3HaveRegion->isChecked());
    viewS3Endpoint->setVisible(!radioS3HaveRegion->isChecked());
    const QString sharing = selectedIdentifier(ddlS3SharingMode);
    viewS3Expiration->setVisible(sharing == QLatin1String("presign"));
    viewS3PublicURL->setVisible(sharing == QLatin1String("public"));
    // Lets the layout take in the changed visibility before the window is measured.
    if (layout())
        layout()->activate();
    fitWindowToContent();
    // Fits a second time once the event loop has run, when sizes that were still pending have
    // settled. With the pane as the receiver, Qt drops the call if the pane is destroyed first.
    QTimer::singleShot(50, this, &PrefUploadViewController::fitWindowToContent);
}

// Sets the window's height from the size the content asks for and keeps its width. With a size
// hint of 300, a window 500 high and a pane 440 high, the result is 300 + 48 + (500 - 440) = 408.
void PrefUploadViewController::fitWindowToContent()
{
    QWidget* first = nullptr;
    // The list of children also holds the layout, which is not a widget, so the cast picks out the
    // first real one.
    for (QObject* child : children())
        if ((first = qobject_cast<QWidget*>(child)))
            break;
    const int height = first ? first->sizeHint().height() + 48 : 47;
    QWidget* top = window();
    // Does nothing when the pane is itself the window, or while its window is hidden.
    if (top == this || !top->isVisible())
        return;
    // The part of the window's height outside the pane. It can come out negative while the pane is
    // taller than its window, and counts as zero then.
    const int chrome = top->height() - this->height();
    top->resize(top->width(), height + std::max(chrome, 0));
}

// Puts the test button back in place of a result or the busy indicator. A result holds just for
// the values it was made with, so the methods that change a value the test reads call this.
void PrefUploadViewController::resetTestDisplay()
{
    labelS3Test->hide();
    spinnerS3Test->hide();
    btnS3Test->show();
}

void PrefUploadViewController::changeUploadMode()
{
    const QString id = selectedIdentifier(ddlUploadMode);
    // Stored before the host is told, so a host that reads the setting in response finds the new
    // mode.
    Settings::shared().setUploadMode(id.isEmpty() ? QStringLiteral("none") : id);
    // The editor's upload button follows the mode at once.
    PrefHost::current().exportButtonsChanged();
    updateModeViews();
    resetTestDisplay();
}

// Outer spaces, easily picked up when a key is pasted, are removed from the stored value; the
// field keeps them until the next load. An emptied field stores an empty string.
void PrefUploadViewController::storeSecretField(QLineEdit* f, const QString& key)
{
    Secrets::shared().setString(key, f->text().trimmed());
    resetTestDisplay();
}

void PrefUploadViewController::editS3Access()
{
    storeSecretField(tvS3Access, QStringLiteral("s3access"));
}

void PrefUploadViewController::editS3Secret()
{
    storeSecretField(tvS3Secret, QStringLiteral("s3secret"));
}

// Upper-case letters are stored as typed; clickS3Test() warns about them.
void PrefUploadViewController::editS3Bucket()
{
    Settings::shared().setUploadS3Bucket(tvS3Bucket->text().trimmed());
    resetTestDisplay();
}

void PrefUploadViewController::editS3Region()
{
    Settings::shared().setUploadS3Region(tvS3Region->text().trimmed());
    resetTestDisplay();
}

void PrefUploadViewController::editS3Prefix()
{
    Settings::shared().setUploadS3Prefix(tvS3Prefix->text().trimmed());
    resetTestDisplay();
}

// A region and an endpoint exclude each other here: picking one erases the other, in the field and
// in the settings, and switching back does not restore it. The stored endpoint has to go as well,
// or the next loadSettings() would check the endpoint button again.
void PrefUploadViewController::pickS3RegionOrEndpoint()
{
    if (radioS3HaveRegion->isChecked()) {
        Settings::shared().setUploadS3Endpoint(QString());
        tvS3Endpoint->clear();
    } else {
        Settings::shared().setUploadS3Region(QString());
        tvS3Region->clear();
    }
    updateModeViews();
    resetTestDisplay();
}

QString PrefUploadViewController::normalizeURL(const QString& text, bool trailingSlash)
{
    QString url = text.trimmed();
    if (url.isEmpty())
        return QString();
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    if (!scheme.match(url).hasMatch())
        url.prepend(QStringLiteral("https://"));
    if (trailingSlash && !url.endsWith('/'))
        url += '/';
    else if (!trailingSlash && url.endsWith('/'))
        url.chop(1);
    return url;
}

std::optional<QString> PrefUploadViewController::endpointSetting(const QString& typed)
{
    const QString url = normalizeURL(typed, false);
    if (url.isEmpty())
        return QString();
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    const QString scheme = url.left(schemeEnd).toLower();
    const QString rest = url.mid(schemeEnd + 3);
    if (rest.isEmpty())
        return std::nullopt;
    if (scheme == QLatin1String("https"))
        return rest;
    if (scheme == QLatin1String("http")) {
        // Strict parsing rejects a malformed address instead of repairing it, so the host that is
        // checked belongs to the address as typed.
        const QUrl parsed(url, QUrl::StrictMode);
        // Kept whole, because without its scheme the address would be read as an HTTPS one.
        if (parsed.isValid() && UrlPolicy::isLoopbackHost(parsed.host()))
            return url;
    }
    return std::nullopt;
}

// Stores an accepted endpoint in its shortened form and shows that form in the field. A refused
// one brings a notice and a beep, and the field returns to the stored endpoint; nothing is
// written.
void PrefUploadViewController::editS3Endpoint()
{
    const std::optional<QString> endpoint = endpointSetting(tvS3Endpoint->text());
    if (!endpoint) {
        // The keys would be signed for, and the images sent over, an address anyone can read.
        Notifier::shared().showNotification(QStringLiteral("Endpoint Not Allowed"),
                                            QStringLiteral("Use an HTTPS endpoint"), std::nullopt, std::nullopt, true,
                                            5.0);
        QApplication::beep();
        tvS3Endpoint->setText(Settings::shared().getString(QStringLiteral("uploadS3Endpoint"), QString()));
        return;
    }
    if (*endpoint != tvS3Endpoint->text())
        tvS3Endpoint->setText(*endpoint);
    Settings::shared().setUploadS3Endpoint(*endpoint);
    resetTestDisplay();
}

// The stored address ends in a slash unless the field is blank. The test display is left alone,
// since the connection test does not use this value.
void PrefUploadViewController::editS3PublicURL()
{
    const QString url = normalizeURL(tvS3PublicURL->text(), true);
    if (url != tvS3PublicURL->text())
        tvS3PublicURL->setText(url);
    Settings::shared().setUploadS3PublicUrl(url);
}

// The sharing mode decides whether the expiry row, the public address row or neither is visible,
// so the views are brought up to date after it is stored.
void PrefUploadViewController::changeS3Sharing()
{
    const QString id = selectedIdentifier(ddlS3SharingMode);
    Settings::shared().setUploadS3SharingMode(id.isEmpty() ? QStringLiteral("none") : id);
    updateModeViews();
}

// Rounds to the nearest position and keeps it within the table: 2.6 becomes 3, and 9 becomes 6 in
// a table of seven rows. The label and the stored seconds then come from the same row.
void PrefUploadViewController::changeS3Expiration(double value)
{
    const int last = int(expOptions.size()) - 1;
    const int index = std::clamp(int(std::round(value)), 0, last);
    {
        // Setting the slider from here could otherwise call this method again through its own
        // signal.
        const QSignalBlocker quiet(sliderS3Expiration);
        sliderS3Expiration->setValue(index);
    }
    labelExpiration->setText(expOptions[size_t(index)].second);
    Settings::shared().setUploadS3PresignExpiration(expOptions[size_t(index)].first);
}

// The token is stored before the host hears of it, so a host that reads it finds the new one. The
// test display stays, as the test concerns S3 alone.
void PrefUploadViewController::editCloudToken()
{
    Secrets::shared().setString(QStringLiteral("token"), tvCloudToken->text().trimmed());
    PrefHost::current().uploadTokenChanged();
}

// Opens the page when its address parses strictly and UrlPolicy allows it; otherwise the click is
// counted and nothing opens. clickLearnMore() follows the same steps.
void PrefUploadViewController::clickGetToken()
{
    Telemetry::shared().track(QStringLiteral("goto:getToken"), {{"method", "uploadTab:Learn"}});
    const QUrl page(Settings::shared().webServiceURL(QStringLiteral("/get_token.html")), QUrl::StrictMode);
    if (page.isValid() && UrlPolicy::allowed(page))
        platform::Workspace::openURL(page);
}

void PrefUploadViewController::clickLearnMore()
{
    Telemetry::shared().track(QStringLiteral("goto:kbUploads"), {{"method", "uploadTab:Learn"}});
    const QUrl page(Settings::shared().webServiceURL(QStringLiteral("/kb/upload")), QUrl::StrictMode);
    if (page.isValid() && UrlPolicy::allowed(page))
        platform::Workspace::openURL(page);
}

QColor PrefUploadViewController::resultColor(bool success, bool dark)
{
    if (success)
        return dark ? QColor::fromRgbF(0.17f, 0.72f, 0.37f) : QColor::fromRgbF(0.0f, 0.56f, 0.33f);
    return dark ? QColor::fromRgbF(1.0f, 0.33f, 0.49f) : QColor::fromRgbF(1.0f, 0.17f, 0.36f);
}

// Runs in two halves: this method shows the busy state, reads the stored values and starts the
// test, and showS3TestResult() ends it when the answer arrives. A path that leaves early has to
// call showS3TestResult() too, or the button stays hidden.
void PrefUploadViewController::clickS3Test()
{
    // A field still being edited stores its value first: the test reads only what is stored.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // Comes after the focus is cleared, because storing the edited field calls resetTestDisplay(),
    // which would hide the indicator again.
    spinnerS3Test->show();
    // Gives the label a neutral colour, replacing the green or red that an earlier result left
    // behind.
    QPalette secondary = labelS3Test->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    labelS3Test->setPalette(secondary);
    labelS3Test->setText(QStringLiteral("Checking connection…"));
    labelS3Test->show();
    // Keeps a second click from starting another test; the result, or an edit in the meantime,
    // brings the button back.
    btnS3Test->hide();

    Settings& s = Settings::shared();
    const QString bucket = s.getString(QStringLiteral("uploadS3Bucket"), QString());
    // Just a warning: the test goes on, since some providers may accept such a name.
    if (std::any_of(bucket.begin(), bucket.end(), [](QChar c) { return c.isUpper(); })) {
        Notifier::shared().showNotification(QStringLiteral("Uppercase Bucket Name"),
                                            QStringLiteral("Most providers do not support bucket names with uppercase characters"),
                                            std::nullopt, std::nullopt, true, 5.0);
        QApplication::beep();
    }
    Secrets& secrets = Secrets::shared();
    secrets.load();
    const QString access = secrets.getString(QStringLiteral("s3access"));
    const QString secret = secrets.getString(QStringLiteral("s3secret"));
    const QString region = s.getString(QStringLiteral("uploadS3Region"), QString());
    const QString endpoint = s.getString(QStringLiteral("uploadS3Endpoint"), QString());
    // One of the two is enough. With neither, the failure is shown at once and no client is made.
    if (endpoint.isEmpty() && region.isEmpty()) {
        showS3TestResult(false, QStringLiteral("Region is required when no endpoint is provided."));
        return;
    }
    auto client = S3Lean::make(access, secret, region, endpoint);
    const QString key = Exporter::s3TestKey(s.getString(QStringLiteral("uploadS3Prefix"), QString()));
    // The answer may arrive after the pane has been destroyed. The guarded pointer is null by then
    // and the answer is dropped, where a captured `this` would dangle.
    QPointer<PrefUploadViewController> self(this);
    Exporter::testS3Connection(client, QByteArrayLiteral("hello world"), bucket, key,
                               [self](bool success, const QString& message) {
                                   if (self)
                                       self->showS3TestResult(success, message);
                               });
}

// Shows a short verdict in the label; the detailed message appears in an alert, and on failure
// alone. Telemetry gets just "success" or "fail", not the message.
void PrefUploadViewController::showS3TestResult(bool success, const QString& message)
{
    QPalette p = labelS3Test->palette();
    // The colour is chosen at this moment from the pane's own palette, so it suits the theme in
    // use when the answer arrives.
    p.setColor(QPalette::WindowText, resultColor(success, looksDark(this)));
    labelS3Test->setPalette(p);
    QFont font = labelS3Test->font();
    font.setWeight(QFont::DemiBold);
    labelS3Test->setFont(font);
    labelS3Test->setText(success ? QStringLiteral("Good to go!") : QStringLiteral("Test Failed"));
    Telemetry::shared().track(QStringLiteral("s3test"), {{"message", success ? "success" : "fail"}});
    if (!success)
        Notifier::shared().alert(QStringLiteral("S3 Connection Test Failed"), message);
    // An edit made during the test may have hidden the label, so it is shown explicitly.
    labelS3Test->show();
    spinnerS3Test->hide();
    btnS3Test->show();
}

// Reloads at each showing, so values changed elsewhere appear. The views follow because
// fitWindowToContent() has no effect while the window is hidden, which makes an earlier fit count
// for nothing.
void PrefUploadViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadSettings();
    updateModeViews();
}
