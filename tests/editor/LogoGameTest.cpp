/*
 * Plays the snake game on an 18 × 8 grid with a manual clock, scripted random numbers and a fake
 * web server, so that no real time, dialog or browser is involved. Tests either start the game and
 * advance the clock, or set its fields and call tick() themselves. A tick makes one move and
 * returns the wait in milliseconds before the next, or -1 once the game is over. The snake is a
 * list from tail to head, so the head is always back(), and rows count upwards.
 */
#include "editor/CtrlLogoSnake.h"

#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keys/KeyCodes.h"
#include "support/FakeHttpServer.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace keys = platform::keys;
using Cell = CtrlLogoSnake::Cell;

namespace {

// The order of the members matters: the home and the clock are in place before the snake is built
// and outlive it. The callbacks capture this fixture, which owns the snake that holds them.
struct Game : ::testing::Test {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    CtrlLogoSnake snake;
    QStringList prompts;
    QString typedName;
    QList<QUrl> opened;

    Game()
    {
        snake.setupField();
        snake.promptName = [this](const QString& title, const QString&) {
            prompts << title;
            return typedName;
        };
        snake.openPage = [this](const QUrl& url) { opened << url; };
        snake.submissionSuffix = [] { return QStringLiteral("the quick brown fox "); };
    }
    // The shared notifier outlives a test, so it is reset to keep notices from reaching the next
    // one.
    ~Game() override { Notifier::resetShared(); }

    // The columns that hold a lit cell.
    QList<int> litColumns() const
    {
        QList<int> out;
        for (int x = 0; x < snake.cols; ++x)
            for (int y = 0; y < snake.rows; ++y)
                if (snake.matrix[size_t(x)][size_t(y)] && !out.contains(x))
                    out << x;
        return out;
    }
};

} // namespace

TEST_F(Game, MovesAfterTheStartDelayThenAtItsPace)
{
    // The bound tells which coordinate is drawn: 18 asks for the column and gets 15, any other
    // bound gets row 6. That keeps the bait off row 3, where the snake runs.
    snake.random = [](int bound) { return bound == 18 ? 15 : 6; };
    snake.startGame();
    ASSERT_TRUE(snake.isOn);
    EXPECT_EQ(snake.bait, (Cell{15, 6}));
    // The first move is due after 0.4 s, so at 0.39 s the head is still at its starting cell;
    // further moves follow every 0.2 s.
    clock->advance(0.39);
    EXPECT_EQ(snake.snake.back(), (Cell{7, 3}));
    clock->advance(0.01);
    EXPECT_EQ(snake.snake.back(), (Cell{8, 3}));
    clock->advance(0.2);
    EXPECT_EQ(snake.snake.back(), (Cell{9, 3}));
    EXPECT_EQ(snake.snake.size(), 4u);
    // A second start while playing changes nothing.
    snake.startGame();
    EXPECT_EQ(snake.snake.back(), (Cell{9, 3}));
}

TEST_F(Game, ArrowKeysQueueOnlyTurns)
{
    // A reset snake heads right from (7, 3). Left would reverse it and is dropped, and a second up
    // is no turn. The last left is accepted because it is compared with the queued up, not with
    // the current direction.
    snake.resetGame();
    snake.keyDown(keys::LeftArrow);
    EXPECT_TRUE(snake.newDirection.isEmpty());
    snake.keyDown(keys::UpArrow);
    snake.keyDown(keys::UpArrow);
    snake.keyDown(keys::LeftArrow);
    EXPECT_EQ(snake.newDirection, (QStringList{"up", "left"}));
    snake.playing = true;
    snake.bait = {0, 0};
    // Each tick uses one queued turn: up to (7, 4), then left to (6, 4). The bait at (0, 0) is out
    // of the way.
    snake.tick();
    EXPECT_EQ(snake.snake.back(), (Cell{7, 4}));
    snake.tick();
    EXPECT_EQ(snake.snake.back(), (Cell{6, 4}));
}

TEST_F(Game, HittingTheTailEndsTheGame)
{
    snake.playing = snake.isOn = true;
    // Moving left takes the head from (6, 4) to (5, 4). That is a hit although the tail would
    // leave the cell in the same move.
    snake.snake = {{5, 4}, {5, 3}, {6, 3}, {6, 4}}; // tail at (5, 4), head at (6, 4)
    snake.direction = "left";
    snake.bait = {10, 6};
    EXPECT_EQ(snake.tick(), 1500);
    EXPECT_FALSE(snake.playing);
    EXPECT_TRUE(snake.isOn); // the score stays up for 1.5 s
    EXPECT_EQ(snake.tick(), -1);
    EXPECT_FALSE(snake.isOn);
}

