// The totals file: one game is counted for all its players or for none, even when the process
// dies between two players' rows, and a file deleted or replaced under the server is noticed
// before the next write.
#include "localserver/server/PlayerMail.h"
#include "localserver/server/TotalsStore.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

using namespace localserver;

namespace
{

PlayerTotals Delta(std::int64_t score)
{
    PlayerTotals t;
    t.beans = score;
    t.score = score;
    t.wins = score > 0 ? 1 : 0;
    t.losses = score < 0 ? 1 : 0;
    return t;
}

const std::vector<std::pair<DWORD, PlayerTotals>> kGame = {{1, Delta(4)}, {2, Delta(-2)}, {3, Delta(-2)}};

DWORD Games(CTotalsStore& store, DWORD userId)
{
    const auto t = store.Load(userId);
    return t ? t->wins + t->losses : 0;
}

TEST(TotalsStore, AGameIsCountedForAllItsPlayersOrNoneWhenTheProcessDiesBetweenRows)
{
    testkit::TempFolder folder("totals");
    const std::string path = folder / "totals.sqlite";
    {
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        ASSERT_TRUE(store.AddGame(kGame)) << "one game counted before the fault";
    }
    for (const std::size_t killAfter : {1u, 2u, 3u})
    {
        SCOPED_TRACE(killAfter);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            CTotalsStore store;
            std::string error;
            if (!store.Open(path, error))
                ::_exit(2);
            store.SetSeatWriteHook([killAfter](std::size_t written) {
                if (written == killAfter)
                    ::raise(SIGKILL);
            });
            (void)store.AddGame(kGame);
            ::_exit(3); // not reached: the hook ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        for (const DWORD user : {1u, 2u, 3u})
            EXPECT_EQ(Games(store, user), 1u) << "user " << user << ": the killed game is counted for nobody";
        EXPECT_EQ(store.Load(1)->score, 4);
    }
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error));
    ASSERT_TRUE(store.AddGame(kGame));
    for (const DWORD user : {1u, 2u, 3u})
        EXPECT_EQ(Games(store, user), 2u);
}

TEST(TotalsStore, AFileDeletedOrReplacedUnderTheStoreIsNoticedBeforeTheNextWrite)
{
    testkit::TempFolder folder("totals");
    const std::string path = folder / "totals.sqlite";
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    ASSERT_TRUE(store.Add(1, Delta(5)));

    // Deleted: the next write goes into a fresh file at the path, not into the unlinked one.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_TRUE(store.AddGame(kGame));
    {
        CTotalsStore reader;
        ASSERT_TRUE(reader.Open(path, error));
        EXPECT_EQ(reader.Load(1)->score, 4) << "the new file holds only what came after";
        EXPECT_EQ(Games(reader, 2), 1u);
    }

    // Replaced by another totals file: the server goes on with the file now at the path.
    const std::string other = folder / "other.sqlite";
    {
        CTotalsStore writer;
        ASSERT_TRUE(writer.Open(other, error));
        ASSERT_TRUE(writer.Add(9, Delta(7)));
    }
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    ASSERT_TRUE(store.Add(9, Delta(1)));
    CTotalsStore reader;
    ASSERT_TRUE(reader.Open(path, error));
    EXPECT_EQ(reader.Load(9)->score, 8);
    EXPECT_FALSE(reader.Load(1)) << "the replaced file's rows are not carried over";
}

} // namespace

