// The magic-face list on the web side (URL id 45): the lobby downloads "propconfig.xml" and then
// every picture and movie it names that it lacks or holds with another digest.
#pragma once

#include "localserver/web/WebPages.h"

#include <functional>
#include <string>

namespace localserver
{

// Largest file the magic-face folder serves.
inline constexpr std::size_t kMaxMagicFaceBytes = 2 * 1024 * 1024;

// Registers URL id 45 on `pages`. `folder` holds "propconfig.xml" and the gender folders of the
// files it lists (made at build time); `origin` gives "https://host:port" of the server, which
// replaces "{{origin}}" in the list. "/web?urlid=45" answers the list; "/web?urlid=45&g=G&file=F"
// answers the file F (a plain name) of gender folder G (0, 1 or 2). False when the id is taken.
[[nodiscard]] bool AttachMagicFaces(CWebPageRegistry& pages, std::string folder, std::function<std::string()> origin);

// The answer of one request, for the server and the tests.
[[nodiscard]] WebResponse MagicFaceAnswer(const WebRequest& request, const std::string& folder,
                                          const std::string& origin);

} // namespace localserver
