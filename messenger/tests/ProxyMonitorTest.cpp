/*
 * Plays both ends of the command channel in one process: it starts a CProxyMonitor, fills the
 * shared record as a sender would, then writes one byte to the FIFO. The callbacks share commands
 * and ended under one lock, and the test sleeps on wake until either changes. The record has to be
 * complete before the byte goes out, because the byte is what announces it.
 */
#include "messenger/ProxyMonitor.h"

#include "platform/SharedRecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

using namespace messenger;

// A starter process (a child that lives until its pipe closes) talks to the monitor: a command
// arrives once per byte, and the starter's end is noticed.
TEST(CommandChannel, CommandsArriveAndTheStartersEndIsNoticed)
{
    int lifeline[2];
    ASSERT_EQ(::pipe(lifeline), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0)
    {
        ::close(lifeline[1]);
        // The child closed its own copy of the write end first; with that copy open, this read
        // would never see end of file.
        char c;
        (void)!::read(lifeline[0], &c, 1);
        ::_exit(0);
    }
    ::close(lifeline[0]);

    std::mutex lock;
    std::condition_variable wake;
    std::vector<IMCommand> commands;
    bool ended = false;
    // Keeps runs in different processes apart: process id 1234567 gives 900000 + 34567 = 934567.
    const DWORD userId = 900000 + static_cast<DWORD>(::getpid() % 100000);
    CProxyMonitor monitor;
    ASSERT_EQ(monitor.Start(
                  userId, starter,
                  [&](const IMCommand& c)
                  {
                      std::lock_guard hold(lock);
                      commands.push_back(c);
                      wake.notify_all();
                  },
                  [&]
                  {
                      std::lock_guard hold(lock);
                      ended = true;
                      wake.notify_all();
                  }),
              0);

    auto record = platform::SharedRecord::Open(CommandRecordName(userId), kCommandRecordSize);
    ASSERT_TRUE(record);
    DWORD pid = 0;
    std::memcpy(&pid, record->Bytes().data(), 4);
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
    const std::uint8_t show[4] = {1, 0, 0, 0};
    const auto bytes = MakeCommandRecord(IM_CMD_SHOW, show);
    // The first 8 bytes are left alone, as they hold the process id checked above.
    std::memcpy(record->Bytes().data() + 8, bytes.data() + 8, bytes.size() - 8);
    // A non-blocking open for writing fails at once when no reader has the FIFO open, so success
    // shows that the monitor is listening.
    const int fifo = ::open(CommandFifoPath(userId).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, "x", 1), 1);
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(wake.wait_for(hold, std::chrono::seconds(10), [&] { return !commands.empty(); }));
        EXPECT_EQ(commands[0].command, IM_CMD_SHOW);
        EXPECT_FALSE(ended);
    }
    ::close(fifo);

    ::close(lifeline[1]);
    ::waitpid(starter, nullptr, 0);
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(wake.wait_for(hold, std::chrono::seconds(10), [&] { return ended; }));
        // The starter's end must not show up as a further command.
        EXPECT_EQ(commands.size(), 1u);
    }
    monitor.Stop();
    ::unlink(CommandFifoPath(userId).c_str());
}
