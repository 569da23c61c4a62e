/*
 * Turns a module name and an export name into an address, logging each miss and answering it with
 * null so that the lobby can run without that module.
 */
#include "lobby/app/ModuleLibrary.h"

#include "platform/Log.h"

#include <dlfcn.h>

namespace orvantis
{

void* CModuleLibraries::Find(const std::string& name, const char* symbol)
{
    const std::string path = m_folder + "/lib" + name + ".so";
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "module %s is not there (%s): skipped", name.c_str(), ::dlerror());
        return nullptr;
    }
    void* found = ::dlsym(handle, symbol);
    if (!found)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "module %s has no %s: skipped", name.c_str(), symbol);
        return nullptr;
    }
    m_loaded.push_back(name);
    return found;
}

} // namespace orvantis
