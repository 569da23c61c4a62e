// Reading and writing the user descriptors that carry the texts of tagUserData.
#include "room/userdata/UserData.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <cstring>
#include <span>

namespace
{

// The field an item of `type` fills, and its size; null for types without a text field.
char* TextFieldOf(tagUserData& user, UserDescriptorType type, std::size_t& fieldSize)
{
    switch (type)
    {
    case UserDescriptorType::Nickname:
        fieldSize = sizeof(user.nickname);
        return user.nickname;
    case UserDescriptorType::Text120:
        fieldSize = sizeof(user.text120);
        return user.text120;
    case UserDescriptorType::SecondName:
        fieldSize = sizeof(user.secondName);
        return user.secondName;
    case UserDescriptorType::Title:
        fieldSize = sizeof(user.title);
        return user.title;
    case UserDescriptorType::Province:
        fieldSize = sizeof(user.province);
        return user.province;
    case UserDescriptorType::City:
        fieldSize = sizeof(user.city);
        return user.city;
    case UserDescriptorType::Text88:
        fieldSize = sizeof(user.text88);
        return user.text88;
    default:
        fieldSize = 0;
        return nullptr;
    }
}

// Copies an item's text into its field: the field is cleared, at most its size is copied and its
// last byte is always NUL.
void CopyText(char* field, std::size_t fieldSize, std::span<const std::uint8_t> text)
{
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), text.size() < fieldSize ? text.size() : fieldSize);
    field[fieldSize - 1] = '\0';
}

} // namespace

bool ReadUserDescriptors(const void* data, std::size_t size, UserDescriptorReader reader, tagUserData& user)
{
    if (size && !data)
        return false;
    platform::ByteReader in(data, size);
    tagUserData updated = user;
    while (in.Remaining() > 0)
    {
        WORD itemSize = 0;
        WORD rawType = 0;
        if (!in.ReadU16LE(itemSize) || !in.ReadU16LE(rawType))
            return false; // a header cut short
        const auto type = static_cast<UserDescriptorType>(rawType);
        if (type == UserDescriptorType::End)
            break;
        std::span<const std::uint8_t> item;
        if (!in.ReadSpan(item, itemSize))
            return false; // data cut short
        if (type == UserDescriptorType::ChatVisibility)
        {
            // Only the game reads it, as one byte.
            if (reader != UserDescriptorReader::Room && item.size() == 1)
                updated.chatVisibility = item[0];
            continue;
        }
        if (type == UserDescriptorType::Title && reader == UserDescriptorReader::Game)
            continue;
        std::size_t fieldSize = 0;
        char* field = TextFieldOf(updated, type, fieldSize);
        if (!field || item.size() > fieldSize)
            continue; // another type, or over its limit
        CopyText(field, fieldSize, item);
    }
    user = updated;
    return true;
}

bool AppendUserDescriptor(std::vector<std::uint8_t>& out, UserDescriptorType type, const void* data,
                          std::size_t size)
{
    if (size > 0xFFFF || (size && !data))
        return false;
    platform::ByteWriter writer(out);
    writer.WriteU16LE(static_cast<WORD>(size));
    writer.WriteU16LE(static_cast<WORD>(type));
    writer.WriteBytes(data, size);
    return writer.Ok();
}

bool AppendUserDescriptorText(std::vector<std::uint8_t>& out, UserDescriptorType type, std::string_view text)
{
    tagUserData probe{};
    std::size_t fieldSize = 0;
    if (!TextFieldOf(probe, type, fieldSize) || text.size() + 1 > fieldSize)
        return false;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return AppendUserDescriptor(out, type, bytes.data(), bytes.size());
}
