// Ring buffer of the event queue.
#include "net/sarvik/QueBuffPool.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sarvik
{

// Stores variable-length records first in, first out in one growable ring, with each public call
// under m_lock. Push wraps or calls Grow to make room before WriteRecord appends; Pop copies the
// oldest record out and moves the reader on. While m_read <= m_write the records lie between the
// two; after a wrap they run from m_read to m_endMark and then from 0 to m_write. Init must come
// before Push, and Free allows a new Init.
bool CQueBuffPool::Init(DWORD initialBytes, DWORD growStepBytes, DWORD maxBytes)
{
    std::lock_guard lock(m_lock);
    if ((initialBytes == 0 && growStepBytes == 0 && maxBytes == 0) || m_configured)
        return false;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[initialBytes ? initialBytes : 1]);
    if (!buffer)
        return false;
    m_buffer = std::move(buffer);
    m_limit = maxBytes;
    m_growStep = growStepBytes;
    m_capacity = initialBytes;
    m_read = m_write = m_endMark = m_count = m_queuedBytes = 0;
    m_configured = true;
    return true;
}

bool CQueBuffPool::Push(const void* head, WORD headLength, const void* data, DWORD dataLength)
{
    // An item needs at least one part, and the length test below also refuses one whose parts are
    // both empty.
    if (!head && !data)
        return false;
    // A missing part counts as empty, so a null pointer is never read.
    if (!head)
        headLength = 0;
    if (!data)
        dataLength = 0;
    const std::uint64_t wide = std::uint64_t(headLength) + dataLength;
    // The record must stay addressable with 32-bit offsets, including its header and the free byte.
    if (wide == 0 || wide > 0xFFFFFFFFull - kRecordHeader - 1)
        return false;
    const DWORD payload = static_cast<DWORD>(wide);
    // The free byte keeps a wrapped m_write strictly below m_read; if they met, the ring would
    // look unwrapped.
    const DWORD need = payload + kRecordHeader + 1; // one byte always stays free

    std::lock_guard lock(m_lock);
    if (!m_configured)
        return false;
    if (m_read > m_write)
    {
        // The records wrap around the end of the buffer; the gap before the reader is the room.
        if (m_read - m_write < need && !Grow(payload))
            return false;
    }
    else if (m_capacity - m_write < need)
    {
        // Example with six bytes of lengths per record: capacity 100, reader 60, writer 90,
        // payload 20. Need is 27, the tail has 10, and 60 > 27, so the record goes to 0..25 and
        // m_endMark stays at 90.
        if (m_read > need)
            m_write = 0; // wrap; the end mark keeps marking where the older records stop
        else if (!Grow(payload))
            return false;
    }
    WriteRecord(head, headLength, data, dataLength);
    return true;
}

// Runs under the lock held by Push. A refusal leaves the ring as it was, because nothing is
// changed until the new buffer exists.
bool CQueBuffPool::Grow(DWORD payload)
{
    const std::uint64_t wanted = std::uint64_t(m_capacity) + payload + 1;
    if (wanted >= m_limit)
        return false;
    // Grows by the larger of the step and the payload plus 1, capped at the limit: capacity 1,000,
    // payload 99, step 500 and limit 1,200 give 1,200.
    std::uint64_t newCapacity = std::uint64_t(m_capacity) + std::max<std::uint64_t>(payload + 1, m_growStep);
    newCapacity = std::min<std::uint64_t>(newCapacity, m_limit);

    const DWORD copied = m_read > m_write ? (m_endMark - m_read) + m_write : m_write - m_read;
    // The increase above leaves out the record header, so the packed old records plus the whole
    // new one are checked here.
    if (newCapacity < std::uint64_t(copied) + payload + kRecordHeader + 1)
        return false;

    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[newCapacity]);
    if (!buffer)
        return false;
    if (m_read > m_write)
    {
        // Oldest part first, to keep the order. With reader 60, end mark 90 and writer 26, 30
        // bytes and then 26 are copied, and the writer continues at 56.
        std::memcpy(buffer.get(), m_buffer.get() + m_read, m_endMark - m_read);
        std::memcpy(buffer.get() + (m_endMark - m_read), m_buffer.get(), m_write);
    }
    else if (copied)
    {
        std::memcpy(buffer.get(), m_buffer.get() + m_read, copied);
    }
    m_buffer = std::move(buffer);
    m_capacity = static_cast<DWORD>(newCapacity);
    m_read = 0;
    m_write = m_endMark = copied;
    return true;
}

