// The extraction tool's job text: how one argument names a swap, a deletion or a package install.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvallo
{

// The longest job text taken; a longer one is no job at all.
inline constexpr std::size_t kMaxJobText = 519;

// What a job text asks for.
enum class JobKind
{
    None,      // no form matched, or its name is not a plain file name: nothing is done
    Swap,      // "X.bin?P": move X.bin over the program X and start it
    Delete,    // "X.del?P": end the program X and delete it
    DeleteBin, // "X.deb?P": delete the pending file X.bin
    Install,   // "P.exe?Q": install the signed package P.exe, then restart the lobby
};

// One edition whose upgrade package name occurs in the job text.
struct EditionMatch
{
    std::string editionProgram; // the edition's lobby program ("CorvessaGame")
    std::string lobbyName;      // the file name behind the text's last '/', blanks restored
};

struct Job
{
    JobKind kind = JobKind::None;
    std::string name;                   // Swap, Delete, DeleteBin: the plain file name X
    std::string packagePath;            // Install: the package's path (through ".exe"), blanks restored
    std::vector<EditionMatch> editions; // upgrade marks, telecom edition first
};

// The program's arguments joined with single blanks; nothing when there are none or the text
// is longer than kMaxJobText.
[[nodiscard]] std::optional<std::string> JoinJobText(const std::vector<std::string>& args);

// Reads a job text. The kind is the first place where ".bin", ".del", ".deb" or ".exe" is
// followed by '?' or by the end of the text; '?' stands for a blank. The edition step looks for
// each edition's package name independently of the kind.
[[nodiscard]] Job ParseJob(std::string_view text);

// The program to restart after an upgrade: the last edition's lobby name without a trailing
// ".exe"; empty when no edition matched.
[[nodiscard]] std::string RestartProgramOf(const Job& job);

} // namespace dorvallo
