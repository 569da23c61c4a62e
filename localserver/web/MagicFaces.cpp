// The magic-face list and its files.
#include "localserver/web/MagicFaces.h"

#include "avatar/MagicFaceFolders.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <string_view>

namespace localserver
{

namespace
{

// Answers requests for one URL id in two ways: without a "file" parameter it sends the list with
// the server's origin filled in, and with one it sends that single file from a gender folder.
// AttachMagicFaces binds MagicFaceAnswer to the registry. Both ways read the disk at each request
// and end in the same 404 page when there is nothing to send.
constexpr std::string_view kOriginMark = "{{origin}}";

std::string ContentTypeOf(std::string_view name)
{
    if (name.ends_with(".png"))
        return "image/png";
    if (name.ends_with(".gif"))
        return "image/gif";
    return "application/octet-stream";
}

WebResponse Missing()
{
    return WebResponse::Html(FallbackNotFoundPage(), 404);
}

} // namespace

WebResponse MagicFaceAnswer(const WebRequest& request, const std::string& folder, const std::string& origin)
{
    const std::string* file = request.Param("file");
    if (!file)
    {
        std::string list;
        if (!platform::ReadFileCapped(folder + "/propconfig.xml", list, kMaxMagicFaceBytes))
            return Missing();
        // The search resumes behind the inserted origin, so text just put in is not scanned again.
        for (std::size_t at = list.find(kOriginMark); at != std::string::npos;
             at = list.find(kOriginMark, at + origin.size()))
            list.replace(at, kOriginMark.size(), origin);
        WebResponse answer;
        answer.contentType = "text/xml";
        answer.body = std::move(list);
        return answer;
    }
    const std::string* gender = request.Param("g");
    // A "g" of "2" becomes the number 2; a missing or longer one gives null and so a 404.
    const char* genderFolder =
        gender && gender->size() == 1 ? avatar::MagicFaceGenderFolder((*gender)[0] - '0') : nullptr;
    if (!genderFolder || !platform::IsPlainFileName(*file))
        return Missing();
    WebResponse answer;
    // An empty file counts as missing.
    if (!platform::ReadFileCapped(folder + "/" + genderFolder + "/" + *file, answer.body, kMaxMagicFaceBytes) ||
        answer.body.empty())
        return Missing();
    answer.contentType = ContentTypeOf(*file);
    return answer;
}

bool AttachMagicFaces(CWebPageRegistry& pages, std::string folder, std::function<std::string()> origin)
{
    return pages.Register(45, [folder = std::move(folder), origin = std::move(origin)](const WebRequest& request) {
        return MagicFaceAnswer(request, folder, origin ? origin() : std::string());
    });
}

} // namespace localserver