// Relies on Push having made room. The layout is a 16-bit head length, a 32-bit data length, then
// both parts, and Pop reads it back in that order.
void CQueBuffPool::WriteRecord(const void* head, WORD headLength, const void* data, DWORD dataLength)
{
    const DWORD record = kRecordHeader + headLength + dataLength;
    platform::ByteWriter w(m_buffer.get() + m_write, record);
    (void)(w.WriteU16LE(headLength) && w.WriteU32LE(dataLength) && w.WriteBytes(head, headLength) &&
           w.WriteBytes(data, dataLength));
    m_write += record;
    ++m_count;
    m_queuedBytes += record;
    // Follows the writer while unwrapped; after a wrap the higher old mark stays.
    m_endMark = std::max(m_endMark, m_write);
}

bool CQueBuffPool::Pop(void* dst, DWORD dstSize, const void** head, WORD* headLength, const void** data,
                       DWORD* dataLength)
{
    if (head)
        *head = nullptr;
    if (headLength)
        *headLength = 0;
    if (data)
        *data = nullptr;
    if (dataLength)
        *dataLength = 0;

    std::lock_guard lock(m_lock);
    if (!m_configured || m_count == 0)
        return false;
    platform::ByteReader r(m_buffer.get() + m_read, m_capacity - m_read);
    WORD hl = 0;
    DWORD dl = 0;
    if (!r.ReadU16LE(hl) || !r.ReadU32LE(dl))
        return false; // cannot happen for records written by Push
    // Lengths are reported before the size check, so a caller whose buffer is too small learns the
    // size needed while the record stays queued.
    if (headLength)
        *headLength = hl;
    if (dataLength)
        *dataLength = dl;
    const std::uint64_t payload = std::uint64_t(hl) + dl;
    if (!dst || dstSize == 0 || dstSize < payload)
        return false;

    auto* out = static_cast<BYTE*>(dst);
    std::memcpy(out, m_buffer.get() + m_read + kRecordHeader, payload);
    const DWORD record = kRecordHeader + static_cast<DWORD>(payload);
    // An emptied ring restarts at 0, which gives the next record the full capacity.
    if (--m_count == 0)
    {
        m_read = m_write = m_endMark = 0;
    }
    else
    {
        m_read += record;
        // Reached only in a wrapped ring: the older records are used up, so reading goes on at 0
        // and the mark drops to the writer.
        if (m_read >= m_endMark)
        {
            m_read = 0;
            m_endMark = m_write;
        }
    }
    m_queuedBytes -= record;
    // A zero byte follows the payload only if there is room; a payload that fills dst exactly gets
    // none.
    if (payload < dstSize)
        out[payload] = 0;
    if (head && hl)
        *head = out;
    if (data && dl)
        *data = out + hl;
    return true;
}

// Keeps the buffer and the settings, so Push works on at once with the capacity reached so far.
void CQueBuffPool::Clear()
{
    std::lock_guard lock(m_lock);
    m_queuedBytes = m_read = m_write = m_endMark = m_count = 0;
}

void CQueBuffPool::Free()
{
    std::lock_guard lock(m_lock);
    m_buffer.reset();
    m_limit = m_growStep = m_capacity = m_queuedBytes = 0;
    m_read = m_write = m_endMark = m_count = 0;
    // From here Push and Pop refuse until Init runs again.
    m_configured = false;
}

DWORD CQueBuffPool::GetCount()
{
    std::lock_guard lock(m_lock);
    return m_count;
}

DWORD CQueBuffPool::GetCapacity()
{
    std::lock_guard lock(m_lock);
    return m_capacity;
}

// Includes the record headers, so the figure is larger than the sum of the payloads.
DWORD CQueBuffPool::GetQueuedBytes()
{
    std::lock_guard lock(m_lock);
    return m_queuedBytes;
}

DWORD CQueBuffPool::GetReadOffset()
{
    std::lock_guard lock(m_lock);
    return m_read;
}

DWORD CQueBuffPool::GetWriteOffset()
{
    std::lock_guard lock(m_lock);
    return m_write;
}

// Equals the write offset unless the records are wrapped.
DWORD CQueBuffPool::GetEndMark()
{
    std::lock_guard lock(m_lock);
    return m_endMark;
}

} // namespace sarvik