TEST_F(Game, BaitAvoidsCornersAndTheSnake)
{
    // Read in pairs: (0, 0) and (17, 7) are corners, (5, 3) is on the reset snake and (9, 2) is
    // free.
    QList<int> draws = {0, 0, 17, 7, 5, 3, 9, 2}; // a corner, a corner, the snake, then free
    snake.random = [&draws](int) { return draws.takeFirst(); };
    snake.resetGame();
    ASSERT_TRUE(snake.placeBait());
    EXPECT_EQ(snake.bait, (Cell{9, 2}));
    // A snake over every free cell leaves no place: the game ends with its score.
    snake.snake.clear();
    for (int x = 0; x < snake.cols; ++x)
        for (int y = 0; y < snake.rows; ++y)
            if (!((x == 0 || x == 17) && (y == 0 || y == 7)) && !(x == 9 && y == 2))
                snake.snake.push_back({x, y});
    snake.bait = {9, 2};
    snake.playing = true;
    snake.direction = "up";
    // The loop already added (9, 1); it is repeated at the end because the last entry is the head.
    // Moving up eats the bait in the last free cell. The scripted draws are used up by then, so
    // the full field has to be noticed without another draw.
    snake.snake.push_back({9, 1}); // head below the bait
    EXPECT_EQ(snake.tick(), 1500);
    EXPECT_FALSE(snake.playing);
}

TEST_F(Game, EatingSpeedsUpAndScoreShowsAsDigits)
{
    snake.resetGame();
    // Each bait takes 4 % off the previous rounded delay, starting from 200: 184 × 0.96 = 176.64
    // gives 177, and 163 × 0.96 = 156.48 gives 156.
    for (int expected : {192, 184, 177, 170, 163, 156}) {
        snake.bait = {snake.snake.back().x + 1, 3};
        snake.eatBait();
        EXPECT_EQ(snake.delay, expected);
    }
    // 12 × 0.96 = 11.52 rounds back to 12, so the game gets no faster than this.
    snake.delay = 12;
    snake.eatBait();
    EXPECT_EQ(snake.delay, 12);

    struct Case {
        int score;
        QList<int> columns;
    } cases[] = {
        {7, {7, 8, 9, 10}},
        {42, {4, 5, 6, 7, 9, 10, 11, 12}},
        {1, {9}},
        {150, {4, 5, 6, 7, 9, 10, 11, 12}}, // two digits at most: 99
    };
    for (const Case& k : cases) {
        snake.showScore(k.score);
        const QList<int> lit = litColumns();
        // The listed columns are the room a digit may use, not cells that must all be lit. Two
        // digits take four columns each, with column 8 left dark between them.
        for (int c : lit)
            EXPECT_TRUE(k.columns.contains(c)) << k.score << " lit column " << c;
        EXPECT_FALSE(lit.isEmpty());
    }
    snake.showScore(99);
    // A copy, so that showing the next score doesn't change it.
    const auto nine = snake.matrix;
    snake.showScore(150);
    EXPECT_EQ(snake.matrix, nine);
}

TEST_F(Game, OnlyTenPointsOrMoreOfferTheLeaderboard)
{
    for (int score : {9, 10}) {
        // Set again for each score, because the tick ends the game. The head at (3, 0) faces down
        // and leaves the field at once.
        snake.playing = snake.isOn = true;
        snake.snake = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
        snake.direction = "down";
        snake.snake.back() = {3, 0};
        snake.score = score;
        snake.tick();
    }
    EXPECT_EQ(prompts, QStringList{"Your Score: 10"});
}

TEST_F(Game, LeaderboardRequestCarriesTheHashAndOpensThePage)
{
    FakeHttpServer server;
    platform::UserDefaults::standard().set("webServiceRoot", server.url("/").toStdString());
    server.enqueue(FakeResponse::json(R"({"success": 1})"));
    snake.leaderboard("Ada", 12);
    ASSERT_TRUE(server.waitForRequests(1));
    const FakeRequest r = server.lastRequest();
    EXPECT_EQ(r.path, "/leaderboard.php");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The hash covers the name, a space, the score and then the suffix, with nothing between the
    // last two.
    const QByteArray hash =
        QCryptographicHash::hash("Ada 12the quick brown fox ", QCryptographicHash::Sha256).toHex();
    // The score travels as a string. The library's default object sorts its keys, so both sides
    // can be compared as text.
    const nlohmann::json expected = {{"hash", hash.toStdString()}, {"name", "Ada"}, {"score", "12"}};
    EXPECT_EQ(r.body.toStdString(), expected.dump());
    ASSERT_TRUE(FakeHttpServer::waitFor([this] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first().path(), "/leaderboard.php");

    // Another name, score or key gives another hash.
    const auto base = CtrlLogoSnake::leaderboardBody("Ada", 12, "the quick brown fox ");
    EXPECT_NE(CtrlLogoSnake::leaderboardBody("Ada", 13, "the quick brown fox ").at("hash"), base.at("hash"));
    EXPECT_NE(CtrlLogoSnake::leaderboardBody("Bob", 12, "the quick brown fox ").at("hash"), base.at("hash"));
    EXPECT_NE(CtrlLogoSnake::leaderboardBody("Ada", 12, "the quick brown cat ").at("hash"), base.at("hash"));

    // Refused or unreadable replies end in the notice.
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    for (const QByteArray reply : {QByteArray(R"({"success": 0})"), QByteArray("<html>")}) {
        server.enqueue(FakeResponse::text(200, reply));
        snake.leaderboard("Ada", 12);
    }
    ASSERT_TRUE(FakeHttpServer::waitFor([&notices] { return notices.size() == 2; }));
    EXPECT_EQ(notices[0][0].toString(), "Oops");
    EXPECT_EQ(notices[1][1].toString(), "Apparently we failed to add your score");
    // Still the one page from the accepted score: the two failed replies opened nothing.
    EXPECT_EQ(opened.size(), 1);
}
