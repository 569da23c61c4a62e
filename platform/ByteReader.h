// Bounds-checked little-endian reader over bytes that came from the wire, a process or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace platform
{

// Reads fixed-width little-endian values from a span. Every read checks what remains first;
// a read that does not fit consumes nothing, returns false and latches the failure, so a
// whole record can be read and checked once with Ok().
class ByteReader
{
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data), data ? size : 0)
    {
    }

    [[nodiscard]] bool Ok() const { return m_ok; }
    [[nodiscard]] std::size_t Position() const { return m_pos; }
    [[nodiscard]] std::size_t Remaining() const { return m_data.size() - m_pos; }
    [[nodiscard]] std::size_t Size() const { return m_data.size(); }
    // The bytes not read yet (valid while the underlying buffer lives).
    [[nodiscard]] std::span<const std::uint8_t> Rest() const { return m_data.subspan(m_pos); }

    bool ReadU8(std::uint8_t& v) { return ReadLE(v); }
    bool ReadU16LE(std::uint16_t& v) { return ReadLE(v); }
    bool ReadU32LE(std::uint32_t& v) { return ReadLE(v); }
    bool ReadU64LE(std::uint64_t& v) { return ReadLE(v); }
    bool ReadI8(std::int8_t& v) { return ReadSigned(v); }
    bool ReadI16LE(std::int16_t& v) { return ReadSigned(v); }
    bool ReadI32LE(std::int32_t& v) { return ReadSigned(v); }
    bool ReadI64LE(std::int64_t& v) { return ReadSigned(v); }

    // Copies exactly `size` bytes into `out`.
    bool ReadBytes(void* out, std::size_t size)
    {
        if (!Need(size))
            return false;
        if (size)
            std::memcpy(out, m_data.data() + m_pos, size);
        m_pos += size;
        return true;
    }

    // Takes a view of the next `size` bytes without copying.
    bool ReadSpan(std::span<const std::uint8_t>& out, std::size_t size)
    {
        if (!Need(size))
            return false;
        out = m_data.subspan(m_pos, size);
        m_pos += size;
        return true;
    }

    bool Skip(std::size_t size)
    {
        if (!Need(size))
            return false;
        m_pos += size;
        return true;
    }

    // Reads a zero-padded text field of exactly `fieldSize` bytes into `out` (capacity `outSize`,
    // at least 1). The text stops at the first NUL inside the field, is cut to outSize - 1 bytes
    // and is always terminated. Bytes are kept as they are (code page 936).
    bool ReadFixedString(char* out, std::size_t outSize, std::size_t fieldSize)
    {
        if (outSize == 0 || !Need(fieldSize))
            return Fail();
        const auto* field = reinterpret_cast<const char*>(m_data.data() + m_pos);
        std::size_t len = 0;
        while (len < fieldSize && field[len] != '\0')
            ++len;
        if (len > outSize - 1)
            len = outSize - 1;
        std::memcpy(out, field, len);
        out[len] = '\0';
        m_pos += fieldSize;
        return true;
    }

    // Reads a zero-padded text field of exactly `fieldSize` bytes into a string.
    bool ReadFixedString(std::string& out, std::size_t fieldSize)
    {
        if (!Need(fieldSize))
            return false;
        const auto* field = reinterpret_cast<const char*>(m_data.data() + m_pos);
        out.assign(field, strnlen(field, fieldSize));
        m_pos += fieldSize;
        return true;
    }

    // Marks the record as refused (for a value that was read but is out of range).
    bool Fail()
    {
        m_ok = false;
        return false;
    }

private:
    bool Need(std::size_t size)
    {
        if (!m_ok || size > Remaining())
            return Fail();
        return true;
    }

    template <typename T>
    bool ReadLE(T& v)
    {
        if (!Need(sizeof(T)))
            return false;
        T r = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            r = static_cast<T>(r | (static_cast<T>(m_data[m_pos + i]) << (8 * i)));
        v = r;
        m_pos += sizeof(T);
        return true;
    }

    template <typename S>
    bool ReadSigned(S& v)
    {
        std::make_unsigned_t<S> u = 0;
        if (!ReadLE(u))
            return false;
        v = static_cast<S>(u);
        return true;
    }

    std::span<const std::uint8_t> m_data; // the bytes being read (borrowed)
    std::size_t m_pos = 0;                // offset of the next unread byte
    bool m_ok = true;                     // false once any read did not fit
};

} // namespace platform
