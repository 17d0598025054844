#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CtrlColorButton;
class QColorDialog;
class QPushButton;
class QWidget;

// The editor's colour pop-over: eight swatches in rows of four, the fourth one the user's own
// custom colour, and a "Custom" button that opens the colour panel. Every chosen colour goes to
// the callback of the last show.
class ColorPicker {
public:
    ColorPicker();
    ~ColorPicker();

    // The pop-over (a transient window), its content and its "Custom" button.
    QPointer<QWidget> popover;
    QPointer<QWidget> controller;
    QPointer<QPushButton> btnCustom;
    QPointer<CtrlColorButton> launcher;
    std::vector<CtrlColorButton*> swatches;
    std::function<void(const QColor&)> callback;
    QString colorConsumer;
    QStringList colors;
    QPointer<QColorDialog> colorPanel;

    // The built-in palette, four to a row.
    static const QStringList& palette();
    // Where swatch i lies, in points with the origin at the bottom left of the content.
    static QPointF swatchOrigin(int index);
    // The content's size for a number of colours.
    static QSize contentSize(int count);

    void layoutSwatches();
    void setColors(const QStringList& list, const QString& consumer);
    void show(CtrlColorButton* launcher, const QString& consumer, bool custom, std::function<void(const QColor&)> callback);
    void swatchClicked(CtrlColorButton* swatch);
    void customColor();
    void openColorPanel();
    void colorPanelChanged(const QColor& color);

    // The colour a hex text gives a swatch.
    static QColor swatchColor(const QString& hex);
};
