// The lock interface of the shared classes, its recursive implementation and the scoped holder.
#pragma once

#include <mutex>

namespace TXR
{

// Lock interface; slots in order: Lock, Unlock. Locks are destroyed through their own class.
class Mutex
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~Mutex() = default;
};

// Recursive lock: the thread that holds it may lock it again (each Lock needs its Unlock).
class ThreadMutex final : public Mutex
{
public:
    ThreadMutex() = default;
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    void Lock() override { m_mutex.lock(); }
    void Unlock() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex; // the lock itself
};

// Holds a lock for one scope; a null lock is allowed and does nothing.
class AutoLock
{
public:
    explicit AutoLock(Mutex* mutex) : m_pMutex(mutex)
    {
        if (m_pMutex)
        {
            m_pMutex->Lock();
            m_bLocked = true;
        }
    }
    ~AutoLock()
    {
        if (m_bLocked)
        {
            m_pMutex->Unlock();
            m_bLocked = false;
        }
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Mutex* m_pMutex = nullptr; // the lock held, or null
    bool m_bLocked = false;    // true while this holder holds the lock
};

} // namespace TXR
