// 32-bit sound handles with a kind and a generation, so that a stale handle is inert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace engine
{

// What a sound handle refers to; the kind sits in the top three bits, so no handle is ever
// 0 (none) or 1 (a silent-mode sound).
enum class AudioHandleKind : std::uint32_t
{
    None = 0,
    Effect = 1,
    Playback = 2, // a channel of an effect
    Stream = 3,
    Music = 4,
};

// Layout: kind (3 bits) | generation (13 bits, never 0) | slot index (16 bits).
[[nodiscard]] constexpr AudioHandleKind KindOfHandle(std::uint32_t handle)
{
    return static_cast<AudioHandleKind>(handle >> 29);
}

// Values of one kind under 32-bit handles. A slot that is freed takes a new generation, and
// freed slots are reused oldest first, so a stale handle stays refused for as long as possible.
template <typename T> class AudioHandleTable
{
public:
    static constexpr std::size_t kMaxSlots = 0x10000;

    explicit AudioHandleTable(AudioHandleKind kind) : m_kind(kind) {}

    // The new value's handle, or 0 when the table is full.
    [[nodiscard]] std::uint32_t Add(T value)
    {
        std::size_t index = 0;
        if (!m_free.empty())
        {
            index = m_free.front();
            m_free.pop_front();
        }
        else
        {
            if (m_slots.size() >= kMaxSlots)
                return 0;
            index = m_slots.size();
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        slot.value = std::move(value);
        slot.used = true;
        return MakeHandle(index, slot.generation);
    }

    // The value of a live handle of this table, or null.
    [[nodiscard]] T* Find(std::uint32_t handle)
    {
        if (KindOfHandle(handle) != m_kind)
            return nullptr;
        const std::size_t index = handle & 0xFFFFu;
        if (index >= m_slots.size())
            return nullptr;
        Slot& slot = m_slots[index];
        if (!slot.used || slot.generation != ((handle >> 16) & 0x1FFFu))
            return nullptr;
        return &slot.value;
    }

    // Frees a live handle; false for any other.
    bool Remove(std::uint32_t handle)
    {
        if (!Find(handle))
            return false;
        const std::size_t index = handle & 0xFFFFu;
        Slot& slot = m_slots[index];
        slot.value = T{};
        slot.used = false;
        slot.generation = slot.generation == 0x1FFFu ? 1u : slot.generation + 1u;
        m_free.push_back(index);
        return true;
    }

    // Calls fn(handle, value) for every live value.
    template <typename Fn> void ForEach(Fn&& fn)
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].used)
                fn(MakeHandle(i, m_slots[i].generation), m_slots[i].value);
    }

    // Live handles, for freeing them all.
    [[nodiscard]] std::vector<std::uint32_t> Handles()
    {
        std::vector<std::uint32_t> handles;
        ForEach([&](std::uint32_t h, T&) { handles.push_back(h); });
        return handles;
    }

    [[nodiscard]] std::size_t Count() const { return m_slots.size() - m_free.size(); }

private:
    struct Slot
    {
        T value{};
        std::uint32_t generation = 1; // 1 .. 0x1FFF
        bool used = false;
    };

    [[nodiscard]] std::uint32_t MakeHandle(std::size_t index, std::uint32_t generation) const
    {
        return (static_cast<std::uint32_t>(m_kind) << 29) | (generation << 16) |
               static_cast<std::uint32_t>(index);
    }

    AudioHandleKind m_kind;         // kind bits of every handle of this table
    std::vector<Slot> m_slots;      // every slot made so far
    std::deque<std::size_t> m_free; // freed slots, oldest first
};

} // namespace engine
