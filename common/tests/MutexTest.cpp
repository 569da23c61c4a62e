// The recursive lock and its scoped holder.
#include "common/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ThreadMutex, IsRecursiveAndAutoLockReleasesOnException)
{
    TXR::ThreadMutex mutex;
    try
    {
        TXR::AutoLock outer(&mutex);
        TXR::AutoLock inner(&mutex); // the same thread may lock again
        throw 1;
    }
    catch (int)
    {
    }
    // Both holders released: another thread can take the lock.
    bool taken = false;
    std::thread other(
        [&]
        {
            TXR::AutoLock lock(&mutex);
            taken = true;
        });
    other.join();
    EXPECT_TRUE(taken);
    TXR::AutoLock none(nullptr); // a null lock is allowed
}
