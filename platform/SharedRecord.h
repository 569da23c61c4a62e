// A small named shared-memory block (POSIX shm) that two processes of the same user share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform
{

// A mapped shared-memory block. The creator owns the name and removes it when destroyed; an
// opener only maps it. Other processes may change the bytes at any time: read them through
// ByteReader and check every value.
class SharedRecord
{
public:
    // Creates the block `name` ("/" followed by 1..250 characters, no other '/') with mode 0600
    // and `size` zero bytes. Fails when the name exists already. Null with `error` filled on failure.
    [[nodiscard]] static std::unique_ptr<SharedRecord> Create(std::string_view name, std::size_t size,
                                                              std::string* error = nullptr);
    // Opens an existing block read-write; checks its size with fstat before mapping and refuses a
    // block smaller than `minSize` (or empty). Maps the whole block.
    [[nodiscard]] static std::unique_ptr<SharedRecord> Open(std::string_view name, std::size_t minSize,
                                                            std::string* error = nullptr);
    // True for a name Create and Open accept.
    [[nodiscard]] static bool IsValidName(std::string_view name);

    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;
    // Unmaps; the creator also removes the name.
    ~SharedRecord();

    // The mapped bytes (valid while the object lives).
    [[nodiscard]] std::span<std::uint8_t> Bytes() const { return {m_data, m_size}; }
    [[nodiscard]] const std::string& Name() const { return m_name; }
    [[nodiscard]] bool IsOwner() const { return m_owner; }

private:
    SharedRecord(std::string name, std::uint8_t* data, std::size_t size, bool owner)
        : m_name(std::move(name)), m_data(data), m_size(size), m_owner(owner)
    {
    }

    std::string m_name;   // the shm name, "/..."
    std::uint8_t* m_data; // the mapping
    std::size_t m_size;   // mapped bytes
    bool m_owner;         // created here: shm_unlink at the end
};

} // namespace platform
