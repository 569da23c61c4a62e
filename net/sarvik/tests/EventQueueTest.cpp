/*
 * Exercises a queue served by a pool of worker threads, judging it by what its callback records
 * and what its counters report. The usual path is Init, Start, Post, a wait until the workers have
 * delivered, then Stop. Test thread and workers share the callback's state under one mutex, and
 * waits on its condition variable end after five seconds, so a lost item fails a test instead of
 * hanging it. The callback is declared before the queue, so the queue is destroyed while the
 * object its workers call still exists.
 */
#include "net/sarvik/EventQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using sarvik::CEventQueue;
using sarvik::IEQueue;

namespace
{

using namespace std::chrono_literals;

// Records what the workers hand over. The first item can be held at a gate so that a test
// can fill the pool while a worker is busy.
class RecordingCallback final : public sarvik::IQueCallBack
{
public:
    void* OnThreadStart() override
    {
        std::lock_guard lock(m_lock);
        ++m_starts;
        // The address serves as a recognisable per-thread value: OnItem and OnThreadEnd check that
        // the queue hands the same pointer back.
        return &m_starts;
    }

    void OnItem(const void* head, WORD headLength, const void* data, DWORD dataLength, void* value) override
    {
        std::unique_lock lock(m_lock);
        EXPECT_EQ(value, &m_starts);
        // A wait that timed out arrives as two null pointers. An item with only an empty head
        // still counts as an item, since both must be null.
        if (!head && !data)
        {
            ++m_timeouts;
            m_cv.notify_all();
            return;
        }
        // Head and data are joined with a bar, so head "d" and data "4" are recorded as "d|4".
        // Lengths are passed explicitly because neither part is zero-terminated.
        std::string item(static_cast<const char*>(head), headLength);
        item += '|';
        item.append(static_cast<const char*>(data), dataLength);
        m_items.push_back(item);
        // The item is announced before the wait at the gate, so WaitItems can return while this
        // worker is still held.
        m_cv.notify_all();
        // Waiting releases the mutex, which lets the test post, read the items and open the gate
        // meanwhile. With the gate open this returns at once.
        m_cv.wait_for(lock, 5s, [this] { return m_gateOpen; });
    }

    void OnThreadEnd(void* value) override
    {
        std::lock_guard lock(m_lock);
        EXPECT_EQ(value, &m_starts);
        ++m_ends;
    }

    void OpenGate()
    {
        std::lock_guard lock(m_lock);
        m_gateOpen = true;
        m_cv.notify_all();
    }

    // Waits (bounded) until `count` items arrived.
    bool WaitItems(std::size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, 5s, [&] { return m_items.size() >= count; });
    }

    bool WaitTimeouts(int count)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, 5s, [&] { return m_timeouts >= count; });
    }

    std::vector<std::string> Items()
    {
        std::lock_guard lock(m_lock);
        return m_items;
    }
    int Starts()
    {
        std::lock_guard lock(m_lock);
        return m_starts;
    }
    int Ends()
    {
        std::lock_guard lock(m_lock);
        return m_ends;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::string> m_items;
    int m_starts = 0;
    int m_ends = 0;
    int m_timeouts = 0;
    // Open by default, so only tests that call CloseGate hold a worker.
    bool m_gateOpen = true;

public:
    // Has to be called before the item that is to be held is posted; a worker that has already
    // passed the gate is not stopped.
    void CloseGate()
    {
        std::lock_guard lock(m_lock);
        m_gateOpen = false;
    }
};

// Returns Post's result, which the tests expect to be 1 for an accepted item and 0 for a refused
// one. Both texts must fit in 65,535 bytes, because the casts to WORD would cut a longer size.
int PostText(IEQueue& q, const std::string& head, const std::string& data)
{
    return q.Post(head.data(), static_cast<WORD>(head.size()), data.data(), static_cast<WORD>(data.size()));
}

} // namespace