// A purchase takes the beans and adds the prop together, or changes nothing; props and beans
// stay in the file across a reopen.
TEST(TotalsStore, APurchaseTakesTheBeansAndAddsThePropOrChangesNothing)
{
    testkit::TempFolder folder("totals-buy");
    const std::string path = folder / "totals.sqlite";
    PlayerTotals start;
    start.beans = 1000;
    {
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        // A player without a row gets his start beans first.
        BuyAnswer a = store.Buy(7, 1, 500, 100, start);
        EXPECT_EQ(a.result, BuyResult::Bought);
        EXPECT_EQ(a.beans, 500);
        a = store.Buy(7, 1, 300, 200, start);
        EXPECT_EQ(a.result, BuyResult::Bought);
        EXPECT_EQ(a.beans, 200);
        // Too few beans: nothing moves, and the answer says what he has.
        a = store.Buy(7, 6, 1000, 300, start);
        EXPECT_EQ(a.result, BuyResult::TooFewBeans);
        EXPECT_EQ(a.beans, 200);
        for (const auto& [item, price] : {std::pair{0, 10}, std::pair{-1, 10}, std::pair{2, -5}})
            EXPECT_EQ(store.Buy(7, item, price, 400, start).result, BuyResult::Failed) << item << " " << price;
        // Exactly the price is enough.
        a = store.Buy(7, 5, 200, 500, start);
        EXPECT_EQ(a.result, BuyResult::Bought);
        EXPECT_EQ(a.beans, 0);
        // A poor newcomer is refused, and no row is left behind.
        PlayerTotals poor;
        poor.beans = 10;
        EXPECT_EQ(store.Buy(8, 1, 500, 600, poor).result, BuyResult::TooFewBeans);
        EXPECT_FALSE(store.Load(8));
    }
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    ASSERT_TRUE(store.Load(7));
    EXPECT_EQ(store.Load(7)->beans, 0);
    const std::vector<StoredItem> items = store.Props(7);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].itemId, 1);
    EXPECT_EQ(items[0].count, 2);
    EXPECT_EQ(items[0].addedSec, 200);
    EXPECT_EQ(items[1].itemId, 5);
    EXPECT_EQ(items[1].count, 1);
    EXPECT_TRUE(store.Props(8).empty());
    EXPECT_EQ(store.Held(7, 1), 2);
    EXPECT_EQ(store.Held(7, 2), 0);
    // A game after the purchase adds to what is left.
    ASSERT_TRUE(store.AddGame({{7, Delta(40)}}));
    EXPECT_EQ(store.Load(7)->beans, 40);
}

