#include "lobby/app/TessalyWindow.h"

#include "platform/Log.h"

namespace orvantis
{

LogonWindowFactory TessalyWindowFactory(const std::string& folder)
{
    return [folder](ILobby*, QWidget*) -> std::unique_ptr<ILogonWindow> {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "no log-in window module in %s", folder.c_str());
        return nullptr;
    };
}

} // namespace orvantis
