/*
 * Drives a CQueBuffPool through its public calls and checks both the records that come out and the
 * offsets behind them. Push stores a head part and a data part as one record in a ring, and Pop
 * copies the oldest record into the caller's buffer. PushText and PopText wrap these two so that
 * the ordering tests can compare short strings such as "1:aaaaaaaaaa". Init sets start size,
 * growth step and limit, and the small values used here make a wrap or a growth fall on a known
 * push.
 */
#include "net/sarvik/QueBuffPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using sarvik::CQueBuffPool;

namespace
{

// Pushes a record whose data is `text` and a 2-byte head holding `tag`.
bool PushText(CQueBuffPool& pool, WORD tag, const std::string& text)
{
    return pool.Push(&tag, sizeof tag, text.data(), static_cast<DWORD>(text.size()));
}

// Pops one record and returns "tag:text", or "" when none could be taken.
std::string PopText(CQueBuffPool& pool)
{
    // 4096 bytes exceed any record built in these tests, so "" means that the pool is empty, not
    // that the destination was too small.
    std::vector<BYTE> dst(4096);
    const void* head = nullptr;
    const void* data = nullptr;
    WORD hl = 0;
    DWORD dl = 0;
    if (!pool.Pop(dst.data(), static_cast<DWORD>(dst.size()), &head, &hl, &data, &dl))
        return "";
    // The head is read without a null or length check, so a record popped here needs a head of at
    // least 2 bytes, as PushText writes it.
    WORD tag = 0;
    std::memcpy(&tag, head, sizeof tag);
    return std::to_string(tag) + ":" + std::string(static_cast<const char*>(data), dl);
}

} // namespace

TEST(QueBuffPool, InitRefusesAllZeroAndSecondInit)
{
    CQueBuffPool pool;
    EXPECT_FALSE(pool.Init(0, 0, 0));
    EXPECT_TRUE(pool.Init(64, 64, 1024));
    // A configured pool refuses Init even with the values it already has; Free has to come first.
    EXPECT_FALSE(pool.Init(64, 64, 1024));
    pool.Free();
    EXPECT_TRUE(pool.Init(128, 64, 1024)) << "a freed pool can be configured again";
    EXPECT_EQ(pool.GetCapacity(), 128u);
}

TEST(QueBuffPool, RecordLayoutAndCounters)
{
    CQueBuffPool pool;
    ASSERT_TRUE(pool.Init(64, 64, 1024));
    const BYTE head[] = {0xAA, 0xBB};
    const char data[] = "xyz";
    ASSERT_TRUE(pool.Push(head, 2, data, 3));
    EXPECT_EQ(pool.GetCount(), 1u);
    // 6 bytes of bookkeeping + 2 of head + 3 of data = 11. The writer started at 0, so its offset
    // is 11 as well.
    EXPECT_EQ(pool.GetQueuedBytes(), 6u + 2 + 3);
    EXPECT_EQ(pool.GetWriteOffset(), 11u);

    // A destination that is too small leaves the record in place but reports its lengths.
    BYTE small[4] = {};
    const void* h = nullptr;
    const void* d = nullptr;
    WORD hl = 0;
    DWORD dl = 0;
    EXPECT_FALSE(pool.Pop(small, sizeof small, &h, &hl, &d, &dl));
    EXPECT_EQ(hl, 2);
    EXPECT_EQ(dl, 3u);
    EXPECT_EQ(pool.GetCount(), 1u);

    BYTE dst[16];
    // With the 0x55 fill, a zero behind the text can only come from Pop; a zeroed buffer would
    // pass even if Pop wrote none.
    std::memset(dst, 0x55, sizeof dst);
    ASSERT_TRUE(pool.Pop(dst, sizeof dst, &h, &hl, &d, &dl));
    EXPECT_EQ(h, dst);
    EXPECT_EQ(d, dst + 2);
    EXPECT_EQ(std::memcmp(dst, "\xAA\xBBxyz\0", 6), 0) << "a zero byte follows the copied bytes";
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.GetQueuedBytes(), 0u);
    // Taking the last record puts both offsets back from 11 to 0, so the next push has the whole
    // buffer ahead of it.
    EXPECT_EQ(pool.GetReadOffset(), 0u);
    EXPECT_EQ(pool.GetWriteOffset(), 0u);
}

