/*
 * Builds a modal alert and decides itself which keys answer it. The constructor lays out icon,
 * texts and buttons; a text field can be added before showing, and showEvent then places the
 * focus. Clicks and answering keys end in the same button handler, which records the index and
 * closes the dialog.
 */
#include "foundation/AlertDialog.h"

#include "foundation/controls/ImageAssets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AlertDialog::AlertDialog(const QString& title, const QString& message, const QStringList& names, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Glimra"));
    setModal(true);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(ImageAssets::image(QStringLiteral("24-notification-logo")).pixmap(QSize(48, 48)));
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    outer->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("message"));
    for (QLabel* l : {heading, text}) {
        // Titles and messages are shown literally, even if they contain something that looks like
        // markup.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setMinimumWidth(260);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(l);
    }
    text->setVisible(!message.isEmpty());
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // The first button sits at the right end, as the main answer.
    for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i) {
        auto* b = new QPushButton(names[i], this);
        // An auto-default button would answer Return by itself when focused, bypassing
        // keyPressEvent and its keysAnswer_ test.
        b->setAutoDefault(false);
        b->setDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Stored before done() closes the dialog, whose result only tells the first button
            // from the others.
            clicked_ = i;
            done(i == 0 ? QDialog::Accepted : QDialog::Rejected);
        });
        row->addWidget(b);
        buttons_.prepend(b);
    }
    column->addSpacing(4);
    column->addLayout(row);
    outer->addLayout(column, 1);
}

QLineEdit* AlertDialog::addTextField(const QString& text)
{
    // A second call returns the existing field and ignores the new text.
    if (field_)
        return field_;
    field_ = new QLineEdit(text, this);
    field_->setMinimumSize(200, 24);
    // Relies on the constructor's order: the icon is item 0 of the outer layout and the column
    // item 1. Position 2 in the column is just below the message.
    auto* column = static_cast<QVBoxLayout*>(layout()->itemAt(1)->layout());
    column->insertWidget(2, field_);
    return field_;
}

void AlertDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (field_) {
        field_->setFocus();
        field_->selectAll();
    } else if (defaultIndex_ > 0 && defaultIndex_ < buttons_.size()) {
        // Space on the focused button then gives the default answer too.
        buttons_[defaultIndex_]->setFocus();
    }
}

void AlertDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (keysAnswer_ && defaultIndex_ >= 0 && defaultIndex_ < buttons_.size())
            buttons_[defaultIndex_]->click();
        // Accepted even when no button was clicked, so that Return never reaches QDialog's own
        // handling.
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (keysAnswer_) {
            for (QPushButton* b : buttons_) {
                if (b->text() == QLatin1String("Cancel")) {
                    b->click();
                    break;
                }
            }
        }
        // Without a button labelled exactly "Cancel", or with keys off, Escape does nothing;
        // passed on, it would make QDialog reject.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
