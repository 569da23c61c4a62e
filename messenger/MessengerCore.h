// The messenger's window-free parts: the start arguments, the command record, the log-on and
// chat records, the chat line formatter, the colour file and the saved log-in file "ls".
#pragma once

#include "outside/nuvolet/NuvoletApi.h"
#include "platform/Text.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace messenger
{

// The start-up values.
struct NuvoletStartInfo
{
    bool started = false;
    DWORD userId = 0;
    char token[33] = {};
    int parentPid = 0;
};

// Accepts exactly the program and three arguments with a token of at most 32 bytes. The user
// id and the process id read as decimal numbers (text that is not one reads as 0).
[[nodiscard]] bool ParseStartArguments(const std::vector<std::string>& tokens, NuvoletStartInfo& out);

// The command record in the shared memory.
inline constexpr std::size_t kCommandRecordSize = 2016;
inline constexpr std::size_t kCommandDataMax = 2000;
inline constexpr int IM_CMD_SHOW = 0;
inline constexpr int IM_CMD_ADD_FRIEND = 1;
inline constexpr int IM_CMD_ADD_GAME_MATE = 2;

struct IMCommand
{
    int command = -1;
    std::vector<std::uint8_t> data; // `length` bytes
};
// Copies the command and its data; nothing for a length above 2000 (or below 0).
[[nodiscard]] std::optional<IMCommand> ReadCommandRecord(std::span<const std::uint8_t> record);

struct GameMateCommand
{
    DWORD userId = 0;
    bool male = false;
    std::string nickname; // read within the data and the 32-byte field, terminated
    std::string text;     // read within the data, up to its zero
};
// The data of IM_CMD_SHOW / IM_CMD_ADD_FRIEND (one DWORD) and IM_CMD_ADD_GAME_MATE.
[[nodiscard]] std::optional<DWORD> ReadCommandValue(const IMCommand& command);
[[nodiscard]] std::optional<GameMateCommand> ReadGameMateCommand(const IMCommand& command);
// Builds a record as the starter writes it (tests and the test starter).
[[nodiscard]] std::vector<std::uint8_t> MakeCommandRecord(int command, std::span<const std::uint8_t> data);

// The log-on record from the start values.
[[nodiscard]] tagNuvoletLogon MakeLogon(const NuvoletStartInfo& info);

// Chat: "<" and ">" as entities.
using platform::EscapeAngles;
// A sent record: kind 3, 40 + text length bytes. The text must be at most 499 bytes.
[[nodiscard]] std::vector<std::uint8_t> MakeChatRecord(DWORD self, DWORD peer, DWORD colour, const std::string& text);
struct ChatView
{
    DWORD kind = 0;
    DWORD sender = 0;
    DWORD receiver = 0;
    DWORD colour = 0;
    std::string text; // at most 1023 bytes
};
// Reads a received record; nothing when it is shorter than its head or its length runs past it.
[[nodiscard]] std::optional<ChatView> ReadChatRecord(std::span<const std::uint8_t> record);

// The chat line formatter: emotion codes /:01../:38 become pictures of `emotionFolder`, line
// breaks become <br>, the colour #RRGGBB; styles 0 system, 1 peer, 2 own; any other style "".
// `name` is escaped here; `htmlText` must be escaped already (system lines keep their markup).
[[nodiscard]] std::string FormatChatLine(DWORD colour, const std::string& name, int style,
                                         const std::string& htmlText, const std::string& emotionFolder);
// "  HH:MM:SS" of the local time.
[[nodiscard]] std::string TimeStamp();

// The colour file: 4 bytes; any other size, or none, gives 0 (black).
[[nodiscard]] DWORD ReadColourFile(const std::string& folder);
bool WriteColourFile(const std::string& folder, DWORD colour);

// The saved log-in "ls".
struct SavedLogin
{
    std::string account;  // at most 30 bytes, cut between characters
    std::string password; // clear, in memory only
    bool remember = false;
};
// Reads the file: the sealed form (68 bytes, then a length and the AES-256-GCM sealed password
// under `keyHex`: 64 hexadecimal characters, or any other key text hashed), or the old 68-byte clear form. Nothing when the file
// is missing, malformed or does not open with the key.
[[nodiscard]] std::optional<SavedLogin> ReadSavedLogin(const std::string& path, const std::string& keyHex);
// Writes the sealed form (mode 0600), or 68 zero bytes when `remember` is off. False when the
// key is unusable or the file cannot be written.
bool WriteSavedLogin(const std::string& path, const SavedLogin& login, const std::string& keyHex);

// im.ini, section "server": "ip" (at most 31 characters) and "port" (default 80), read only when
// "count" is above 0. Each file of `paths` that has them overrides the ones before (the program
// folder's, then the edition config folder's one written by the local server). Nothing read
// gives an empty address and port 0. A file whose port is not 1..65535 is passed over (logged).
void ReadServerSetting(const std::vector<std::string>& paths, std::string& address, WORD& port);

// A remark of at most 16 bytes is taken.
inline constexpr std::size_t kRemarkMax = 16;

} // namespace messenger
