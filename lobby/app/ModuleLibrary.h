// Loading the lobby's modules: lib<Name>.so beside the program, one export each. A missing
// library or export is a null factory: the module is skipped and the miss logged.
#pragma once

#include <string>
#include <vector>

namespace orvantis
{

class CModuleLibraries
{
public:
    // `folder`: where the libraries are (the program's folder).
    explicit CModuleLibraries(std::string folder) : m_folder(std::move(folder)) {}
    // The libraries stay loaded for the process: Qt may hold their objects' metadata to the end.
    ~CModuleLibraries() = default;
    CModuleLibraries(const CModuleLibraries&) = delete;
    CModuleLibraries& operator=(const CModuleLibraries&) = delete;

    // The export `symbol` of lib<name>.so, or null (logged). The name is kept in Loaded() when
    // the export was found.
    [[nodiscard]] void* Find(const std::string& name, const char* symbol);
    template <class Fn> [[nodiscard]] Fn Factory(const std::string& name, const char* symbol)
    {
        return reinterpret_cast<Fn>(Find(name, symbol));
    }
    // The modules found, in the order they were asked for.
    [[nodiscard]] const std::vector<std::string>& Loaded() const { return m_loaded; }

private:
    std::string m_folder;              // where the libraries are
    std::vector<std::string> m_loaded; // names found, in order
};

} // namespace orvantis
