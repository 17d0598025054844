#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QAction;
class QPushButton;

// A single-row bar of item buttons at a fixed pitch. Items that do not fit go to an overflow
// menu behind a "More tools" button; one item may be selected, and follows the items into and
// out of the overflow through the "More tools" badge.
class CtrlToolbar : public QWidget {
    Q_OBJECT
public:
    // identifier, title, image name
    using Item = std::array<QString, 3>;

    explicit CtrlToolbar(QWidget* parent = nullptr);
    ~CtrlToolbar() override;

    double totalWidth = 0;
    QMenu backupMenu;
    bool selectable = true;
    double padding = 2.0;
    QPushButton* btnMore = nullptr;
    int maxCapacity = 999;
    double itemWidth = 30.0;
    double itemHeight = 26.0;
    bool isHoverStyle = false;
    std::function<void(QObject* sender, const QString& title)> callback;
    std::function<void(const QString& title, int x)> tooltipCallback;
    std::function<void()> tooltipCallbackHide;

    virtual void updateTint();
    virtual void theClick(QAbstractButton* sender);
    virtual void theMenu(QAction* sender);
    virtual void select(const QString& name);
    virtual void refreshSelection();
    virtual void setItems(const std::vector<Item>& items);

    // Lays the items out for the current width (runs on every resize).
    void layoutItems();
    // The overflow entry of an item title, and the leading offset of a button.
    QAction* menuEntry(const QString& itemTitle) const;
    double leadingOffset(const QWidget* button) const;
    QList<QAbstractButton*> itemButtons() const;

    // The title with any "(key)" part removed, and the key of such a part.
    static QString menuTitle(const QString& itemTitle);
    static QString keyEquivalent(const QString& itemTitle, bool* command = nullptr);
    // The image of "More tools" while the selected item is overflowed.
    static QIcon overflowBadge(const QIcon& itemImage);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPushButton* makeButton(const QString& image, const QString& title);
    void placeButton(QWidget* button);
    void watchWindow();

    std::map<const QWidget*, double> leading_;
    QPointer<QWidget> watchedWindow_;
};