// A fee is taken in one step only from beans held. A game settled from what the players hold
// reads them inside its transaction: another connection cannot write them until the commit.
TEST(TotalsStore, BeansAreTakenOnlyFromWhatIsHeldAndAGameSettlesFromWhatItRead)
{
    testkit::TempFolder folder("totals-pay");
    const std::string path = folder / "totals.sqlite";
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    PlayerTotals start;
    start.beans = 100;
    ASSERT_TRUE(store.Ensure(1, start));
    EXPECT_TRUE(store.Pay(1, 60));
    EXPECT_FALSE(store.Pay(1, 41)) << "40 left";
    EXPECT_FALSE(store.Pay(1, -5));
    EXPECT_FALSE(store.Pay(2, 0)) << "no row";
    EXPECT_TRUE(store.Pay(1, 40));
    EXPECT_EQ(store.Load(1)->beans, 0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    int otherWrite = SQLITE_OK;
    std::int64_t read = -1;
    const bool added = store.AddGame([&]
    {
        read = store.Load(1)->beans;
        otherWrite = sqlite3_exec(other, "UPDATE totals SET beans = beans - 5 WHERE user_id = 1", nullptr, nullptr, nullptr);
        return std::vector<std::pair<DWORD, PlayerTotals>>{{1, Delta(-read)}};
    });
    sqlite3_close(other);
    EXPECT_TRUE(added);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(otherWrite, SQLITE_BUSY);
    EXPECT_EQ(store.Load(1)->beans, 0);
}

// Each use takes one prop and stores its effect in one step, or changes nothing: a prop that
// would change nothing is kept, and so is everything when none is held. Timed effects last from
// now, or from their present end while they last; all of it is in the file after a reopen.
TEST(TotalsStore, APropUseTakesOneAndStoresItsEffectOrChangesNothing)
{
    testkit::TempFolder folder("totals-use");
    const std::string path = folder / "totals.sqlite";
    PlayerTotals start;
    start.beans = 100000;
    {
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        PlayerTotals past;
        past.beans = 1000;
        past.score = -30;
        past.losses = 3;
        past.flees = 2;
        ASSERT_TRUE(store.Add(7, past));
        for (const int prop : {1, 2, 2, 3, 6, 6, 8})
            ASSERT_EQ(store.Buy(7, prop, 10, 50, start).result, BuyResult::Bought) << prop;

        struct Use
        {
            const char* what;
            int prop;
            PropKind kind;
            std::int64_t seconds;
            std::int64_t now;
            PropUseResult want;
            std::int64_t wantUntil; // a timed effect's end afterwards
            std::int64_t heldAfter;
        };
        const Use uses[] = {
            {"negative score cleared", 2, PropKind::ClearNegativeScore, 0, 100, PropUseResult::Used, 0, 1},
            {"score no longer negative", 2, PropKind::ClearNegativeScore, 0, 110, PropUseResult::NotNeeded, 0, 1},
            {"flees cleared", 3, PropKind::ClearFlees, 0, 120, PropUseResult::Used, 0, 0},
            {"no flees left, none held", 3, PropKind::ClearFlees, 0, 130, PropUseResult::NotNeeded, 0, 0},
            {"two hours from now", 6, PropKind::NoLoss, 7200, 1000, PropUseResult::Used, 8200, 1},
            {"a day more from the end", 8, PropKind::NoLoss, 86400, 2000, PropUseResult::Used, 94600, 0},
            {"none held", 8, PropKind::NoLoss, 86400, 3000, PropUseResult::NoneHeld, 94600, 0},
            {"after the end: from now", 6, PropKind::NoLoss, 7200, 100000, PropUseResult::Used, 107200, 0},
            {"no double score held", 5, PropKind::DoubleScore, 7200, 100000, PropUseResult::NoneHeld, 0, 0},
            {"a trumpet line", 1, PropKind::Broadcast, 0, 100000, PropUseResult::Used, 0, 0},
            {"no trumpet left", 1, PropKind::Broadcast, 0, 100000, PropUseResult::NoneHeld, 0, 0},
            {"no prop id", 0, PropKind::Broadcast, 0, 100000, PropUseResult::Failed, 0, 0},
            {"no time", 6, PropKind::NoLoss, 0, 100000, PropUseResult::Failed, 107200, 0},
        };
        for (const Use& u : uses)
        {
            SCOPED_TRACE(u.what);
            const PropUseAnswer answer = store.UseProp(7, u.prop, u.kind, u.seconds, u.now);
            EXPECT_EQ(answer.result, u.want);
            if (u.want == PropUseResult::Used && u.seconds > 0)
            {
                EXPECT_EQ(answer.untilSec, u.wantUntil);
            }
            EXPECT_EQ(store.Held(7, u.prop), u.heldAfter);
            if (u.kind == PropKind::NoLoss || u.kind == PropKind::DoubleScore)
            {
                const std::vector<StoredEffect> effects = store.Effects(7, u.now);
                const auto it = std::find_if(effects.begin(), effects.end(), [&](const StoredEffect& e)
                                             { return e.effect == EffectOf(u.kind); });
                EXPECT_EQ(it == effects.end() ? 0 : it->untilSec, u.wantUntil);
            }
        }
        // A score that went below 0 again can be cleared with the prop kept before.
        ASSERT_TRUE(store.Add(7, Delta(-4)));
        EXPECT_EQ(store.UseProp(7, 2, PropKind::ClearNegativeScore, 0, 200).result, PropUseResult::Used);
    }
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    const auto totals = store.Load(7);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->score, 0);
    EXPECT_EQ(totals->flees, 0u);
    EXPECT_EQ(totals->losses, 4u) << "only the flees are cleared";
    EXPECT_TRUE(store.Props(7).empty());
    ASSERT_EQ(store.Effects(7, 107199).size(), 1u);
    EXPECT_EQ(store.Effects(7, 107199)[0].effect, PropEffect::NoLoss);
    EXPECT_TRUE(store.Effects(7, 107200).empty()) << "an effect ends at its end";
    EXPECT_TRUE(store.Effects(8, 0).empty());
}