TEST(QueBuffPool, RefusesEmptyRecordsAndUnconfiguredPool)
{
    CQueBuffPool pool;
    const char x = 'x';
    EXPECT_FALSE(pool.Push(&x, 1, nullptr, 0)) << "not configured";
    ASSERT_TRUE(pool.Init(64, 64, 1024));
    // A null pointer with a length is refused, and so is a record whose two lengths are 0. A null
    // head is accepted when its length is 0 and the data has bytes.
    EXPECT_FALSE(pool.Push(nullptr, 4, nullptr, 4));
    EXPECT_FALSE(pool.Push(&x, 0, &x, 0));
    EXPECT_TRUE(pool.Push(nullptr, 0, &x, 1));
    // h and hl start with wrong values, so the checks below prove that Pop overwrites them for an
    // empty head.
    const void* h = &x;
    const void* d = nullptr;
    WORD hl = 9;
    DWORD dl = 0;
    BYTE dst[8];
    ASSERT_TRUE(pool.Pop(dst, sizeof dst, &h, &hl, &d, &dl));
    EXPECT_EQ(h, nullptr) << "an empty head gives a null pointer";
    EXPECT_EQ(hl, 0);
    EXPECT_EQ(dl, 1u);
}

TEST(QueBuffPool, WrapDeliversRecordsBeforeTheWrapFirst)
{
    CQueBuffPool pool;
    // Records of 6 + 2 + 10 = 18 bytes; room needed 19.
    ASSERT_TRUE(pool.Init(64, 64, 4096));
    ASSERT_TRUE(PushText(pool, 1, "aaaaaaaaaa")); // 0..18
    ASSERT_TRUE(PushText(pool, 2, "bbbbbbbbbb")); // 18..36
    ASSERT_TRUE(PushText(pool, 3, "cccccccccc")); // 36..54
    EXPECT_EQ(PopText(pool), "1:aaaaaaaaaa");
    EXPECT_EQ(PopText(pool), "2:bbbbbbbbbb");
    // 64 - 54 = 10 < 19 at the end, and the reader (36) is beyond 19: the writer wraps to 0.
    ASSERT_TRUE(PushText(pool, 4, "dddddddddd"));
    // Record 4 lies in 0..18, while the end mark keeps 54, the place where the reader has to turn
    // back to 0.
    EXPECT_EQ(pool.GetWriteOffset(), 18u);
    EXPECT_EQ(pool.GetEndMark(), 54u);
    EXPECT_EQ(pool.GetCapacity(), 64u) << "no growth for a wrap";
    // The gap before the reader (36 - 18 = 18) is smaller than 19: the next push grows and
    // unrolls the ring in order.
    ASSERT_TRUE(PushText(pool, 5, "eeeeeeeeee"));
    // Growth adds the step of 64 and lays the waiting records out from 0: records 3, 4 and 5 with
    // 18 bytes each end at 54.
    EXPECT_EQ(pool.GetCapacity(), 128u);
    EXPECT_EQ(pool.GetReadOffset(), 0u);
    EXPECT_EQ(pool.GetWriteOffset(), 54u);
    EXPECT_EQ(PopText(pool), "3:cccccccccc");
    EXPECT_EQ(PopText(pool), "4:dddddddddd");
    EXPECT_EQ(PopText(pool), "5:eeeeeeeeee");
    EXPECT_EQ(PopText(pool), "");
}

