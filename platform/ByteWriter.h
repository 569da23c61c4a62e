// Little-endian writer for records that go to the wire, another process or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace platform
{

// Appends fixed-width little-endian values either to a growing vector or into a fixed buffer.
// In a fixed buffer a write that does not fit writes nothing and latches the failure (Ok()).
class ByteWriter
{
public:
    // Appends to `out` (borrowed; must outlive the writer).
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_vector(&out), m_start(out.size()) {}
    // Writes into a fixed buffer from its start.
    explicit ByteWriter(std::span<std::uint8_t> fixed) : m_fixed(fixed) {}
    ByteWriter(void* data, std::size_t size) : m_fixed(static_cast<std::uint8_t*>(data), data ? size : 0) {}

    [[nodiscard]] bool Ok() const { return m_ok; }
    // Bytes written by this writer so far.
    [[nodiscard]] std::size_t Size() const { return m_vector ? m_vector->size() - m_start : m_pos; }

    bool WriteU8(std::uint8_t v) { return WriteLE(v); }
    bool WriteU16LE(std::uint16_t v) { return WriteLE(v); }
    bool WriteU32LE(std::uint32_t v) { return WriteLE(v); }
    bool WriteU64LE(std::uint64_t v) { return WriteLE(v); }
    bool WriteI8(std::int8_t v) { return WriteLE(static_cast<std::uint8_t>(v)); }
    bool WriteI16LE(std::int16_t v) { return WriteLE(static_cast<std::uint16_t>(v)); }
    bool WriteI32LE(std::int32_t v) { return WriteLE(static_cast<std::uint32_t>(v)); }
    bool WriteI64LE(std::int64_t v) { return WriteLE(static_cast<std::uint64_t>(v)); }

    bool WriteBytes(const void* data, std::size_t size)
    {
        std::uint8_t* dst = Reserve(size);
        if (!dst)
            return false;
        if (size)
            std::memcpy(dst, data, size);
        return true;
    }

    bool WriteZeros(std::size_t size)
    {
        std::uint8_t* dst = Reserve(size);
        if (!dst)
            return false;
        std::memset(dst, 0, size);
        return true;
    }

    // Writes `text` into a zero-padded field of exactly `fieldSize` bytes. The text must leave
    // room for its terminator; a longer text is refused rather than cut, so nothing is lost
    // silently.
    bool WriteFixedString(std::string_view text, std::size_t fieldSize)
    {
        if (text.size() >= fieldSize)
        {
            m_ok = false;
            return false;
        }
        std::uint8_t* dst = Reserve(fieldSize);
        if (!dst)
            return false;
        std::memcpy(dst, text.data(), text.size());
        std::memset(dst + text.size(), 0, fieldSize - text.size());
        return true;
    }

    // Overwrites a 16-bit value already written at `offset` (for size fields known at the end).
    bool PatchU16LE(std::size_t offset, std::uint16_t v)
    {
        if (!m_ok || offset > Size() || Size() - offset < 2) // no wrap-around for huge offsets
        {
            m_ok = false;
            return false;
        }
        std::uint8_t* p = (m_vector ? m_vector->data() + m_start : m_fixed.data()) + offset;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        return true;
    }

private:
    std::uint8_t* Reserve(std::size_t size)
    {
        if (!m_ok)
            return nullptr;
        if (m_vector)
        {
            const std::size_t at = m_vector->size();
            m_vector->resize(at + size);
            return m_vector->data() + at;
        }
        if (size > m_fixed.size() - m_pos)
        {
            m_ok = false;
            return nullptr;
        }
        std::uint8_t* p = m_fixed.data() + m_pos;
        m_pos += size;
        return p;
    }

    template <typename T> bool WriteLE(T v)
    {
        std::uint8_t* dst = Reserve(sizeof(T));
        if (!dst)
            return false;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return true;
    }

    std::vector<std::uint8_t>* m_vector = nullptr; // growing destination, or null
    std::size_t m_start = 0;                       // size of *m_vector when the writer began
    std::span<std::uint8_t> m_fixed;               // fixed destination when m_vector is null
    std::size_t m_pos = 0;                         // bytes written into m_fixed
    bool m_ok = true;                              // false once a write did not fit
};

} // namespace platform