// The items the shop sold before (ids that the room's props use for other things) stay apart:
// a file that holds them opens with no props, none of them can be used as a prop, and they are
// still listed as they were.
TEST(TotalsStore, ItemsTheShopSoldBeforeNeverBecomeProps)
{
    testkit::TempFolder folder("totals-retired");
    const std::string path = folder / "old.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE totals (user_id INTEGER PRIMARY KEY, beans INTEGER NOT NULL DEFAULT 0,"
                               " score INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,"
                               " losses INTEGER NOT NULL DEFAULT 0, flees INTEGER NOT NULL DEFAULT 0);"
                               "CREATE TABLE items (user_id INTEGER NOT NULL, item_id INTEGER NOT NULL,"
                               " count INTEGER NOT NULL DEFAULT 0, added_sec INTEGER NOT NULL DEFAULT 0,"
                               " PRIMARY KEY (user_id, item_id));"
                               "CREATE TABLE totals_format (version INTEGER NOT NULL);"
                               "INSERT INTO totals_format VALUES (2);"
                               "INSERT INTO totals VALUES (7, 300, -20, 1, 2, 1);"
                               "INSERT INTO items VALUES (7, 5, 1, 10), (7, 8, 2, 20), (7, 1, 0, 30);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    EXPECT_TRUE(store.Props(7).empty());
    for (const int id : {1, 5, 8})
        EXPECT_EQ(store.Held(7, id), 0) << id;
    EXPECT_EQ(store.UseProp(7, 8, PropKind::NoLoss, 86400, 100).result, PropUseResult::NoneHeld);
    EXPECT_EQ(store.UseProp(7, 5, PropKind::DoubleScore, 7200, 100).result, PropUseResult::NoneHeld);
    EXPECT_TRUE(store.Effects(7, 100).empty());
    const std::vector<StoredItem> retired = store.RetiredItems(7);
    ASSERT_EQ(retired.size(), 2u);
    EXPECT_EQ(retired[0].itemId, 5);
    EXPECT_EQ(retired[1].itemId, 8);
    EXPECT_EQ(retired[1].count, 2);
    // A prop bought now is a prop, and the old rows stay as they were.
    PlayerTotals start;
    ASSERT_EQ(store.Buy(7, 8, 100, 200, start).result, BuyResult::Bought);
    EXPECT_EQ(store.Held(7, 8), 1);
    EXPECT_EQ(store.RetiredItems(7)[1].count, 2);
    EXPECT_EQ(store.Load(7)->beans, 200);
}

// Files written when a game left counted twice (as the flight and as its win or loss) are
// counted once from their first opening on: the flights come off the losses, and off the wins
// where the losses cannot cover them; a second opening and a new file change nothing.
TEST(TotalsStore, AFileThatCountedAGameLeftTwiceCountsItOnceFromItsFirstOpening)
{
    testkit::TempFolder folder("totals");
    const std::string path = folder / "old.sqlite";
    struct Row
    {
        DWORD user, wins, losses, flees, wantWins, wantLosses;
    };
    const Row rows[] = {
        {1, 1, 2, 1, 1, 1}, // one game left and lost among three: 赢1 输1 逃1
        {2, 5, 0, 0, 5, 0}, // never left a game
        {3, 2, 1, 2, 1, 0}, // two games left, one of them won for him
        {4, 0, 0, 3, 0, 0}, // flights whose games the server never finished
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE totals (user_id INTEGER PRIMARY KEY, beans INTEGER NOT NULL DEFAULT 0,"
                               " score INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,"
                               " losses INTEGER NOT NULL DEFAULT 0, flees INTEGER NOT NULL DEFAULT 0)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const Row& r : rows)
        {
            const std::string insert = "INSERT INTO totals VALUES (" + std::to_string(r.user) + ", 900, -7, " +
                                       std::to_string(r.wins) + ", " + std::to_string(r.losses) + ", " +
                                       std::to_string(r.flees) + ")";
            ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);
    }
    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE(opening);
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        for (const Row& r : rows)
        {
            const auto t = store.Load(r.user);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->wins, r.wantWins) << r.user;
            EXPECT_EQ(t->losses, r.wantLosses) << r.user;
            EXPECT_EQ(t->flees, r.flees) << r.user;
            EXPECT_EQ(t->beans, 900) << "beans and score stay";
            EXPECT_EQ(t->score, -7);
        }
        PlayerTotals fled;
        fled.flees = 1;
        ASSERT_TRUE(store.Add(9, fled));
    }

    // A new file counts as today's: nothing is taken off.
    CTotalsStore fresh;
    std::string error;
    ASSERT_TRUE(fresh.Open(folder / "new.sqlite", error)) << error;
    PlayerTotals game;
    game.losses = 1;
    game.flees = 1;
    ASSERT_TRUE(fresh.Add(1, game));
    CTotalsStore again;
    ASSERT_TRUE(again.Open(folder / "new.sqlite", error)) << error;
    EXPECT_EQ(again.Load(1)->losses, 1u);
    EXPECT_EQ(again.Load(1)->flees, 1u);
}

