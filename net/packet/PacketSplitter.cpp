/*
 * Keeps received bytes packed from the start of one buffer. Commit and Append add at the end,
 * Split judges each header through Check, and Consume moves the unread tail to the front, so the
 * free space stays one block.
 */
#include "net/packet/PacketSplitter.h"

#include <algorithm>
#include <cstring>

namespace net
{

PacketSplitter::PacketSplitter(std::size_t capacity, SplitLimits limits) : m_limits(limits)
{
    Reset(capacity);
}

void PacketSplitter::Reset(std::size_t capacity)
{
    m_buffer = capacity ? std::make_unique_for_overwrite<std::uint8_t[]>(capacity) : nullptr;
    m_capacity = capacity;
    m_held = 0;
}

void PacketSplitter::Commit(std::size_t count)
{
    m_held += std::min(count, m_capacity - m_held);
}

bool PacketSplitter::Append(const void* data, std::size_t size)
{
    // Comparing with the free space, not adding to m_held, keeps a huge size from wrapping round.
    if (size > m_capacity - m_held)
        return false;
    if (size)
        std::memcpy(m_buffer.get() + m_held, data, size);
    m_held += size;
    return true;
}

SplitStatus PacketSplitter::Check(const PacketHeader& h) const
{
    if (m_limits.requireVersion && h.Version != kPacketVersion)
        return SplitStatus::BadVersion;
    // A Size that cannot fit the buffer could never complete: refuse it like an oversize one.
    if (h.Size < std::max(m_limits.minSize, kPacketHeaderSize) || h.Size > m_limits.maxSize ||
        h.Size > m_capacity)
        return SplitStatus::BadSize;
    return SplitStatus::Ok;
}

void PacketSplitter::Consume(std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t rest = m_held - count;
    // Source and target overlap when the tail is longer than count, hence memmove.
    if (rest)
        std::memmove(m_buffer.get(), m_buffer.get() + count, rest);
    m_held = rest;
}

} // namespace net
