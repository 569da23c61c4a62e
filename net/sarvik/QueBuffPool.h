// Growable ring buffer that stores the waiting items of the event queue.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <mutex>

namespace sarvik
{

// The pool behind the event queue. Every operation takes the pool lock, so producers and
// workers may call it from any thread.
class IQueueBuffPool
{
public:
    virtual ~IQueueBuffPool() = default;

    // Allocates the buffer. False when all three sizes are 0, the pool is already configured, or
    // the allocation fails.
    [[nodiscard]] virtual bool Init(DWORD initialBytes, DWORD growStepBytes, DWORD maxBytes) = 0;
    // Appends one record (head and data copied). False when both parts are empty, when the pool
    // is not configured, or when it cannot grow enough within its limit; nothing changes then.
    [[nodiscard]] virtual bool Push(const void* head, WORD headLength, const void* data,
                                    DWORD dataLength) = 0;
    // Takes the oldest record into `dst`. The lengths are given out even when `dst` is too small,
    // in which case the record stays and the result is false. The out pointers point into `dst`
    // (null for an empty part).
    [[nodiscard]] virtual bool Pop(void* dst, DWORD dstSize, const void** head, WORD* headLength,
                                   const void** data, DWORD* dataLength) = 0;
    // Drops every record; the buffer stays.
    virtual void Clear() = 0;
    // Frees the buffer; the pool may be configured again.
    virtual void Free() = 0;
    [[nodiscard]] virtual DWORD GetCount() = 0;
    [[nodiscard]] virtual DWORD GetCapacity() = 0;
    [[nodiscard]] virtual DWORD GetQueuedBytes() = 0;
};

// Records are stored packed and little-endian: WORD head length, DWORD data length, head bytes,
// data bytes. One byte of the buffer always stays free, so equal read and write offsets mean
// "empty". When the writer reaches the end of the buffer and there is room before the reader,
// it wraps to offset 0; the end mark then tells where the older records stop.
class CQueBuffPool final : public IQueueBuffPool
{
public:
    static constexpr DWORD kRecordHeader = 6; // WORD head length + DWORD data length

    CQueBuffPool() = default;
    CQueBuffPool(const CQueBuffPool&) = delete;
    CQueBuffPool& operator=(const CQueBuffPool&) = delete;

    [[nodiscard]] bool Init(DWORD initialBytes, DWORD growStepBytes, DWORD maxBytes) override;
    [[nodiscard]] bool Push(const void* head, WORD headLength, const void* data, DWORD dataLength) override;
    [[nodiscard]] bool Pop(void* dst, DWORD dstSize, const void** head, WORD* headLength, const void** data,
                           DWORD* dataLength) override;
    void Clear() override;
    void Free() override;
    [[nodiscard]] DWORD GetCount() override;
    [[nodiscard]] DWORD GetCapacity() override;
    [[nodiscard]] DWORD GetQueuedBytes() override;

    // Offsets for tests that check the wrap and the growth.
    [[nodiscard]] DWORD GetReadOffset();
    [[nodiscard]] DWORD GetWriteOffset();
    [[nodiscard]] DWORD GetEndMark();

private:
    // Moves the records into a larger buffer with room for `payload` more bytes; pool lock held.
    bool Grow(DWORD payload);
    // Writes one record at the write offset; pool lock held and room checked.
    void WriteRecord(const void* head, WORD headLength, const void* data, DWORD dataLength);

    std::mutex m_lock;                // pool lock
    DWORD m_limit = 0;                // largest capacity the buffer may grow to
    DWORD m_growStep = 0;             // least number of bytes added by one growth
    DWORD m_capacity = 0;             // size of m_buffer
    DWORD m_queuedBytes = 0;          // bytes taken by the waiting records, headers included
    std::unique_ptr<BYTE[]> m_buffer; // the ring
    DWORD m_read = 0;                 // offset of the oldest record
    DWORD m_write = 0;                // offset where the next record goes
    DWORD m_endMark = 0;              // where the records before a wrap stop
    DWORD m_count = 0;                // number of waiting records
    bool m_configured = false;        // Init succeeded and Free has not run since
};

} // namespace sarvik
