/*
 * Paints a logo that turns into a snake game when it is clicked in the right spot with command
 * held. startGame sets up the snake and bait, then runTick calls tick again and again, each time
 * after the delay the last tick returned. Each move changes the snake, clearField rebuilds the lit
 * cells in matrix from it, render turns them into colours in lcells, and paintEvent draws those. A
 * finished game shows its score for a while and may send it to the leaderboard before the logo
 * returns.
 */
#include "editor/CtrlLogoSnake.h"

#include "foundation/Clock.h"
#include "foundation/Networker.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Settings.h"
#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/ImageAssets.h"
#include "platform/keys/KeyCodes.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>

#include <cmath>

namespace keys = platform::keys;

namespace {

// The tail comes first and the head last; tick, moveHead and eatBait rely on this order.
const std::vector<CtrlLogoSnake::Cell> kStartBody = {{4, 3}, {5, 3}, {6, 3}, {7, 3}};

QColor litColor()
{
    return QColor::fromRgbF(0.95f, 0.25f, 0.12f, 1.0f);
}

} // namespace

CtrlLogoSnake::CtrlLogoSnake(QWidget* parent) : QWidget(parent)
{
    img = ImageAssets::image(QStringLiteral("16-menu-glimra"));
    setFixedSize(sizeHint());
    // The name prompt, page opening, random numbers and suffix are held as callables, and the game
    // goes through them instead of calling those services directly.
    promptName = [](const QString& title, const QString& message) {
        return Notifier::shared().prompt(title, message, QString());
    };
    openPage = [](const QUrl& url) { platform::Workspace::openURL(url); };
    random = [](int bound) { return int(QRandomGenerator::system()->bounded(bound)); };
    submissionSuffix = [] { return Provisioned::leaderboardSuffix(); };
}

// Each string lists run lengths that alternate between unlit and lit, starting with unlit, in the
// order in which drawText walks the cells.
const QStringList& CtrlLogoSnake::digits()
{
    static const QStringList glyphs = {
        "2 4 3 1 4 1 2 1 4 1 3 4 114",
        "17 6 121",
        "2 1 3 1 2 1 3 2 2 1 2 1 1 1 3 2 2 1 113",
        "2 1 2 1 3 1 4 1 2 1 1 1 2 1 3 1 1 2 114",
        "1 4 7 1 7 1 4 6 113",
        "1 3 2 1 2 1 1 1 2 1 2 1 1 1 2 1 2 1 2 2 114",
        "2 4 3 1 1 1 2 1 2 1 1 1 2 1 5 2 114",
        "1 1 7 1 7 1 7 6 113",
        "1 6 2 1 1 1 2 1 2 1 1 1 2 1 2 6 113",
        "2 2 5 1 2 1 1 1 2 1 2 1 1 1 3 4 114",
    };
    return glyphs;
}

void CtrlLogoSnake::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setupField();
}

void CtrlLogoSnake::setupField()
{
    // A widget can be shown many times; without this guard a later show would reset a running
    // game.
    if (initialized)
        return;
    initialized = true;
    fieldShown = false;
    matrix.assign(size_t(cols), std::vector<int>(size_t(rows), 0));
    lcells.clear();
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y)
            lcells.push_back({QRectF((cellSize + gap) * x + 1, (cellSize + gap) * y + 1, cellSize, cellSize), {}});
    // The snake must exist before clearField, which draws it.
    resetGame();
    clearField();
}

void CtrlLogoSnake::render()
{
    const bool dark = Appearance::isDark(this);
    static const double darkShades[] = {0.10, 0.09, 0.08, 0.07};
    static const double lightShades[] = {0.06, 0.05, 0.04, 0.03};
    for (int x = 0; x < cols; ++x) {
        for (int y = 0; y < rows; ++y) {
            CellLayer& cell = lcells[size_t(x * rows + y)];
            if (matrix[size_t(x)][size_t(y)] != 0) {
                cell.background = litColor();
                continue;
            }
            // The distance to the nearest edge picks the shade: 0 at the border takes the first
            // entry, and 3 or more takes the last, so unlit cells grow fainter towards the middle.
            const int d = std::max(0, std::min({x, y, cols - 1 - x, rows - 1 - y}));
            const size_t shade = size_t(d < 3 ? d : 3);
            const double a = dark ? darkShades[shade] : lightShades[shade];
            cell.background = dark ? QColor::fromRgbF(1, 1, 1, float(a)) : QColor::fromRgbF(0, 0, 0, float(a));
        }
    }
    update();
}

