// Where a player whose display cannot be used is sent: the help page on the operator's web site.
#pragma once

#include <string>

namespace engine
{

// The path of the display help page on the operator's web site.
inline constexpr const char* kDisplayHelpPath = "/faq/display.html";

// The operator's web site is address 0 of the platform's URL table, "urlconfig.xml", taken from
// the user's settings folder of the edition when it holds one, else from the program folder (the
// lobby reads the same table the same way). The result is the help path on that address's scheme
// and host, or empty when the table gives no http or https address.
[[nodiscard]] std::string DisplayHelpUrl(const std::string& userConfigFolder, const std::string& programFolder);

// The same for the running program: the edition's settings folder and the program's folder.
[[nodiscard]] std::string DisplayHelpUrl();

} // namespace engine
