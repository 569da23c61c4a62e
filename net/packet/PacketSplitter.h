// Cuts a received byte stream into whole PacketHeader packets, in place.
#pragma once

#include "net/packet/PacketHeader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace net
{

// What a stream accepts. Sizes count the header; a Size outside [minSize, maxSize] is refused.
struct SplitLimits
{
    std::size_t minSize = kPacketHeaderSize;
    std::size_t maxSize = kMaxPacketSize;
    bool requireVersion = false; // refuse packets whose Version is not 'A'
};

enum class SplitStatus
{
    Ok,         // every whole packet was delivered; a partial one (if any) is kept
    BadSize,    // a header carried a Size outside the limits (or larger than the buffer)
    BadVersion, // a header carried a Version other than 'A' while that is required
    Stopped,    // the packet handler asked to stop; bytes after that packet are kept
};

// A fixed-capacity receive buffer with the packet split over it. The owner receives straight
// into FreeSpace(), calls Commit() with the count received, then Split(). Packets are handed
// out in place (no copy) and are valid only during the handler call. Not thread-safe: one
// owner thread at a time.
class PacketSplitter
{
public:
    explicit PacketSplitter(std::size_t capacity, SplitLimits limits = {});

    // Changes the capacity; held bytes are dropped. The buffer is not filled: its pages take
    // memory only as bytes are received into them. 0 frees it.
    void Reset(std::size_t capacity);
    // Drops held bytes.
    void Clear() { m_held = 0; }

    [[nodiscard]] std::size_t Capacity() const { return m_capacity; }
    [[nodiscard]] std::size_t Held() const { return m_held; }
    [[nodiscard]] const SplitLimits& Limits() const { return m_limits; }

    // The free tail of the buffer, to receive into.
    [[nodiscard]] std::span<std::uint8_t> FreeSpace()
    {
        return {m_buffer.get() + m_held, m_capacity - m_held};
    }
    // Marks `count` bytes of FreeSpace() as received (clamped to the free space).
    void Commit(std::size_t count);
    // Copies bytes in; false (nothing copied) when they do not fit.
    [[nodiscard]] bool Append(const void* data, std::size_t size);

    // Calls handler(const PacketHeader&, const std::uint8_t* body or null, std::size_t bodyLen)
    // for each whole packet held, in order; the handler returns false to stop. A partial packet
    // stays at the front of the buffer. After BadSize/BadVersion the held bytes are unchanged.
    template <typename Handler> [[nodiscard]] SplitStatus Split(Handler&& handler)
    {
        std::size_t pos = 0;
        SplitStatus status = SplitStatus::Ok;
        while (m_held - pos >= kPacketHeaderSize)
        {
            PacketHeader h;
            platform::ByteReader r(m_buffer.get() + pos, m_held - pos);
            (void)DecodePacketHeader(r, h);
            status = Check(h);
            if (status != SplitStatus::Ok)
                return status; // the link ends; nothing is compacted
            if (m_held - pos < h.Size)
                break;
            const std::uint8_t* body =
                h.Size > kPacketHeaderSize ? m_buffer.get() + pos + kPacketHeaderSize : nullptr;
            const std::size_t bodyLen = h.Size - kPacketHeaderSize;
            pos += h.Size;
            if (!handler(static_cast<const PacketHeader&>(h), body, bodyLen))
            {
                status = SplitStatus::Stopped;
                break;
            }
        }
        Consume(pos);
        return status;
    }

private:
    [[nodiscard]] SplitStatus Check(const PacketHeader& h) const;
    void Consume(std::size_t count);

    std::unique_ptr<std::uint8_t[]> m_buffer; // receive buffer; capacity fixed between Reset calls
    std::size_t m_capacity = 0;
    std::size_t m_held = 0; // bytes received and not yet handed out
    SplitLimits m_limits;
};

} // namespace net
