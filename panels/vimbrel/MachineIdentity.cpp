// The machine identity from sysfs.
#include "panels/vimbrel/MachineIdentity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vimbrel
{

namespace
{

namespace fs = std::filesystem;

// A small sysfs file's text; nothing when it cannot be read.
std::optional<std::string> ReadSmall(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // At most 256 bytes are read. A shorter file makes read() fail at its end, so gcount() decides
    // the length; an empty file gives an empty string, not nullopt.
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Drops blanks inside the text as well as around it, so "AB 12\n" becomes "AB12".
std::string Squeeze(std::string text)
{
    std::erase_if(text, [](char c) { return c == ' ' || c == '\0' || c == '\n' || c == '\t' || c == '\r'; });
    return text;
}

// Directory order is unspecified, so sorting makes the choice of the first device repeatable. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> SortedNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsVirtualBlock(const std::string& name)
{
    // rfind with position 0 matches only at the start of the name: "loop0" and "dm-3" match, "sda"
    // and "nvme0n1" do not.
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "nbd", "fd"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

// The first device in name order with a readable model decides the result, and later ones are not
// tried. nullopt means no model was found; an empty string means a device was found but its serial
// or model was blank.
std::optional<std::string> DiskIdentity(const std::string& sysRoot)
{
    const fs::path block = fs::path(sysRoot) / "block";
    for (const std::string& name : SortedNames(block))
    {
        if (IsVirtualBlock(name))
            continue;
        const fs::path device = block / name / "device";
        auto model = ReadSmall(device / "model");
        if (!model)
            continue;
        // NVMe namespaces keep the controller's texts one level up as well.
        auto serial = ReadSmall(device / "serial");
        const std::string s = serial ? Squeeze(*serial) : std::string();
        const std::string m = Squeeze(*model);
        if (s.empty() || m.empty())
            return std::string();
        // Serial "S1" and model "M 2" give "S1-M2". The serial comes first, so the 127-character
        // cut takes the model's end before it.
        return (s + "-" + m).substr(0, 127);
    }
    // Reached only when no block device offered a readable model; the same rules then apply to the
    // controllers.
    for (const std::string& name : SortedNames(fs::path(sysRoot) / "class" / "nvme"))
    {
        const fs::path controller = fs::path(sysRoot) / "class" / "nvme" / name;
        auto model = ReadSmall(controller / "model");
        if (!model)
            continue;
        auto serial = ReadSmall(controller / "serial");
        const std::string s = serial ? Squeeze(*serial) : std::string();
        const std::string m = Squeeze(*model);
        if (s.empty() || m.empty())
            return std::string();
        return (s + "-" + m).substr(0, 127);
    }
    return std::nullopt;
}

// Lists the address bytes of the adapters in decimal, each after a blank.
std::optional<std::string> AdapterIdentity(const std::string& sysRoot)
{
    struct Adapter
    {
        long index;
        std::string name;
        std::vector<int> bytes;
    };
    std::vector<Adapter> adapters;
    const fs::path net = fs::path(sysRoot) / "class" / "net";
    for (const std::string& name : SortedNames(net))
    {
        if (name == "lo")
            continue;
        const auto type = ReadSmall(net / name / "type");
        if (type && Squeeze(*type) == "772") // loopback
            continue;
        const auto address = ReadSmall(net / name / "address");
        if (!address)
            continue;
        Adapter a{0, name, {}};
        // An adapter without a readable ifindex keeps 0.
        if (const auto index = ReadSmall(net / name / "ifindex"))
            a.index = std::strtol(index->c_str(), nullptr, 10);
        const std::string text = Squeeze(*address);
        // Steps over two digits and a separator: "00:1a:2b" is read at 0, 3 and 6 and gives 0, 26,
        // 43.
        for (std::size_t at = 0; at + 1 < text.size() + 1; at += 3)
        {
            const std::string pair = text.substr(at, 2);
            char* end = nullptr;
            const long byte = std::strtol(pair.c_str(), &end, 16);
            // A malformed pair ends the address, but the bytes before it are kept.
            if (pair.size() != 2 || !end || *end != 0)
                break;
            a.bytes.push_back(static_cast<int>(byte));
        }
        if (!a.bytes.empty())
            adapters.push_back(std::move(a));
    }
    if (adapters.empty())
        return std::nullopt;
    // Orders by interface index; equal indexes stay in name order.
    std::stable_sort(adapters.begin(), adapters.end(), [](const Adapter& l, const Adapter& r) { return l.index < r.index; });
    std::string text;
    for (const Adapter& a : adapters)
        for (const int b : a.bytes)
        {
            const std::string part = " " + std::to_string(b);
            // Stops before a number that would pass 127 characters, so no number is cut in half.
            if (text.size() + part.size() > 127)
                return text;
            text += part;
        }
    return text;
}

// Adapters are consulted only when the disk result is nullopt; an empty disk identity is returned
// as it is.
std::optional<std::string> MachineIdentity(const std::string& sysRoot)
{
    if (auto disk = DiskIdentity(sysRoot))
        return disk;
    return AdapterIdentity(sysRoot);
}

} // namespace vimbrel