void CtrlLogoSnake::clearField()
{
    for (auto& column : matrix)
        std::fill(column.begin(), column.end(), 0);
    // Cells outside the field are skipped, since they would index beyond the matrix.
    for (const Cell& c : snake)
        if (c.x >= 0 && c.x < cols && c.y >= 0 && c.y < rows)
            matrix[size_t(c.x)][size_t(c.y)] = 1;
    if (bait.x >= 0 && bait.x < cols && bait.y >= 0 && bait.y < rows)
        matrix[size_t(bait.x)][size_t(bait.y)] = 1;
    render();
}

// The bait and the flags playing and isOn are left alone; startGame, gameOver and tick look after
// those.
void CtrlLogoSnake::resetGame()
{
    snake = kStartBody;
    delay = 200;
    score = 0;
    direction = QStringLiteral("right");
    newDirection.clear();
    fieldFull_ = false;
}

// Corners never get bait. The result is false only when every other cell is covered by the snake.
bool CtrlLogoSnake::placeBait()
{
    auto taken = [this](const Cell& c) {
        const bool corner = (c.x == 0 || c.x == cols - 1) && (c.y == 0 || c.y == rows - 1);
        return corner || std::find(snake.begin(), snake.end(), c) != snake.end();
    };
    std::vector<Cell> free;
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y)
            if (!taken({x, y}))
                free.push_back({x, y});
    if (free.empty())
        return false;
    // Drawn over the whole field and drawn again while taken, as long as free cells are plenty.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const Cell c{random(cols), random(rows)};
        if (!taken(c)) {
            bait = c;
            return true;
        }
    }
    // After 1000 misses the bait is picked straight from the free list, so the search is sure to
    // end even when almost no cell is free.
    bait = free[size_t(random(int(free.size())))];
    return true;
}

void CtrlLogoSnake::startGame()
{
    // A second start while a game is on changes nothing.
    if (isOn)
        return;
    resetGame();
    // The bait avoids the snake, so the snake has to be reset first; clearField then draws both.
    placeBait();
    clearField();
    // playing ends with the game, but isOn lasts until the score has had its time, so a click
    // during the score starts nothing.
    playing = true;
    isOn = true;
    fieldShown = true;
    update();
    // The guarded pointer turns null if the widget is destroyed before the timer fires.
    QPointer<CtrlLogoSnake> self(this);
    Clock::schedule(0.4, this, [self] {
        if (self)
            self->runTick();
    });
}

// Each tick schedules the next one. The value is in milliseconds, so 200 waits 0.2 seconds, and a
// value below 1 ends the chain.
void CtrlLogoSnake::runTick()
{
    const int next = tick();
    if (next < 1)
        return;
    QPointer<CtrlLogoSnake> self(this);
    Clock::schedule(next / 1000.0, this, [self] {
        if (self)
            self->runTick();
    });
}

int CtrlLogoSnake::tick()
{
    // This is the tick after gameOver: the score has been visible long enough, so the logo returns
    // and a new start is allowed.
    if (!playing) {
        fieldShown = false;
        isOn = false;
        update();
        return -1;
    }
    const Cell head = snake.back();
    // One turn is used per tick, so two quick key presses bend the snake in two successive cells
    // instead of the second replacing the first.
    if (!newDirection.isEmpty())
        direction = newDirection.takeFirst();
    Cell next = head;
    if (direction == "up")
        ++next.y;
    else if (direction == "down")
        --next.y;
    else if (direction == "right")
        ++next.x;
    else
        --next.x;
    if (!isBlocked(next.x, next.y)) {
        if (next == bait)
            eatBait();
        else
            moveHead(next.x, next.y);
        clearField();
        // When the bait just eaten left no room for another, control falls through to the end of
        // the game.
        if (!fieldFull_)
            return delay;
    }
    gameOver();
    // Keeps the score on the field for 1.5 seconds until the closing tick.
    return 1500;
}

