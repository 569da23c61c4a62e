// Job text parsing of the extraction tool.
#include "tools/dorvallo/DorvalloJob.h"

#include "platform/Paths.h"

#include <algorithm>

namespace dorvallo
{
namespace
{

struct EditionNames
{
    const char* package; // the downloaded upgrade package
    const char* program; // the edition's lobby program
};

// Telecom edition first: when both match, the portal edition's lobby name is the one restarted.
constexpr EditionNames kEditions[] = {
    {"UpgradeCorvessaGame.exe", "CorvessaGame"},
    {"UpgradePelmoraGame.exe", "PelmoraGame"},
};

std::string Unblank(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '?', ' ');
    return out;
}

void FindEditions(std::string_view text, Job& job)
{
    for (const EditionNames& edition : kEditions)
    {
        const std::string_view package = edition.package;
        const std::size_t at = text.find(package);
        if (at == std::string_view::npos)
            continue;
        const std::size_t after = at + package.size();
        // The name counts only with the lobby's path behind it: at least two characters, the
        // last '/' among them. Linux programs have no extension, so the lobby's own name
        // ("<folder>/Orvantis") is taken as it stands.
        if (text.size() - after < 2)
            continue;
        const std::size_t slash = text.rfind('/');
        if (slash == std::string_view::npos || slash < after || slash + 1 == text.size())
            continue;
        job.editions.push_back({edition.program, Unblank(text.substr(slash + 1))});
    }
}

} // namespace

std::optional<std::string> JoinJobText(const std::vector<std::string>& args)
{
    if (args.empty())
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        if (i > 0)
            text += ' ';
        text += args[i];
        if (text.size() > kMaxJobText)
            return std::nullopt;
    }
    return text;
}

Job ParseJob(std::string_view text)
{
    Job job;
    FindEditions(text, job);
    static constexpr struct
    {
        std::string_view extension;
        JobKind kind;
    } kForms[] = {{".bin", JobKind::Swap}, {".del", JobKind::Delete}, {".deb", JobKind::DeleteBin},
                  {".exe", JobKind::Install}};
    for (std::size_t at = 0; at + 4 <= text.size(); ++at)
    {
        const bool ends = at + 4 == text.size() || text[at + 4] == '?';
        if (!ends)
            continue;
        for (const auto& form : kForms)
        {
            if (text.substr(at, 4) != form.extension)
                continue;
            if (form.kind == JobKind::Install)
            {
                job.kind = JobKind::Install;
                job.packagePath = Unblank(text.substr(0, at + 4));
                return job;
            }
            // The name stays inside the folder: no path, not "." or "..".
            const std::string_view name = text.substr(0, at);
            if (platform::IsPlainFileName(name) && name.find('?') == std::string_view::npos)
            {
                job.kind = form.kind;
                job.name = std::string(name);
            }
            return job;
        }
    }
    return job;
}

std::string RestartProgramOf(const Job& job)
{
    if (job.editions.empty())
        return {};
    std::string name = job.editions.back().lobbyName;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

} // namespace dorvallo