TEST(EventQueue, InitDefaultsAndLimits)
{
    RecordingCallback cb;
    CEventQueue q;
    q.Init(&cb, 1024, 1024, 1 << 20, 0, 100, IEQueue::kWaitForever);
    EXPECT_EQ(q.GetWorkerCount(), 1) << "worker count 0 becomes 1";
    EXPECT_EQ(q.GetMaxItemSize(), 1024u) << "a largest item below 1,024 becomes 1,024";
    q.Init(&cb, 1024, 1024, 0, 7, 5000, IEQueue::kWaitForever);
    EXPECT_EQ(q.GetWorkerCount(), 1) << "a second Init changes nothing";

    EXPECT_EQ(PostText(q, "h", "d"), 0) << "not started";
    ASSERT_TRUE(q.Start());
    // With the limit at 1,024, an empty head and 1,024 data bytes just fit; the next post adds one
    // head byte, makes 1,025 and is refused.
    EXPECT_EQ(PostText(q, "", std::string(1024, 'x')), 1);
    EXPECT_EQ(PostText(q, "h", std::string(1024, 'x')), 0);
    ASSERT_TRUE(cb.WaitItems(1));
    q.Stop();
    EXPECT_EQ(cb.Starts(), 1);
    EXPECT_EQ(cb.Ends(), 1);
    EXPECT_EQ(q.GetRunningCount(), 0);
}

TEST(EventQueue, StartWithoutCallbackFails)
{
    CEventQueue q;
    EXPECT_FALSE(q.Start());
}