void CtrlLogoSnake::gameOver()
{
    Telemetry::shared().track(QStringLiteral("snake:stop"), {{"score", score}});
    showScore(score);
    if (score > 9) {
        const QString name = promptName(QStringLiteral("Your Score: ") + QString::number(score),
                                        QStringLiteral("Hey, not bad! Do you want to get on the leaderboard? Enter your name:"));
        if (!name.isEmpty())
            leaderboard(name, score);
    }
    // The reset sets the score to zero, so it must come after the score has been shown and
    // submitted.
    resetGame();
    playing = false;
}

// The tail's cell counts as blocked too, even though a plain move would free it in the same step.
bool CtrlLogoSnake::isBlocked(int x, int y) const
{
    if (x < 0 || x >= cols || y < 0 || y >= rows)
        return true;
    return std::find(snake.begin(), snake.end(), Cell{x, y}) != snake.end();
}

void CtrlLogoSnake::moveHead(int x, int y)
{
    // Each cell takes the place of the one ahead, and the old tail position drops out. The start
    // body from 4 to 7 moving right to 8 becomes 5 to 8.
    for (size_t i = 0; i + 1 < snake.size(); ++i)
        snake[i] = snake[i + 1];
    snake.back() = {x, y};
}

void CtrlLogoSnake::eatBait()
{
    // The bait becomes the new head and no cell is removed, so the snake grows by one.
    snake.push_back(bait);
    ++score;
    // Each bait shortens the delay by about 4 percent: 200, 192, 184, 177. Rounding stops this at
    // 12, since 12 * 0.96 = 11.52 rounds back to 12.
    delay = int(std::floor(delay * 0.96 + 0.5));
    // A snake that fills the field has nowhere left to go: the game ends with its score.
    fieldFull_ = !placeBait();
}

void CtrlLogoSnake::keyDown(int code)
{
    // A key is checked against the last queued turn, not the current direction. Moving right, left
    // alone is ignored, but up followed by left is accepted, so the snake can't be sent straight
    // back into itself.
    const QString reference = newDirection.isEmpty() ? direction : newDirection.last();
    const bool horizontal = reference == "left" || reference == "right";
    const bool vertical = reference == "up" || reference == "down";
    if (code == keys::LeftArrow && !horizontal)
        newDirection << QStringLiteral("left");
    else if (code == keys::RightArrow && !horizontal)
        newDirection << QStringLiteral("right");
    else if (code == keys::DownArrow && !vertical)
        newDirection << QStringLiteral("down");
    else if (code == keys::UpArrow && !vertical)
        newDirection << QStringLiteral("up");
}

void CtrlLogoSnake::showScore(int value)
{
    for (auto& column : matrix)
        std::fill(column.begin(), column.end(), 0);
    // Two digits are all the field holds.
    const int shown = std::clamp(value, 0, 99);
    const int tens = shown / 10, ones = shown % 10;
    if (tens != 0) {
        // drawText writes every column up to the right edge, so the tens must be drawn first and
        // the ones over them. A score of 42 puts 4 at column 4 and 2 at column 9; a score of 7
        // puts one digit at column 7.
        drawText(digits()[tens], 4);
        drawText(digits()[ones], 9);
    } else {
        drawText(digits()[ones], 7);
    }
    render();
}

// Fills the columns from left to right, each from its top row down, and lets runs carry on from
// one column into the next.
void CtrlLogoSnake::drawText(const QString& text, int fromColumn)
{
    const QStringList pieces = text.split(' ', Qt::SkipEmptyParts);
    int index = 0;
    int run = pieces.isEmpty() ? 0 : pieces[0].toInt();
    int value = 0;
    for (int x = std::max(fromColumn, 0); x < cols; ++x) {
        for (int y = rows - 1; y >= 0; --y) {
            // A loop is used so that a run of length zero is passed over while still switching
            // between lit and unlit. Once the pieces run out, run stays at zero or below and the
            // remaining cells are unlit.
            while (run <= 0 && index + 1 < pieces.size()) {
                run = pieces[++index].toInt();
                value = 1 - value;
            }
            matrix[size_t(x)][size_t(y)] = run > 0 ? value : 0;
            --run;
        }
    }
}

