// A resource read whole into one block of memory from the C heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine
{

// Owns a block from std::malloc, so that the engine can hand it to a caller that frees it
// later with std::free (Skorv::FreeResourceBuffer). Move-only.
class ResourceBuffer
{
public:
    ResourceBuffer() = default;

    // A block of `size` bytes, or an empty buffer when the allocation fails. A size of 0
    // still gives a valid (one-byte) block, so that an empty file reads as success.
    [[nodiscard]] static ResourceBuffer Allocate(std::size_t size)
    {
        ResourceBuffer buffer;
        buffer.m_data.reset(static_cast<std::uint8_t*>(std::malloc(size ? size : 1)));
        if (buffer.m_data)
            buffer.m_size = size;
        return buffer;
    }

    [[nodiscard]] explicit operator bool() const { return m_data != nullptr; }
    [[nodiscard]] std::uint8_t* Data() { return m_data.get(); }
    [[nodiscard]] const std::uint8_t* Data() const { return m_data.get(); }
    [[nodiscard]] std::size_t Size() const { return m_size; }

    // Gives the block up; the caller frees it with std::free.
    [[nodiscard]] void* Release()
    {
        m_size = 0;
        return m_data.release();
    }

private:
    struct FreeDeleter
    {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };

    std::unique_ptr<std::uint8_t, FreeDeleter> m_data; // the block, or null
    std::size_t m_size = 0;                            // bytes in the block that hold data
};

} // namespace engine
