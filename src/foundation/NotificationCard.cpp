/*
 * Builds and paints a notice card: a bordered background with an inner surface that holds a
 * swatch, an icon, two texts and a button in one row. The constructor sets up the layout once;
 * resizing then fits the surface inside the border. heightForWidth() asks the same row how tall it
 * becomes at a given width, using the same one-point inset as resizeEvent(), so the two must
 * change together.
 */
#include "foundation/NotificationCard.h"

#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlMouseListener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

NotificationCard::NotificationCard(QWidget* parent)
    : QWidget(parent)
    , surface_(new CtrlMouseListener(this))
{
    surface_->setObjectName(QStringLiteral("surface"));
    surface_->layerCornerRadius = cornerRadius;

    auto* row = new QHBoxLayout(surface_);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(10);

    // The swatch and the icon each have a place in the row; a hidden one takes no room, as Qt
    // layouts skip hidden widgets.
    auto* swatch = new NotificationSwatch(surface_);
    swatch->setObjectName(QStringLiteral("swatch"));
    swatch->setFixedSize(24, 24);
    auto* icon = new QLabel(surface_);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(24, 24);
    icon->setScaledContents(true);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QWidget(surface_);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* header = new QLabel(texts);
    header->setObjectName(QStringLiteral("header"));
    QFont bold = header->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    header->setFont(bold);
    auto* message = new QLabel(texts);
    message->setObjectName(QStringLiteral("message"));
    QFont small = message->font();
    small.setPixelSize(12);
    message->setFont(small);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header->setWordWrap(true);
    for (QLabel* label : {header, message}) {
        label->setTextFormat(Qt::PlainText); // notices never interpret markup
        // The labels take the width the row leaves them and grow downwards for a longer text.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    column->addWidget(header);
    column->addWidget(message, 1);
    // Stretch goes to the texts alone, so they get the width that the fixed pictures and the
    // button leave.
    row->addWidget(texts, 1);

    auto* button = new CtrlButton(surface_);
    button->setObjectName(QStringLiteral("button"));
    button->cornerRadius = 6;
    // A click on the button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button, 0, Qt::AlignVCenter);
}

// A width of 300 leaves 298 for the row; if the row then needs 70, the card is 72 high, unless
// kMinimumHeight is more.
int NotificationCard::heightForWidth(int width) const
{
    QLayout* row = surface_->layout();
    if (!row)
        return kMinimumHeight;
    // The surface lies one point inside the card on every side.
    const int inner = row->hasHeightForWidth() ? row->totalHeightForWidth(width - 2) : row->totalSizeHint().height();
    return std::max(kMinimumHeight, inner + 2);
}

void NotificationCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Inset so that the card's hairline border stays above the surface.
    surface_->setGeometry(rect().adjusted(1, 1, -1, -1));
    // One less than the card's radius, to match the one-point inset and keep the curves
    // concentric.
    surface_->layerCornerRadius = cornerRadius - 1;
}

void NotificationCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke lies centred on its path, so half its width is taken off each side: with a border
    // of 1 the line covers 0 to 1 and isn't clipped at the edge.
    const double h = borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), cornerRadius, cornerRadius);
    // There is no blur behind windows here; the material is a tone of its own under the surface.
    const QColor fill = material == Material::Dark ? QColor::fromRgbF(0.12, 0.12, 0.13, 0.94)
                                                   : QColor::fromRgbF(0.93, 0.93, 0.94, 0.94);
    p.fillPath(path, fill);
    p.strokePath(path, QPen(borderColor, borderWidth));
}

NotificationSwatch::NotificationSwatch(QWidget* parent)
    : QWidget(parent)
{
}

void NotificationSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15), 1));
    p.setBrush(fillColor);
    // Half a unit in, for the same reason: the pen is 1 wide.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}