// A game task moves by steps; the step that reaches its goal marks it done and pays its reward in
// one transaction, and nothing pays it again: not a repeated step, not a reopened file.
TEST(TotalsStore, ATaskIsDoneAndPaidOnceByTheStepThatReachesItsGoal)
{
    testkit::TempFolder folder("totals-tasks");
    const std::string path = folder / "totals.sqlite";
    PlayerTotals start;
    start.beans = 1000;
    {
        CTotalsStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, error)) << error;
        EXPECT_TRUE(store.Tasks(7).empty()) << "a file without tasks";
        struct Case
        {
            std::int64_t value;
            bool done, paid;
            std::int64_t beans;
        };
        // A newcomer's row is made with his start beans; the goal of 2 is reached by the second step.
        for (const Case& c : {Case{1, false, false, 1000}, Case{2, true, true, 1200}, Case{2, true, false, 1200}})
        {
            const TaskStep step = store.AdvanceTask(7, 1, 1, 2, 200, start, 100, "t1");
            EXPECT_TRUE(step.ok);
            EXPECT_EQ(step.value, c.value);
            EXPECT_EQ(step.done, c.done);
            EXPECT_EQ(step.paid, c.paid);
            EXPECT_EQ(step.beans, c.beans);
        }
        // A step past the goal stops at it.
        const TaskStep big = store.AdvanceTask(7, 2, 5, 3, 50, start, 100, "t2");
        EXPECT_TRUE(big.paid);
        EXPECT_EQ(big.value, 3);
        EXPECT_EQ(big.beans, 1250);
        for (const auto& [task, amount, goal, reward] : {std::tuple{0, 1, 2, 10}, std::tuple{3, -1, 2, 10},
                                                         std::tuple{3, 1, 0, 10}, std::tuple{3, 1, 2, -10}})
            EXPECT_FALSE(store.AdvanceTask(7, task, amount, goal, reward, start, 100, "t").ok) << task << " " << goal;
    }
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    const std::vector<StoredTask> tasks = store.Tasks(7);
    ASSERT_EQ(tasks.size(), 2u) << "bad requests leave no row";
    EXPECT_EQ(tasks[0].taskId, 1);
    EXPECT_EQ(tasks[0].value, 2);
    EXPECT_TRUE(tasks[0].done);
    const TaskStep again = store.AdvanceTask(7, 1, 1, 2, 200, start, 100, "t1");
    EXPECT_TRUE(again.ok && again.done && !again.paid);
    EXPECT_EQ(store.Load(7)->beans, 1250) << "each reward once";
    EXPECT_TRUE(store.Tasks(8).empty());
}

