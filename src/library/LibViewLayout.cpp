// The popover's views: where each sits, and its colours in light and dark appearance.
#include "library/LibViewController.h"

#include "foundation/Settings.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlButtonHover.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/ImageAssets.h"
#include "library/GalleryView.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Left to itself, a QLabel guesses from the text whether it is rich text, so a file name with tags
// in it could be drawn as formatting. The parent owns the label.
QLabel* plainLabel(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    // Texts here come from files, counts and recognised text: never read as markup.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    return label;
}

// Components run from 0 to 1. The casts are there because QColor::fromRgbF() takes floats.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Both parts are needed: a child widget does not paint its palette's Window colour until
// autoFillBackground is on.
void fill(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// Creates the views once; afterwards they are shown, hidden and filled, not rebuilt. The other
// methods use these pointers without testing them, so this has to run before them. Qt parents own
// the widgets. From top to bottom come tool bar, search, progress strip, then gallery, spinner or
// message, and the status row.
void LibViewController::buildViews()
{
    setObjectName(QStringLiteral("libraryView"));
    setFixedSize(widthConstraint, heightConstraint);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stackHousing = new QWidget(this);
    outer->addWidget(stackHousing);
    auto* stack = new QVBoxLayout(stackHousing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    boxToolbar = new QFrame(stackHousing);
    boxToolbar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(boxToolbar);
    bar->setContentsMargins(8, 6, 6, 6);
    bar->setSpacing(2);
    toolbarActions = new CtrlToolbar(boxToolbar);
    toolbarActions->selectable = false;
    // The stretch gives the tool bar the width that the two fixed buttons beside it leave over.
    bar->addWidget(toolbarActions, 1);
    btnToolbarMore = new CtrlButtonHover(boxToolbar);
    btnToolbarMore->setFixedSize(28, 28);
    btnToolbarMore->setToolTip(QStringLiteral("More"));
    connect(btnToolbarMore, &QPushButton::clicked, this, [this] { clickMore(btnToolbarMore); });
    bar->addWidget(btnToolbarMore);
    btnSettings = new QPushButton(boxToolbar);
    btnSettings->setObjectName(QStringLiteral("librarySettings"));
    btnSettings->setFlat(true);
    btnSettings->setFixedSize(28, 28);
    btnSettings->setText(QStringLiteral("\u2699"));
    btnSettings->setToolTip(QStringLiteral("Settings"));
    connect(btnSettings, &QPushButton::clicked, this, [this] { openSettings(); });
    bar->addWidget(btnSettings);
    stack->addWidget(boxToolbar);

    vSearchHolder = new QWidget(stackHousing);
    auto* searchRow = new QHBoxLayout(vSearchHolder);
    searchRow->setContentsMargins(10, 0, 10, 0);
    tbSearch = new QLineEdit(vSearchHolder);
    tbSearch->setObjectName(QStringLiteral("librarySearch"));
    tbSearch->setPlaceholderText(QStringLiteral("Search"));
    tbSearch->setClearButtonEnabled(true);
    tbSearch->addAction(ImageAssets::image(QStringLiteral("20-searchbar-lens")), QLineEdit::LeadingPosition);
    // textEdited comes from the user's editing and not from clear() called in code, so emptying
    // the field when indexing starts does not set off a search.
    connect(tbSearch, &QLineEdit::textEdited, this, [this] { applySearch(tbSearch); });
    // Return runs the search again for a text that has not changed, which textEdited would not
    // report.
    connect(tbSearch, &QLineEdit::returnPressed, this, [this] { applySearch(tbSearch); });
    searchRow->addWidget(tbSearch);
    stack->addWidget(vSearchHolder);

    // This strip serves two purposes: the progress of an indexing run, and the offer of new files
    // when the library already has some.
    vProgressHolder = new QFrame(stackHousing);
    auto* holder = new QVBoxLayout(vProgressHolder);
    holder->setContentsMargins(10, 0, 10, 0);
    auto* box = new QFrame(vProgressHolder);
    // applyAppearanceColors() finds the box by this name and uses it in its style sheet, so a
    // change has to be made in all three places.
    box->setObjectName(QStringLiteral("progressBox"));
    box->setFrameShape(QFrame::StyledPanel);
    holder->addWidget(box);
    auto* strip = new QHBoxLayout(box);
    strip->setContentsMargins(10, 6, 8, 6);
    auto* texts = new QVBoxLayout();
    txProgressLabel = plainLabel(box);
    txProgressLabel->setWordWrap(true);
    vProgressBar = new QProgressBar(box);
    // A thousand steps for a value of 0 to 100 leave room for one decimal: 12.5 percent is step
    // 125. The bar in the message has the same range, so the two move alike.
    vProgressBar->setRange(0, 1000);
    vProgressBar->setTextVisible(false);
    vProgressBar->setFixedHeight(6);
    texts->addWidget(txProgressLabel);
    texts->addWidget(vProgressBar);
    strip->addLayout(texts, 1);
    txProgressLeft = plainLabel(box, Qt::AlignRight | Qt::AlignVCenter);
    strip->addWidget(txProgressLeft);
    btnProgressAction = new CtrlButton(box);
    btnProgressAction->setObjectName(QStringLiteral("progressAction"));
    connect(btnProgressAction, &QPushButton::clicked, this, [this] { clickProgressAction(); });
    strip->addWidget(btnProgressAction);
    stack->addWidget(vProgressHolder);

    vGalleryHolder = new QWidget(stackHousing);
    auto* galleryBox = new QVBoxLayout(vGalleryHolder);
    galleryBox->setContentsMargins(0, 0, 0, 0);
    cvGallery = new GalleryView(vGalleryHolder);
    cvGallery->setObjectName(QStringLiteral("libraryGallery"));
    galleryBox->addWidget(cvGallery);
    // Gallery, spinner and message each have stretch 1, and a hidden widget takes no room in the
    // layout. Whichever is shown alone gets the full free height.
    stack->addWidget(vGalleryHolder, 1);

    vSpinnerHolder = new QWidget(stackHousing);
    auto* spin = new QVBoxLayout(vSpinnerHolder);
    spin->addStretch(1);
    vSpinner = new QProgressBar(vSpinnerHolder);
    vSpinner->setTextVisible(false);
    vSpinner->setFixedSize(120, 6);
    spin->addWidget(vSpinner, 0, Qt::AlignHCenter);
    spin->addStretch(1);
    // The spinner and the message start hidden, so that the gallery has the space to itself until
    // one of them is called for.
    vSpinnerHolder->hide();
    stack->addWidget(vSpinnerHolder, 1);

    vMessageHolder = new QWidget(stackHousing);
    auto* msg = new QVBoxLayout(vMessageHolder);
    msg->setContentsMargins(24, 0, 24, 0);
    msg->setSpacing(12);
    // With 1 part of the free height above and 2 below, the message sits higher than the middle:
    // 300 spare pixels are split into 100 and 200.
    msg->addStretch(1);
    imgMessageIcon = new QLabel(vMessageHolder);
    imgMessageIcon->setAlignment(Qt::AlignCenter);
    msg->addWidget(imgMessageIcon);
    txMessageLabel = plainLabel(vMessageHolder, Qt::AlignCenter);
    txMessageLabel->setWordWrap(true);
    msg->addWidget(txMessageLabel);
    // Repeats the strip's progress inside the large message. showIndexingProgress() shows it and
    // showIndexingStopping() hides it.
    vProgressInMsg = new QProgressBar(vMessageHolder);
    vProgressInMsg->setRange(0, 1000);
    vProgressInMsg->setTextVisible(false);
    vProgressInMsg->setFixedHeight(6);
    msg->addWidget(vProgressInMsg);
    btnMessageAction = new CtrlButton(vMessageHolder);
    btnMessageAction->setObjectName(QStringLiteral("messageAction"));
    btnMessageAction->setMinimumWidth(140);
    connect(btnMessageAction, &QPushButton::clicked, this, [this] { clickMessageAction(); });
    msg->addWidget(btnMessageAction, 0, Qt::AlignHCenter);
    msg->addStretch(2);
    vMessageHolder->hide();
    stack->addWidget(vMessageHolder, 1);

    // Kept in a local variable, as its contents are what the other methods need. The row itself
    // belongs to stackHousing.
    auto* statusRow = new QWidget(stackHousing);
    statusRow->setFixedHeight(30);
    auto* status = new QHBoxLayout(statusRow);
    status->setContentsMargins(10, 0, 8, 4);
    txStatus = plainLabel(statusRow);
    status->addWidget(txStatus, 1);
    stackStatusIcons = new QWidget(statusRow);
    auto* icons = new QHBoxLayout(stackStatusIcons);
    icons->setContentsMargins(0, 0, 0, 0);
    ddlLayout = new QComboBox(stackStatusIcons);
    ddlLayout->setObjectName(QStringLiteral("libraryLayout"));
    // syncLayoutControls() selects these by position, 0 to 3, so a new or moved entry means
    // changing the numbers there.
    ddlLayout->addItems({QStringLiteral("File List"), QStringLiteral("Squares"), QStringLiteral("Medium"),
                         QStringLiteral("Large")});
    // activated reports a choice by the user. The setCurrentIndex() call in syncLayoutControls()
    // does not emit it, so showing the saved layout does not apply it again.
    connect(ddlLayout, &QComboBox::activated, this, [this] { applyLayout(ddlLayout); });
    icons->addWidget(ddlLayout);
    btnPopoverSize = new QPushButton(QStringLiteral("\u2922"), stackStatusIcons);
    btnPopoverSize->setObjectName(QStringLiteral("librarySize"));
    btnPopoverSize->setCheckable(true);
    btnPopoverSize->setFlat(true);
    btnPopoverSize->setFixedSize(26, 22);
    btnPopoverSize->setToolTip(QStringLiteral("Larger library"));
    // clicked passes the new checked state, and setChecked() does not emit it. Bringing the button
    // in line with the settings therefore leaves the popover's size alone.
    connect(btnPopoverSize, &QPushButton::clicked, this, [this](bool on) { changePopoverSize(on); });
    icons->addWidget(btnPopoverSize);
    status->addWidget(stackStatusIcons);
    stack->addWidget(statusRow);

    // A child of the popover that is in no layout, so it floats over the other views and showing
    // it moves nothing. Being created after stackHousing, it is stacked above it.
    boxTooltip = new QFrame(this);
    boxTooltip->setObjectName(QStringLiteral("toolbarTooltip"));
    auto* tip = new QHBoxLayout(boxTooltip);
    tip->setContentsMargins(8, 4, 8, 4);
    txTooltip = plainLabel(boxTooltip);
    txTooltipHotkey = plainLabel(boxTooltip);
    tip->addWidget(txTooltip);
    tip->addWidget(txTooltipHotkey);
    boxTooltip->hide();
}

// Switches the message alone. The gallery and the spinner keep their state, so a caller that wants
// to swap them has to set those as well.
void LibViewController::setMessageVisible(bool shown)
{
    vMessageHolder->setVisible(shown);
}

// Colours are worked out for the appearance at the time of the call and then stay, so it has to
// run again after a change between light and dark. It needs the views from buildViews().
void LibViewController::applyAppearanceColors()
{
    const bool dark = Appearance::isDark(vProgressHolder);
    // The box is not kept in a member, so it is looked up by its object name.
    if (auto* box = vProgressHolder->findChild<QFrame*>(QStringLiteral("progressBox"))) {
        // The selector names the box because QLabel is itself a QFrame: a plain QFrame rule would
        // draw the border around the labels inside too. name() gives #rrggbb without the alpha, so
        // these colours have to be opaque.
        box->setStyleSheet(QStringLiteral("QFrame#progressBox { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg((dark ? rgb(0.2, 0.24, 0.3) : rgb(0.9, 0.95, 0.98)).name(),
                                    (dark ? rgb(0.25, 0.28, 0.31) : rgb(0.82, 0.86, 0.88)).name()));
    }
    fill(this, dark ? rgb(0.19, 0.2, 0.2) : rgb(0.98, 0.98, 0.98));
    fill(boxToolbar, dark ? rgb(0.15, 0.16, 0.16) : rgb(0.16, 0.16, 0.17));
    // At 5 percent opacity this is a light tint on dark and a dark tint on light, and the button's
    // surroundings show through.
    const QColor pressed = dark ? rgb(1, 1, 1, 0.05) : rgb(0, 0, 0, 0.05);
    btnProgressAction->backgroundColorPressed = pressed;
    btnMessageAction->backgroundColorPressed = pressed;
    fill(boxTooltip, dark ? rgb(0.12, 0.13, 0.13) : rgb(0.22, 0.23, 0.24));
    // The tool bar is dark in both appearances: its gear is drawn light, as its tool images are.
    btnSettings->setStyleSheet(QStringLiteral("QPushButton#librarySettings { color: #c8c8cc; background: transparent; "
                                              "border: none; font-size: 18px; }"
                                              "QPushButton#librarySettings:hover { color: #ffffff; }"));
    // The tooltip's background is dark in both appearances, so its text is white in both and does
    // not follow the system's text colour.
    for (QLabel* label : {txTooltip, txTooltipHotkey}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
    }
}

// Brings the size button and the layout list in line with the saved settings, without running
// their commands.
void LibViewController::syncLayoutControls()
{
    // Any saved value other than "small" counts as the larger size. With nothing saved the button
    // is not pressed.
    btnPopoverSize->setChecked(Settings::shared().getString(QStringLiteral("libPopoveerSize"), QStringLiteral("small"))
                               != QLatin1String("small"));
    const QString layout = Settings::shared().getString(QStringLiteral("libLayout"), QStringLiteral("medium"));
    // The numbers are positions in the list filled by buildViews(): "square80" gives 1, "Squares".
    // "medium" and any unknown value end at 2, so the list shows a valid entry whatever is saved.
    ddlLayout->setCurrentIndex(layout == QLatin1String("list")       ? 0
                                   : layout == QLatin1String("square80") ? 1
                                   : layout == QLatin1String("large")    ? 3
                                                                         : 2);
}