TEST(QueBuffPool, ReaderReturnsToZeroAtTheEndMark)
{
    CQueBuffPool pool;
    ASSERT_TRUE(pool.Init(64, 64, 4096));
    ASSERT_TRUE(PushText(pool, 1, "aaaaaaaaaa"));
    ASSERT_TRUE(PushText(pool, 2, "bbbbbbbbbb"));
    ASSERT_TRUE(PushText(pool, 3, "cccccccccc"));
    EXPECT_EQ(PopText(pool), "1:aaaaaaaaaa");
    EXPECT_EQ(PopText(pool), "2:bbbbbbbbbb");
    ASSERT_TRUE(PushText(pool, 4, "dddddddddd")); // wraps to 0
    EXPECT_EQ(PopText(pool), "3:cccccccccc");
    // Record 3 ends at the mark 54, so taking it moves the reader to 0 at once, not at the next
    // Pop. The mark then becomes 18, where the writer stands after record 4.
    EXPECT_EQ(pool.GetReadOffset(), 0u) << "the reader follows the writer across the wrap";
    EXPECT_EQ(pool.GetEndMark(), 18u);
    EXPECT_EQ(PopText(pool), "4:dddddddddd");
}

TEST(QueBuffPool, GrowthStopsAtTheLimit)
{
    CQueBuffPool pool;
    ASSERT_TRUE(pool.Init(32, 32, 100));
    const std::string twenty(20, 'x'); // records of 28 bytes
    ASSERT_TRUE(PushText(pool, 1, twenty));
    // Two records need 56 bytes and do not fit in 32, so one step of 32 is added. The third brings
    // the total to 84 and needs another step.
    ASSERT_TRUE(PushText(pool, 2, twenty)); // grows to 64
    EXPECT_EQ(pool.GetCapacity(), 64u);
    ASSERT_TRUE(PushText(pool, 3, twenty)); // grows to 96
    EXPECT_EQ(pool.GetCapacity(), 96u);
    const DWORD queued = pool.GetQueuedBytes();
    // By the sum in the message, 64 + 23 = 87 was still under 100, but 96 + 23 = 119 is not. A
    // refused push must change neither the count nor the queued bytes.
    EXPECT_FALSE(PushText(pool, 4, twenty)) << "96 + 23 reaches the limit of 100";
    EXPECT_EQ(pool.GetCount(), 3u);
    EXPECT_EQ(pool.GetQueuedBytes(), queued);
    pool.Clear();
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.GetCapacity(), 96u) << "Clear keeps the buffer";
    EXPECT_TRUE(PushText(pool, 5, twenty));
    EXPECT_EQ(PopText(pool), "5:" + twenty);
}

TEST(QueBuffPool, ManyRecordsThroughGrowthAndWrapsStayInOrder)
{
    CQueBuffPool pool;
    ASSERT_TRUE(pool.Init(100, 50, 1 << 20));
    int pushed = 0;
    int popped = 0;
    // Interleave pushes and pops of varying sizes so that the ring wraps and grows repeatedly.
    for (int round = 0; round < 200; ++round)
    {
        // Five rounds push 1, 2, 3, 4, 5 records and try to pop 3, 4, 5, 1, 2, so the backlog
        // rises and falls between 0 and 8 records. Text and length follow from the record's
        // number, so a lost or swapped record shows up in the comparison.
        for (int i = 0; i < 1 + round % 5; ++i, ++pushed)
            ASSERT_TRUE(PushText(pool, static_cast<WORD>(pushed),
                                 std::string(1 + pushed % 37, char('a' + pushed % 26))));
        for (int i = 0; i < 1 + (round + 2) % 5 && popped < pushed; ++i, ++popped)
            ASSERT_EQ(PopText(pool),
                      std::to_string(popped) + ":" + std::string(1 + popped % 37, char('a' + popped % 26)));
    }
    // The last round leaves 6 of the 600 records waiting; they are drained here so that the byte
    // counter must end at 0.
    while (popped < pushed)
    {
        ASSERT_EQ(PopText(pool),
                  std::to_string(popped) + ":" + std::string(1 + popped % 37, char('a' + popped % 26)));
        ++popped;
    }
    EXPECT_EQ(pool.GetQueuedBytes(), 0u);
}