TEST(EventQueue, ItemSizeLimitOfTheHttpClient)
{
    RecordingCallback cb;
    CEventQueue q;
    q.Init(&cb, 1024, 1024, 1048576, 3, 16384, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    const std::string id(4, '\1');
    // Head and data count together against the limit: 4 + 16,381 = 16,385 is one byte over 16,384,
    // while 4 + 16,380 meets it exactly.
    EXPECT_EQ(PostText(q, id, std::string(16381, 'u')), 0);
    EXPECT_EQ(PostText(q, id, std::string(16380, 'u')), 1);
    ASSERT_TRUE(cb.WaitItems(1));
    // The extra 1 is the bar the callback puts between head and data.
    EXPECT_EQ(cb.Items()[0].size(), 4u + 1 + 16380);
    q.Stop();
    EXPECT_EQ(cb.Starts(), 3);
    EXPECT_EQ(cb.Ends(), 3);
}

TEST(EventQueue, ItemsLongerThanAWordAreRefused)
{
    RecordingCallback cb;
    CEventQueue q;
    // The item limit of 200,000 is set well above 65,535, so that the refusal below can only come
    // from the 16-bit total length: 65,535 + 1 does not fit, 65,535 + 0 does.
    q.Init(&cb, 1024, 1024, 1 << 20, 1, 200000, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    const std::string head(0xFFFF, 'h');
    EXPECT_EQ(PostText(q, head, "x"), 0);
    EXPECT_EQ(PostText(q, head, ""), 1);
    ASSERT_TRUE(cb.WaitItems(1));
}

TEST(EventQueue, PoolGrowsAndDeliversInPostingOrder)
{
    RecordingCallback cb;
    CEventQueue q;
    q.Init(&cb, 1024, 1024, 1 << 20, 1, 16384, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    // Closed before the first post, so the single worker is stuck with item 0 and the following
    // 299 items pile up in the pool.
    cb.CloseGate();
    ASSERT_EQ(PostText(q, "0000", std::string(96, 'a')), 1);
    ASSERT_TRUE(cb.WaitItems(1)); // the only worker now holds item 0 at the gate
    std::vector<DWORD> capacities;
    for (int i = 1; i < 300; ++i)
    {
        char head[12]; // room for any int, though i stays below 10,000
        std::snprintf(head, sizeof head, "%04d", i);
        ASSERT_EQ(PostText(q, head, std::string(96, char('a' + i % 26))), 1);
        // Records a capacity only when it differs from the last one, which leaves one entry per
        // growth step.
        if (capacities.empty() || capacities.back() != q.GetCapacity())
            capacities.push_back(q.GetCapacity());
    }
    EXPECT_EQ(q.GetCount(), 299u);
    // Each item holds 4 head bytes and 96 data bytes, and the queue counts 6 more for itself: 299
    // * 106 = 31,694.
    EXPECT_EQ(q.GetQueuedBytes(), 299u * 106);
    ASSERT_GE(capacities.size(), 10u) << "the buffer grew in steps";
    for (std::size_t i = 1; i < capacities.size(); ++i)
        EXPECT_EQ(capacities[i] - capacities[i - 1], 1024u);
    cb.OpenGate();
    ASSERT_TRUE(cb.WaitItems(300));
    // One worker delivers everything, so the recorded order is the order in which items left the
    // queue. With several workers this comparison would not hold.
    const auto items = cb.Items();
    for (int i = 0; i < 300; ++i)
    {
        char head[12]; // room for any int, though i stays below 10,000
        std::snprintf(head, sizeof head, "%04d", i);
        ASSERT_EQ(items[i], std::string(head) + "|" + std::string(96, char('a' + i % 26)));
    }
}

TEST(EventQueue, StopDropsWaitingItemsAndRestartBeginsEmpty)
{
    RecordingCallback cb;
    CEventQueue q;
    q.Init(&cb, 1024, 1024, 1 << 20, 1, 1024, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    cb.CloseGate();
    ASSERT_EQ(PostText(q, "a", "1"), 1);
    ASSERT_TRUE(cb.WaitItems(1));
    ASSERT_EQ(PostText(q, "b", "2"), 1);
    ASSERT_EQ(PostText(q, "c", "3"), 1);
    cb.OpenGate();
    q.Stop();
    EXPECT_EQ(q.GetCount(), 0u);
    // Between one and three items may have been delivered, depending on how far the worker got
    // between the opening of the gate and Stop.
    EXPECT_LE(cb.Items().size(), 3u);
    const auto before = cb.Items().size();

    ASSERT_TRUE(q.Start()) << "the configuration stays";
    EXPECT_EQ(q.GetCount(), 0u);
    ASSERT_EQ(PostText(q, "d", "4"), 1);
    // Counting from the number seen before the restart makes the wait end on the new item, however
    // many old ones were delivered.
    ASSERT_TRUE(cb.WaitItems(before + 1));
    EXPECT_EQ(cb.Items().back(), "d|4");
}

TEST(EventQueue, SecondStartWithoutStopFailsAndStops)
{
    RecordingCallback cb;
    CEventQueue q;
    q.Init(&cb, 1024, 1024, 1 << 20, 2, 1024, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    EXPECT_FALSE(q.Start());
    EXPECT_EQ(q.GetRunningCount(), 0);
    // Both workers of the first Start have ended by the time the failed second Start returns.
    EXPECT_EQ(cb.Ends(), 2);
    EXPECT_EQ(PostText(q, "a", "1"), 0) << "the queue is stopped";
}

TEST(EventQueue, TimedOutWaitCallsWithEmptyItem)
{
    RecordingCallback cb;
    CEventQueue q;
    // The last argument is a finite wait here, so an idle worker calls back without an item. Two
    // such calls show that the worker keeps waiting after the first.
    q.Init(&cb, 1024, 1024, 1 << 20, 1, 1024, 1);
    ASSERT_TRUE(q.Start());
    EXPECT_TRUE(cb.WaitTimeouts(2));
    q.Stop();
}

TEST(EventQueue, AThrowingCallbackDoesNotEndTheWorker)
{
    class Throwing final : public sarvik::IQueCallBack
    {
    public:
        void* OnThreadStart() override { return nullptr; }
        void OnItem(const void*, WORD, const void* data, DWORD, void*) override
        {
            std::lock_guard lock(m_lock);
            ++m_calls;
            m_cv.notify_all();
            // The call is counted before the throw, and the lock guard frees the mutex during
            // unwinding, so the next call can enter.
            if (static_cast<const char*>(data)[0] == 'x')
                throw std::runtime_error("item fault");
        }
        void OnThreadEnd(void*) override {}
        bool WaitCalls(int n)
        {
            std::unique_lock lock(m_lock);
            return m_cv.wait_for(lock, 5s, [&] { return m_calls >= n; });
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_cv;
        int m_calls = 0;
    } cb;
    CEventQueue q;
    // A single worker is essential: with two, the second item could be handled by another thread
    // and would prove nothing about the one that threw.
    q.Init(&cb, 1024, 1024, 1 << 20, 1, 1024, IEQueue::kWaitForever);
    ASSERT_TRUE(q.Start());
    ASSERT_EQ(PostText(q, "", "x"), 1);
    ASSERT_EQ(PostText(q, "", "y"), 1);
    EXPECT_TRUE(cb.WaitCalls(2)) << "the same worker goes on after the exception";
    q.Stop();
    EXPECT_EQ(q.GetRunningCount(), 0);
}