// The hash covers the name, a space, the score and the suffix, for example "abc 12" with the
// suffix appended. The suffix itself is not a field of the body.
std::map<QString, QString> CtrlLogoSnake::leaderboardBody(const QString& name, int value, const QString& suffix)
{
    const QString text = name + ' ' + QString::number(value) + suffix;
    return {{"hash", Str::hex(Str::sha256(text.toUtf8()))}, {"name", name}, {"score", QString::number(value)}};
}

void CtrlLogoSnake::leaderboard(const QString& name, int value)
{
    const QString suffix = submissionSuffix();
    Telemetry::shared().track(QStringLiteral("snake:leaderboard"), {{"score", score}});
    // Without a suffix no request is made; the missing data sends the reply straight into its
    // failure path.
    if (suffix.isEmpty()) {
        leaderboardReply(std::nullopt, QStringLiteral("No submission key"));
        return;
    }
    QPointer<CtrlLogoSnake> self(this);
    Networker::postJSON(Settings::shared().webServiceURL(QStringLiteral("/leaderboard.php")),
                        leaderboardBody(name, value, suffix),
                        [self](std::optional<QByteArray> data, std::optional<QString> error) {
                            if (self)
                                self->leaderboardReply(data, error);
                        });
}

void CtrlLogoSnake::leaderboardReply(const std::optional<QByteArray>& data, const std::optional<QString>& error)
{
    const QString place = QStringLiteral("leaderboard(name:score:)");
    auto fail = [&place](const QString& text) {
        Telemetry::shared().oops(place, text);
        Notifier& notifier = Notifier::shared();
        // The notifier is shared, so an action set for another notification is cleared before this
        // one is shown.
        notifier.notificationAction = nullptr;
        notifier.showNotification(QStringLiteral("Oops"), QStringLiteral("Apparently we failed to add your score"),
                                  std::nullopt, std::nullopt, true, 5.0);
        QApplication::beep();
    };
    if (!data) {
        fail(error.value_or(QString()));
        return;
    }
    const std::optional<QString> success = Networker::jsonPath(*data, QStringLiteral("success"));
    // Text that is not a number converts to 0, so only a value that reads as 1 counts as success.
    // A missing field or any other value is reported as a failure.
    if (success && success->toLongLong() == 1) {
        openPage(QUrl(Settings::shared().webServiceURL(QStringLiteral("/leaderboard.php"))));
        return;
    }
    // Shown as plain text in the error line only.
    fail(QString::fromUtf8(*data));
}

void CtrlLogoSnake::mousePressEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    const bool command = keys::fromQt(event->modifiers()).command;
    // Only presses with x from 24 to 34 and command held start the game; y doesn't matter. Other
    // presses are accepted too, so they don't reach the parent.
    if (x >= 24 && x <= 34 && command) {
        QCursor::setPos(QCursor::pos() + QPoint(0, 20));
        Telemetry::shared().track(QStringLiteral("snake:start"));
        startGame();
    }
    event->accept();
}

void CtrlLogoSnake::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!fieldShown) {
        const QSize logo(22, 22);
        img.paint(&p, QRect(QPoint((width() - logo.width()) / 2, (height() - logo.height()) / 2), logo));
        return;
    }
    // The field's rows count upwards from the bottom.
    const double top = (height() - (rows * (cellSize + gap) - gap + 2)) / 2;
    // The last gap is dropped and one unit of margin is added at each end, matching the offset of
    // 1 in the cell frames.
    const double fieldHeight = rows * (cellSize + gap) - gap + 2;
    for (const CellLayer& cell : lcells) {
        // Flips the cell vertically: a cell in row 0 has its frame's bottom at cellSize + 1, so it
        // is drawn ending one unit above the field's lower edge.
        const QRectF r(cell.frame.x(), top + fieldHeight - cell.frame.bottom(), cell.frame.width(), cell.frame.height());
        p.setPen(Qt::NoPen);
        p.setBrush(cell.background);
        p.drawRoundedRect(r, 0.5, 0.5);
    }
}
