// APPDATA.bin: the installer's 12-byte record of the platform and client ids, in the program
// folder. Little-endian: int platform id; int client id; checksum.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lobby
{

inline constexpr std::size_t kAppDataSize = 12;

// The record's checksum: CRC-32 (reflected, polynomial 0xEDB88320, register starting at
// 0xFFFFFFFF, no final inversion) of the two ids followed by four zero bytes.
[[nodiscard]] std::uint32_t AppDataChecksum(std::int32_t platId, std::int32_t clientId);
// The 12 bytes of a record with its checksum.
[[nodiscard]] std::array<std::uint8_t, kAppDataSize> MakeAppDataRecord(std::int32_t platId, std::int32_t clientId);

enum class AppDataState
{
    Missing, // no file, or fewer than 12 bytes: the defaults hold
    Valid,
    Damaged, // the checksum does not match
};

struct AppData
{
    AppDataState state = AppDataState::Missing;
    std::int32_t platId = 0;    // valid records only
    std::int32_t clientId = 0;  // valid records only
    std::string clientText;     // the client id in decimal, valid records only
};

// Reads the record at `path` (the first 12 bytes of the file).
[[nodiscard]] AppData ReadAppData(const std::string& path);

} // namespace lobby
