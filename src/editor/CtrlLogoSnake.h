#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The program's logo in the editor's tool bar, with a small snake game behind a Command-click on
// its middle: an 18 × 8 field of cells, steered by the arrow keys, the score shown as digits and,
// from 10 points on, offered to the leaderboard of the program's web service.
class CtrlLogoSnake : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        int x = 0, y = 0;
        bool operator==(const Cell&) const = default;
    };
    // What a cell shows: its frame in the field (points, y up) and its colour.
    struct CellLayer {
        QRectF frame;
        QColor background;
    };

    explicit CtrlLogoSnake(QWidget* parent = nullptr);

    bool initialized = false;
    QIcon img;
    std::vector<CellLayer> lcells;
    bool fieldShown = false; // the field in place of the logo
    int rows = 8;
    int cols = 18;
    double cellSize = 3.0;
    double gap = 1.0;
    bool playing = false;
    bool isOn = false;
    int score = 0;
    int delay = 0;
    std::vector<std::vector<int>> matrix;
    std::vector<Cell> snake;
    Cell bait;
    QString direction = QStringLiteral("right");
    QStringList newDirection;

    // The digit glyphs 0 to 9 as run lengths, column by column from the top row.
    static const QStringList& digits();

    void setupField();
    void render();
    void drawText(const QString& text, int fromColumn);
    void showScore(int value);
    void leaderboard(const QString& name, int value);
    void leaderboardReply(const std::optional<QByteArray>& data, const std::optional<QString>& error);
    void clearField();
    void resetGame();
    void eatBait();
    void moveHead(int x, int y);
    bool isBlocked(int x, int y) const;
    // Milliseconds until the next move, or -1 to stop.
    int tick();
    void startGame();
    void runTick();
    void keyDown(int code);
    // Places the bait on a free cell that is no corner; false when there is none.
    bool placeBait();
    // The request body: the name, the score and the hash that vouches for them.
    static std::map<QString, QString> leaderboardBody(const QString& name, int value, const QString& suffix);

    // What the game asks of the world; tests put their own in.
    std::function<QString(const QString& title, const QString& message)> promptName;
    std::function<void(const QUrl&)> openPage;
    std::function<int(int bound)> random;
    std::function<QString()> submissionSuffix;

    QSize sizeHint() const override { return {73, 33}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void gameOver();
    bool fieldFull_ = false;
};
