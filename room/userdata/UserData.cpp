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
    // Both the reader and AppendUserDescriptorText take their limits from this one mapping, so a
    // text type missing here can be neither read nor written. ChatVisibility is a single byte
    // rather than a text and lands in the default branch.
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
    // Without the clearing, a short text sent without a NUL would keep the tail of a longer older
    // one: "ab" over 31 x would read as "abxxx...".
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), text.size() < fieldSize ? text.size() : fieldSize);
    // Matters when the item is as long as the field: a nickname of 32 bytes loses its last byte
    // and reads as 31 characters.
    field[fieldSize - 1] = '\0';
}

} // namespace

bool ReadUserDescriptors(const void* data, std::size_t size, UserDescriptorReader reader, tagUserData& user)
{
    // A null pointer is accepted only with size 0, which reads as an empty run and succeeds.
    if (size && !data)
        return false;
    platform::ByteReader in(data, size);
    // Items go into a copy, so a run that turns out to be cut short after some good items leaves
    // the caller's record as it was.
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
        // The data is taken before the type is judged, so an item that gets skipped below is still
        // stepped over and the next header is read from the right place.
        if (!in.ReadSpan(item, itemSize))
            return false; // data cut short
        if (type == UserDescriptorType::ChatVisibility)
        {
            // Only the game reads it, as one byte.
            if (reader != UserDescriptorReader::Room && item.size() == 1)
                updated.chatVisibility = item[0];
            continue;
        }
        // GameInQueueRoom is a separate value and passes this test, so it does get the title.
        if (type == UserDescriptorType::Title && reader == UserDescriptorReader::Game)
            continue;
        std::size_t fieldSize = 0;
        char* field = TextFieldOf(updated, type, fieldSize);
        // Exactly the field size is still accepted and loses its last byte in CopyText; one byte
        // more and the older text stays.
        if (!field || item.size() > fieldSize)
            continue; // another type, or over its limit
        CopyText(field, fieldSize, item);
    }
    // The single place where the caller's record changes, reached at the end of the data or at an
    // End item.
    user = updated;
    return true;
}

bool AppendUserDescriptor(std::vector<std::uint8_t>& out, UserDescriptorType type, const void* data,
                          std::size_t size)
{
    // The size travels as a WORD, so 65535 bytes is the most one item can hold. The check comes
    // before the writer exists, so a refusal here adds nothing to `out`.
    if (size > 0xFFFF || (size && !data))
        return false;
    platform::ByteWriter writer(out);
    // Counts the data alone, without the four bytes of this header.
    writer.WriteU16LE(static_cast<WORD>(size));
    writer.WriteU16LE(static_cast<WORD>(type));
    writer.WriteBytes(data, size);
    return writer.Ok();
}

bool AppendUserDescriptorText(std::vector<std::uint8_t>& out, UserDescriptorType type, std::string_view text)
{
    tagUserData probe{};
    std::size_t fieldSize = 0;
    // The probe record serves to look up the field size. The terminating NUL needs room as well: a
    // province of 13 bytes fits its 14-byte field, one of 14 is refused.
    if (!TextFieldOf(probe, type, fieldSize) || text.size() + 1 > fieldSize)
        return false;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return AppendUserDescriptor(out, type, bytes.data(), bytes.size());
}

void WriteUserHead(platform::ByteWriter& w, const tagUserData& u)
{
    // The order and widths must match ReadUserHead step by step and add up to USER_HEAD_SIZE. This
    // is not the order of the struct in memory: serverDword8 goes before serverDword12 here, so
    // the head cannot be copied from the record as a block.
    w.WriteU16LE(u.firstWord);
    w.WriteU16LE(0);
    w.WriteU32LE(u.userId);
    w.WriteU32LE(u.serverDword8);
    w.WriteU32LE(u.serverDword12);
    w.WriteU32LE(u.serverDword16);
    w.WriteU32LE(u.gmRights);
    w.WriteU8(u.gender);
    w.WriteU8(u.memberLevel);
    w.WriteU8(u.operatorFlag);
    w.WriteU8(0);
    w.WriteU16LE(u.table);
    w.WriteU16LE(u.chair);
    w.WriteU8(u.status);
    // Status sits at offset 32 of the head; the seven zeros bring beans to offset 40.
    w.WriteZeros(7);
    w.WriteI64LE(u.beans);
    w.WriteI64LE(u.score);
    w.WriteU32LE(u.wins);
    w.WriteU32LE(u.losses);
    w.WriteU32LE(u.draws);
    w.WriteU32LE(u.flights);
    w.WriteU32LE(u.scoreDword9);
    w.WriteU32LE(0);
    w.WriteU8(u.titleKind);
    w.WriteZeros(3);
    w.WriteU32LE(u.avatar);
    w.WriteU8(u.mobileFlag);
    w.WriteZeros(15);
}

void ReadUserHead(platform::ByteReader& in, tagUserData& u)
{
    // Padding is skipped without looking at its value. The texts and chatVisibility are not part
    // of the head, so they keep whatever `u` held before the call.
    in.ReadU16LE(u.firstWord);
    in.Skip(2);
    in.ReadU32LE(u.userId);
    in.ReadU32LE(u.serverDword8);
    in.ReadU32LE(u.serverDword12);
    in.ReadU32LE(u.serverDword16);
    in.ReadU32LE(u.gmRights);
    in.ReadU8(u.gender);
    in.ReadU8(u.memberLevel);
    in.ReadU8(u.operatorFlag);
    in.Skip(1);
    in.ReadU16LE(u.table);
    in.ReadU16LE(u.chair);
    in.ReadU8(u.status);
    in.Skip(7);
    in.ReadI64LE(u.beans);
    in.ReadI64LE(u.score);
    in.ReadU32LE(u.wins);
    in.ReadU32LE(u.losses);
    in.ReadU32LE(u.draws);
    in.ReadU32LE(u.flights);
    in.ReadU32LE(u.scoreDword9);
    in.Skip(4);
    in.ReadU8(u.titleKind);
    in.Skip(3);
    in.ReadU32LE(u.avatar);
    in.ReadU8(u.mobileFlag);
    in.Skip(15);
}
