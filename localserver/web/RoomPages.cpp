// The room's pages.
#include "localserver/web/RoomPages.h"

#include "platform/Log.h"

namespace localserver
{

// Ties four fixed URL ids to file names; the file is read anew at each request, so an edited page
// shows without a restart.
bool AttachRoomPages(CWebPageRegistry& pages, const CPageFolder& folder)
{
    const std::pair<int, const char*> files[] = {{17, "roomad.html"}, {23, "help.html"}, {26, "trumpet.html"}, {27, "fireworks.html"}};
    bool ok = true;
    for (const auto& [id, file] : files)
    {
        const std::string name = file;
        if (!pages.Register(id, [&folder, name](const WebRequest&) {
                std::string page;
                if (!folder.Read(name, page))
                    return WebResponse::Html(FallbackNotFoundPage(), 404);
                return WebResponse::Html(std::move(page));
            }))
        {
            // The loop goes on after a taken id, so the other pages are still registered although
            // the result is false.
            LAND_LOG(platform::LogLevel::Error, "roompages", "URL id %d is taken already", id);
            ok = false;
        }
    }
    return ok;
}

} // namespace localserver