// What the server paid leaves a dated mail in the same write: a task's reward once, a match
// prize with its place, a magic face bought; the mailbox reads them newest first, kept bounded,
// and a file written before there were mails opens with none.
TEST(TotalsStore, RewardsPrizesAndPurchasesLeaveDatedMailsWithTheirAmounts)
{
    testkit::TempFolder folder("totals-mail");
    const std::string path = folder / "totals.sqlite";
    {
        // A file of an earlier program: its totals only.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE totals (user_id INTEGER PRIMARY KEY, beans INTEGER NOT NULL DEFAULT 0,"
                                   " score INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,"
                                   " losses INTEGER NOT NULL DEFAULT 0, flees INTEGER NOT NULL DEFAULT 0);"
                                   "INSERT INTO totals (user_id, beans) VALUES (7, 500)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    PlayerTotals start;
    start.beans = 1000;
    CTotalsStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    EXPECT_TRUE(store.Mail(7, 10).empty());
    EXPECT_EQ(store.Load(7)->beans, 500);

    // "新手上路" and "欢乐淘汰赛" in code page 936.
    const std::string task = "\xD0\xC2\xCA\xD6\xC9\xCF\xC2\xB7";
    const std::string match = "\xBB\xB6\xC0\xD6\xCC\xD4\xCC\xAD\xC8\xFC";
    EXPECT_FALSE(store.AdvanceTask(7, 1, 1, 2, 200, start, 1000, task).paid);
    EXPECT_TRUE(store.AdvanceTask(7, 1, 1, 2, 200, start, 1010, task).paid);
    EXPECT_TRUE(store.AdvanceTask(7, 1, 1, 2, 200, start, 1015, task).done);
    EXPECT_TRUE(store.PayPrize(7, 3000, 1, match, 1020, start));
    EXPECT_FALSE(store.PayPrize(7, -5, 2, match, 1025, start));
    EXPECT_EQ(store.BuyMagicFace(7, 201, 300, 3600, 1030, start).result, BuyResult::Bought);
    EXPECT_EQ(store.BuyMagicFace(7, 201, 1000000, 3600, 1040, start).result, BuyResult::TooFewBeans);
    EXPECT_TRUE(store.PayPrize(8, 500, 2, match, 1050, start)) << "a newcomer's row is made";
    // Two of one prop, each its own purchase, and a firework; the one used up keeps its mail.
    EXPECT_EQ(store.Buy(7, 1, 200, 1060, start).result, BuyResult::Bought);
    EXPECT_EQ(store.Buy(7, 1, 200, 1070, start).result, BuyResult::Bought);
    EXPECT_EQ(store.Buy(7, 4, 300, 1080, start).result, BuyResult::Bought);
    EXPECT_EQ(store.Buy(7, 8, 1000000, 1085, start).result, BuyResult::TooFewBeans);
    EXPECT_EQ(store.UseProp(7, 4, PropKind::Broadcast, 0, 1090).result, PropUseResult::Used);
    EXPECT_EQ(store.Load(7)->beans, 500 + 200 + 3000 - 300 - 200 - 200 - 300);
    EXPECT_EQ(store.Load(8)->beans, 1500);

    const std::vector<StoredMail> mail = store.Mail(7, 10);
    ASSERT_EQ(mail.size(), 6u) << "only what was paid";
    EXPECT_EQ(std::tie(mail[0].whenSec, mail[0].kind, mail[0].refId, mail[0].beans),
              std::tuple(std::int64_t{1080}, MailKind::Prop, 4, std::int64_t{300}));
    EXPECT_EQ(std::tie(mail[1].whenSec, mail[1].kind, mail[1].refId, mail[1].beans),
              std::tuple(std::int64_t{1070}, MailKind::Prop, 1, std::int64_t{200}));
    EXPECT_EQ(std::tie(mail[2].whenSec, mail[2].kind, mail[2].refId, mail[2].beans),
              std::tuple(std::int64_t{1060}, MailKind::Prop, 1, std::int64_t{200}));
    EXPECT_EQ(std::tie(mail[3].whenSec, mail[3].kind, mail[3].refId, mail[3].beans),
              std::tuple(std::int64_t{1030}, MailKind::MagicFace, 201, std::int64_t{300}));
    EXPECT_EQ(std::tie(mail[4].whenSec, mail[4].kind, mail[4].refId, mail[4].beans, mail[4].note),
              std::tuple(std::int64_t{1020}, MailKind::MatchPrize, 1, std::int64_t{3000}, match));
    EXPECT_EQ(std::tie(mail[5].whenSec, mail[5].kind, mail[5].refId, mail[5].beans, mail[5].note),
              std::tuple(std::int64_t{1010}, MailKind::TaskReward, 1, std::int64_t{200}, task));
    ASSERT_EQ(store.Mail(7, 1).size(), 1u);
    EXPECT_EQ(store.Mail(8, 10).size(), 1u);

    const std::vector<MailText> texts = MailTextsOf(mail);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0].subject, "购买成功：烟花");
    EXPECT_NE(texts[0].body.find("您用 300 金豆购买了道具“烟花”"), std::string::npos) << texts[0].body;
    EXPECT_EQ(texts[1].subject, "购买成功：小喇叭");
    EXPECT_EQ(texts[2].sec, 1060);
    EXPECT_NE(texts[4].body.find("欢乐淘汰赛"), std::string::npos) << texts[4].body;
    EXPECT_NE(texts[4].body.find("第1名"), std::string::npos);
    EXPECT_NE(texts[4].body.find("3000 金豆"), std::string::npos);
    EXPECT_NE(texts[5].subject.find("新手上路"), std::string::npos) << texts[5].subject;
    EXPECT_NE(texts[5].body.find("200 金豆"), std::string::npos);
    EXPECT_EQ(texts[5].sec, 1010);

    // Only the newest are kept.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(kMailKept) + 5; ++i)
        ASSERT_TRUE(store.PayPrize(9, i, 1, match, 2000 + i, start));
    const std::vector<StoredMail> kept = store.Mail(9, kMailKept + 10);
    ASSERT_EQ(kept.size(), kMailKept);
    EXPECT_EQ(kept.front().beans, static_cast<std::int64_t>(kMailKept) + 4);
    EXPECT_EQ(kept.back().beans, 5);
}
