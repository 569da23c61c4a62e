// Reference-counted cross-module interfaces: IUnknownEx, the version rule, CRefImpl and a holder.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <utility>

// Identifier of IUnknownEx: {92D87E91-5A5B-4A45-8CFD-382FE6B32B0B}.
inline constexpr GUID IID_IUnknownEx = {
    0x92D87E91, 0x5A5B, 0x4A45, {0x8C, 0xFD, 0x38, 0x2F, 0xE6, 0xB3, 0x2B, 0x0B}};
// Version word implemented by IUnknownEx: major 1, minor 1, build 0.
inline constexpr DWORD VER_IUnknownEx = 0x01010000;

// True when an object implementing `implemented` may serve a caller that asked for `asked`:
// equal major and minor bytes, and an implemented build byte not below the asked one. The low
// byte is ignored.
[[nodiscard]] constexpr bool IsInterfaceVersionCompatible(DWORD asked, DWORD implemented)
{
    const DWORD majorAsked = (asked >> 24) & 0xFF, majorImpl = (implemented >> 24) & 0xFF;
    const DWORD minorAsked = (asked >> 16) & 0xFF, minorImpl = (implemented >> 16) & 0xFF;
    const DWORD buildAsked = (asked >> 8) & 0xFF, buildImpl = (implemented >> 8) & 0xFF;
    return majorAsked == majorImpl && minorAsked == minorImpl && buildImpl >= buildAsked;
}

// True when `iid` names `ownId` and the asked version is served by `implemented`. The helper
// every QueryInterface uses; a null `iid` matches nothing.
[[nodiscard]] inline bool IsInterfaceMatch(const GUID* iid, DWORD asked, const GUID& ownId, DWORD implemented)
{
    return iid != nullptr && *iid == ownId && IsInterfaceVersionCompatible(asked, implemented);
}

// Base of every object handed from one module to another. Slots in order: AddRef, Release,
// QueryInterface; derived interfaces append theirs. The destructor is protected and not
// virtual, so that nobody deletes through the interface: objects end through Release, and the
// implementing class's own virtual destructor comes after the interface slots.
class IUnknownEx
{
public:
    // Any thread. Adds one reference; returns the new count.
    virtual LONG AddRef() = 0;
    // Any thread. Drops one reference; at 0 the object is destroyed. Returns the new count.
    virtual LONG Release() = 0;
    // Returns the interface that `iid` names when the object implements it in a version that
    // serves `version`, else null. Adds no reference.
    virtual void* QueryInterface(const GUID* iid, DWORD version) = 0;

protected:
    ~IUnknownEx() = default;
};

// Adds an interlocked reference count to an implementing class `T` (which derives from one or
// more IUnknownEx interfaces and answers QueryInterface itself). The count starts at 0;
// factories take the first reference. The object deletes itself when Release reaches 0.
template <class T> class CRefImpl final : public T
{
public:
    template <class... Args> explicit CRefImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

    LONG AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    LONG Release() override
    {
        const LONG count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        assert(count >= 0 && "Release without a matching reference");
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<LONG> m_refCount{0}; // references held; the object dies when it drops to 0
};

// Owning holder of one reference to a reference-counted interface `I`. Adopt() takes over a
// reference the caller already holds (a factory result); Share() adds one of its own.
template <class I> class CRefPtr
{
public:
    CRefPtr() = default;
    CRefPtr(const CRefPtr& other) : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    CRefPtr(CRefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    CRefPtr& operator=(CRefPtr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~CRefPtr() { Reset(); }

    // Takes over one reference that the caller holds (for example a factory's result).
    [[nodiscard]] static CRefPtr Adopt(I* ptr)
    {
        CRefPtr holder;
        holder.m_ptr = ptr;
        return holder;
    }
    // Adds a reference of its own to `ptr`.
    [[nodiscard]] static CRefPtr Share(I* ptr)
    {
        if (ptr)
            ptr->AddRef();
        return Adopt(ptr);
    }

    // Releases the held reference, if any.
    void Reset()
    {
        if (I* ptr = std::exchange(m_ptr, nullptr))
            ptr->Release();
    }
    // Gives the held reference to the caller, who must release it.
    [[nodiscard]] I* Detach() { return std::exchange(m_ptr, nullptr); }

    [[nodiscard]] I* Get() const { return m_ptr; }
    I* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    I* m_ptr = nullptr; // the interface whose one reference this holder owns
};
