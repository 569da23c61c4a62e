// The installation record and its checksum.
#include "lobby/core/AppData.h"

#include "platform/ByteReader.h"
#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

namespace lobby
{

namespace
{

// Builds and reads a 12-byte record of two ids and a checksum over them, little-endian throughout.
// MakeAppDataRecord and ReadAppData both take the sum from AppDataChecksum, so writer and reader
// agree on it. CrcRegister works bit by bit without a table: 0u - (crc & 1u) is all ones when the
// low bit is set and 0 otherwise, so the polynomial is mixed in only for a set bit.
std::uint32_t CrcRegister(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc; // the register as it ends: no final inversion
}

void PutLE(std::uint8_t* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::uint32_t AppDataChecksum(std::int32_t platId, std::int32_t clientId)
{
    // Bytes 8 to 11, the checksum's own place in the record, stay zero and are part of the sum;
    // summing the 8 id bytes alone gives another value.
    std::uint8_t bytes[kAppDataSize] = {};
    PutLE(bytes, static_cast<std::uint32_t>(platId));
    PutLE(bytes + 4, static_cast<std::uint32_t>(clientId));
    return CrcRegister(bytes, sizeof bytes);
}

std::array<std::uint8_t, kAppDataSize> MakeAppDataRecord(std::int32_t platId, std::int32_t clientId)
{
    std::array<std::uint8_t, kAppDataSize> record{};
    PutLE(record.data(), static_cast<std::uint32_t>(platId));
    PutLE(record.data() + 4, static_cast<std::uint32_t>(clientId));
    PutLE(record.data() + 8, AppDataChecksum(platId, clientId));
    return record;
}

AppData ReadAppData(const std::string& path)
{
    AppData data;
    std::uint8_t bytes[kAppDataSize] = {};
    // O_NONBLOCK keeps the open from hanging when the path is a pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return data;
    std::size_t got = 0;
    // One read may bring fewer bytes than asked for. End of file and a read error both end the
    // loop, and a short count is then reported as Missing.
    while (got < sizeof bytes)
    {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof bytes)
        return data;

    platform::ByteReader r(bytes, sizeof bytes);
    std::int32_t platId = 0, clientId = 0;
    std::uint32_t checksum = 0;
    r.ReadI32LE(platId);
    r.ReadI32LE(clientId);
    r.ReadU32LE(checksum);
    if (checksum != AppDataChecksum(platId, clientId))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: checksum does not match", path.c_str());
        data.state = AppDataState::Damaged;
        return data;
    }
    // The ids are handed out only past the checksum test, so a Missing or Damaged result carries
    // the defaults.
    data.state = AppDataState::Valid;
    data.platId = platId;
    data.clientId = clientId;
    data.clientText = std::to_string(clientId);
    return data;
}

} // namespace lobby
